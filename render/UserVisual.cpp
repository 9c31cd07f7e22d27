/*
 * Draws points, polylines and grids inside the retained-mode renderer's callbacks. The renderer
 * calls RenderCallback, which publishes the render context for the length of the call and passes
 * control to CanSee or Render. Render asks the subclass's Build for draw lists when there are none
 * or the device has changed, then replays them. An empty m_buffers is therefore the signal to
 * build, and invalidating a visual is just emptying it. Points and lines keep their lists between
 * renders, while the grid works out its visible tiles from the camera each time.
 */
#include "render/UserVisual.h"

#include "core/ErrorReporter.h"
#include "core/MessageIds.h"
#include "platform/rm/RmDevice.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmViewport.h"
#include "render/D3drm.h"
#include "render/DeviceObject.h"
#include "render/RenderErrors.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

// A grid draws at most this many vertices in one render, however large and near it is.
constexpr size_t kMaxGridVertices = size_t(1) << 20;

RmColor PackColor(float red, float green, float blue)
{
    return D3drmCreateColorRGB(red, green, blue);
}

} // namespace

UserVisual::UserVisual()
    : m_rmVisual(D3drmCreateUserVisual(&UserVisual::RenderCallback, this))
{
}

UserVisual::~UserVisual()
{
    // Render is what sets m_device, and it registers this visual with the device's wrapper at the
    // same time. The wrapper is looked up again here because only the raw device is kept.
    if (m_device) {
        if (auto* device = As<DeviceObject>(RenderObject::FromRmObject(m_device)))
            device->RemoveUserVisual(this);
    }
    m_buffers.clear();
    D3drmObjectRelease(m_rmVisual);
}

RmUserVisual* UserVisual::GetRmVisual() const
{
    // The added reference belongs to the caller; the visual's own one is released in the
    // destructor.
    if (m_rmVisual)
        D3drmObjectAddRef(m_rmVisual);
    return m_rmVisual;
}

void UserVisual::DropDevice()
{
    ReleaseBuffers();
    // With no device recorded, the destructor skips unregistering, and the next render on a device
    // registers and builds afresh.
    m_device = nullptr;
}

int UserVisual::RenderCallback(
    RmUserVisual* visual, void* argument, RmUserVisualReason reason, RmRenderContext& context)
{
    auto* self = static_cast<UserVisual*>(argument);
    // The earlier context is put back at the end, so a nested callback leaves the outer one its
    // context, and Call() is null again once the outermost returns.
    RmRenderContext* previous = self->m_call;
    self->m_call = &context;
    // A reason other than the two handled below is answered with 0.
    int answer = 0;
    switch (reason) {
    case RmUserVisualReason::CanSee:
        answer = self->CanSee() ? 1 : 0;
        break;
    case RmUserVisualReason::Render:
        answer = self->Render() ? kRmOk : kRmErrFail;
        break;
    }
    self->m_call = previous;
    return answer;
}

bool UserVisual::CanSee()
{
    return IsBoxVisible(m_bounds);
}

bool UserVisual::IsBoxVisible(const BoundingBox& box) const
{
    if (!box.IsValid())
        return false;
    // Without a render context there is nothing to test against, so a valid box counts as visible.
    // This lets BuildFrom run outside a render.
    return !m_call || m_call->IsBoxVisible(box.GetBox());
}

bool UserVisual::Render()
{
    RmDevice* device = m_call ? m_call->GetDevice() : nullptr;
    // A visual whose Build leaves no list comes through here at every render, since empty buffers
    // look the same as unbuilt ones.
    if (m_buffers.empty() || device != m_device) {
        ReleaseBuffers();
        m_device = device;
        if (auto* owner = As<DeviceObject>(RenderObject::FromRmObject(device)))
            owner->AddUserVisual(this);
        // A failed build makes the callback answer kRmErrFail, and AfterRender is not called.
        if (!Build())
            return false;
    }
    for (const DrawList& list : m_buffers) {
        // The segment vector holds two vertex numbers for each line, so the count passed for lines
        // is half its size.
        if (list.points)
            m_call->DrawPoints(list.vertices.data(), static_cast<uint32_t>(list.vertices.size()));
        else
            m_call->DrawLines(list.vertices.data(), static_cast<uint32_t>(list.vertices.size()),
                list.segments.data(), static_cast<uint32_t>(list.segments.size() / 2), list.smooth);
    }
    AfterRender();
    if (!m_keepBuffers)
        ReleaseBuffers();
    return true;
}

void UserVisual::AddLineList(const RmLineVertex* records, uint32_t recordCount,
    const std::vector<uint32_t>& segments, bool smooth)
{
    DrawList list;
    list.smooth = smooth;
    list.vertices.assign(records, records + recordCount);
    list.segments.reserve(segments.size());
    // Stepping by pairs drops an odd last number: five entries give two pairs. Both ends are
    // checked against recordCount because the draw call uses them as indices into the vertices.
    for (size_t i = 0; i + 1 < segments.size(); i += 2) {
        if (segments[i] < recordCount && segments[i + 1] < recordCount) {
            list.segments.push_back(segments[i]);
            list.segments.push_back(segments[i + 1]);
        }
    }
    if (!list.segments.empty())
        m_buffers.push_back(std::move(list));
}

void PointSetUserVisual::SetPoints(const LineRecord* records, uint32_t count)
{
    m_bounds.Reset();
    if (records && count)
        m_records.assign(records, records + count);
    else
        m_records.clear();
    // ExtendBounds negates z just as Build does for the vertices. The two must agree, or
    // visibility would be tested on a mirrored box.
    for (const LineRecord& record : m_records)
        ExtendBounds(record.x, record.y, record.z);
    Invalidate();
}

void PointSetUserVisual::SetDefaultColor(float red, float green, float blue)
{
    m_defaultColor[0] = red, m_defaultColor[1] = green, m_defaultColor[2] = blue;
    Invalidate();
}

bool PointSetUserVisual::Build()
{
    // No points means a failed render, not an empty draw list.
    if (m_records.empty())
        return false;
    DrawList list;
    list.points = true;
    list.vertices.reserve(m_records.size());
    for (const LineRecord& record : m_records)
        list.vertices.push_back({ record.x, record.y, -record.z, record.color });
    m_buffers.push_back(std::move(list));
    return true;
}

void LineSetUserVisual::SetLines(
    const LineRecord* records, uint32_t vertexCount, const int32_t* indices, uint32_t indexCount)
{
    m_bounds.Reset();
    // Unless both arrays are present and not empty, both copies are cleared, and Build then
    // reports failure.
    if (records && vertexCount && indices && indexCount) {
        m_records.assign(records, records + vertexCount);
        m_indices.assign(indices, indices + indexCount);
        for (int32_t index : m_indices) {
            // Only records that an index names widen the box, so an unused vertex does not keep
            // the set visible. The test also skips the -1 separators.
            if (index >= 0 && static_cast<uint32_t>(index) < vertexCount) {
                const LineRecord& record = m_records[index];
                ExtendBounds(record.x, record.y, record.z);
            }
        }
    } else {
        m_records.clear();
        m_indices.clear();
    }
    Invalidate();
}

void LineSetUserVisual::SetDefaultColor(float red, float green, float blue)
{
    m_defaultColor[0] = red, m_defaultColor[1] = green, m_defaultColor[2] = blue;
    Invalidate();
}

std::vector<uint32_t> LineSetUserVisual::SegmentsOf(
    const int32_t* indices, uint32_t indexCount, uint32_t vertexCount)
{
    std::vector<uint32_t> segments;
    auto valid = [vertexCount](int32_t index) {
        return index >= 0 && static_cast<uint32_t>(index) < vertexCount;
    };
    // Each entry is paired with the one before it. With five vertices, the indices 0 1 2 -1 3 4
    // give the segments 0-1, 1-2 and 3-4, because both pairs that touch the -1 fail the test.
    for (uint32_t i = 1; i < indexCount; ++i) {
        if (valid(indices[i - 1]) && valid(indices[i])) {
            segments.push_back(static_cast<uint32_t>(indices[i - 1]));
            segments.push_back(static_cast<uint32_t>(indices[i]));
        }
    }
    return segments;
}

bool LineSetUserVisual::Build()
{
    if (m_records.empty() || m_indices.empty())
        return false;
    std::vector<RmLineVertex> vertices;
    vertices.reserve(m_records.size());
    for (const LineRecord& record : m_records)
        vertices.push_back({ record.x, record.y, -record.z, record.color });
    auto count = static_cast<uint32_t>(vertices.size());
    // The colour-per-vertex flag becomes the list's smooth flag.
    AddLineList(vertices.data(), count,
        SegmentsOf(m_indices.data(), static_cast<uint32_t>(m_indices.size()), count),
        m_colorPerVertex);
    return true;
}

GridUserVisual::GridUserVisual()
{
    // The lines depend on where the camera is, so lists kept from one render would be wrong for
    // the next.
    m_keepBuffers = false;
}

void GridUserVisual::SetGrid(int32_t xDimension, int32_t zDimension, float spacing,
    const Level* levels, int32_t levelCount, bool crosses)
{
    ReleaseBuffers();
    m_xDimension = std::max(xDimension, 0);
    m_zDimension = std::max(zDimension, 0);
    m_spacing = spacing;
    m_crosses = crosses;
    m_levels.clear();
    bool refused = false;
    for (int32_t i = 0; levels && i < levelCount; ++i) {
        Level level = levels[i];
        // A division that is not positive never divides anything and would subdivide forever.
        if (level.division <= 0) {
            refused = true;
            continue;
        }
        // Written as a negation so that NaN is caught as well as zero and negative limits; the
        // replacement is large enough to act as no limit.
        if (!(level.visibilityLimit > 0))
            level.visibilityLimit = 1e37f;
        m_levels.push_back(level);
    }
    if (refused)
        ReportUrlMessage("", kSeverityWarning, kMsgFieldNotPositive, { "divisions" });
    // The box is flat at y = 0 and runs towards negative z: 10 by 20 cells with spacing 2 cover x
    // from 0 to 20 and z from 0 to -40.
    m_bounds.Reset();
    float width = static_cast<float>(m_xDimension) * spacing;
    float depth = static_cast<float>(m_zDimension) * spacing;
    m_bounds.Extend(0, 0, 0);
    m_bounds.Extend(width, 0, 0);
    m_bounds.Extend(0, 0, -depth);
    m_bounds.Extend(width, 0, -depth);
}

int32_t GridUserVisual::LevelOf(int32_t n) const
{
    // Goes from the last level down, so the highest match wins. With divisions 1, 5 and 10, n = 10
    // gives 2, n = 5 gives 1 and n = 3 gives 0.
    for (auto k = static_cast<int32_t>(m_levels.size()) - 1; k >= 1; --k) {
        if (n % m_levels[k].division == 0)
            return k;
    }
    return 0;
}

int32_t GridUserVisual::ClampColumn(float value) const
{
    // Sends NaN to 0 too. Both ends are settled before the cast, since converting a float that
    // does not fit an int32_t is undefined.
    if (!(value > 0))
        return 0;
    return value >= static_cast<float>(m_xDimension) ? m_xDimension : static_cast<int32_t>(value);
}

int32_t GridUserVisual::ClampRow(float value) const
{
    if (!(value > 0))
        return 0;
    return value >= static_cast<float>(m_zDimension) ? m_zDimension : static_cast<int32_t>(value);
}

void GridUserVisual::UpdateVisibleRanges(const RmVector& camera)
{
    m_visible.assign(m_levels.size(), Rect { 0, 0, 0, 0 });
    if (!(m_spacing != 0) || !std::isfinite(m_spacing))
        return;
    for (size_t k = 0; k < m_levels.size(); ++k) {
        float limit = m_levels[k].visibilityLimit;
        // The grid lies at y = 0, so a camera higher or lower than the limit is too far from every
        // line. The level keeps its empty rectangle and draws nothing.
        if (limit < std::fabs(camera.y))
            continue;
        // Rows grow towards negative z, hence the changed signs. On a 100 by 100 grid with spacing
        // 2 and limit 20, a camera at x = 50, z = -30 sees columns 15 to 35 and rows 5 to 25. The
        // added half rounds the far edges to the nearest line.
        m_visible[k] = { ClampColumn((camera.x - limit) / m_spacing),
            ClampRow(-(camera.z + limit) / m_spacing),
            ClampColumn((camera.x + limit) / m_spacing + 0.5f),
            ClampRow(0.5f - (camera.z - limit) / m_spacing) };
    }
}

bool GridUserVisual::IsCellVisible(const Rect& rect) const
{
    BoundingBox box;
    box.Extend(rect.x0 * m_spacing, 0, -rect.z0 * m_spacing);
    box.Extend(rect.x1 * m_spacing, 0, -rect.z0 * m_spacing);
    box.Extend(rect.x0 * m_spacing, 0, -rect.z1 * m_spacing);
    box.Extend(rect.x1 * m_spacing, 0, -rect.z1 * m_spacing);
    return IsBoxVisible(box);
}

uint32_t GridUserVisual::AddVertex(float x, float z, RmColor color)
{
    m_vertices.push_back({ x, 0, -z, color });
    return static_cast<uint32_t>(m_vertices.size() - 1);
}

// Splits a rectangle into quarters until a tile is at most ten divisions on each side, dropping
// those out of view. A fully visible 40 by 40 range with division 1 ends as 16 tiles of 10 by 10.
// The loop takes the fourth quarter itself instead of recursing.
void GridUserVisual::Subdivide(Rect rect, int32_t level)
{
    int32_t d = m_levels[level].division;
    while (rect.x0 < rect.x1 && rect.z0 < rect.z1 && m_vertices.size() < kMaxGridVertices
        && IsCellVisible(rect)) {
        // Computed in 64 bits, as ten times a large division would overflow an int32_t.
        if (int64_t(rect.x1) - rect.x0 <= int64_t(10) * d
            && int64_t(rect.z1) - rect.z0 <= int64_t(10) * d) {
            EmitLines(rect, level);
            return;
        }
        // A side of one cell halves to zero, so two quarters are empty and end at once while the
        // other side goes on shrinking.
        int32_t mx = rect.x0 + (rect.x1 - rect.x0) / 2;
        int32_t mz = rect.z0 + (rect.z1 - rect.z0) / 2;
        Subdivide({ rect.x0, rect.z0, mx, mz }, level);
        Subdivide({ mx, rect.z0, rect.x1, mz }, level);
        Subdivide({ rect.x0, mz, mx, rect.z1 }, level);
        rect = { mx, mz, rect.x1, rect.z1 };
    }
}

void GridUserVisual::EmitLines(Rect rect, int32_t level)
{
    const Level& l = m_levels[level];
    int32_t d = l.division;
    RmColor color = PackColor(l.red, l.green, l.blue);
    // Snaps the edges down to multiples of the division: columns 7 to 23 with division 5 become 5
    // to 20. Neighbouring tiles snap their shared edge alike, so no gap opens between them.
    int32_t gx0 = d * (rect.x0 / d), gx1 = d * (rect.x1 / d);
    int32_t gz0 = d * (rect.z0 / d), gz1 = d * (rect.z1 / d);
    float s = m_spacing;
    auto segment = [this](uint32_t a, uint32_t b) {
        m_segments.push_back(a);
        m_segments.push_back(b);
    };
    if (!m_crosses) {
        // The counter is 64 bits wide so that the last step past gx1 cannot overflow.
        for (int64_t c = gx0; c <= gx1; c += d) {
            // A line shared by several levels is drawn only by the highest, so its colours do not
            // overlap.
            if (LevelOf(static_cast<int32_t>(c)) == level)
                segment(AddVertex(c * s, gz0 * s, color), AddVertex(c * s, gz1 * s, color));
        }
        for (int64_t r = gz0; r <= gz1; r += d) {
            if (LevelOf(static_cast<int32_t>(r)) == level)
                segment(AddVertex(gx0 * s, r * s, color), AddVertex(gx1 * s, r * s, color));
        }
        return;
    }
    // Each arm reaches a tenth of a cell from the crossing, 0.2 for spacing 2. A cross costs four
    // vertices and two segments.
    float h = 0.1f * s;
    for (int64_t c = gx0; c <= gx1; c += d) {
        for (int64_t r = gz0; r <= gz1; r += d) {
            if (std::max(LevelOf(static_cast<int32_t>(c)), LevelOf(static_cast<int32_t>(r)))
                != level)
                continue;
            float u = c * s, w = r * s;
            uint32_t a = AddVertex(u - h, w, color), b = AddVertex(u + h, w, color);
            uint32_t e = AddVertex(u, w - h, color), f = AddVertex(u, w + h, color);
            segment(a, b);
            segment(e, f);
        }
    }
}

void GridUserVisual::BuildFrom(const RmVector& camera)
{
    m_buffers.clear();
    m_segmentCounts.assign(m_levels.size(), 0);
    // Must come before the loop, as it sizes m_visible to the levels.
    UpdateVisibleRanges(camera);
    for (size_t k = 0; k < m_levels.size(); ++k) {
        // Vertex numbers start again at 0 for each level, because each level becomes a draw list
        // of its own.
        m_vertices.clear();
        m_segments.clear();
        Subdivide(m_visible[k], static_cast<int32_t>(k));
        m_segmentCounts[k] = static_cast<uint32_t>(m_segments.size() / 2);
        if (!m_segments.empty())
            AddLineList(
                m_vertices.data(), static_cast<uint32_t>(m_vertices.size()), m_segments, false);
    }
}

bool GridUserVisual::Build()
{
    RmVector camera;
    RmRenderContext* call = Call();
    if (call && call->GetViewport() && call->GetViewport()->GetCamera() && call->GetFrame()) {
        RmVector world;
        call->GetViewport()->GetCamera()->GetPosition(nullptr, world);
        // Ranges and limits are measured in the grid's own frame, so the camera position is
        // brought into it; a moved or turned grid still matches.
        camera = call->GetFrame()->InverseTransform(world);
    }
    BuildFrom(camera);
    // A grid with nothing in view is still a successful render.
    return true;
}

} // namespace orbisk
