/*
 * Connects point, line and grid nodes to the user visuals that draw them. Construction attaches
 * the user visual's retained-mode object, and Start puts the visual into the parent frame. Apply
 * reads the node into temporary records and hands them to the user visual. For points and lines a
 * new material sets the default colour and runs Apply again, while the grid applies itself once
 * while being constructed.
 */
#include "geometry/PointLineVisuals.h"

#include "geometry/PointLineRecords.h"
#include "render/D3drm.h"
#include "render/FrameObject.h"
#include "render/MaterialObject.h"
#include "render/UserVisual.h"

#include <vector>

namespace orbisk {

namespace {

static_assert(sizeof(ColoredPoint) == sizeof(LineRecord));

// Reinterprets the points in place without copying, so the result lasts only as long as the vector
// is left unchanged. ColoredPoint and LineRecord must agree in field order and types, not just in
// the size asserted above.
const LineRecord* AsLineRecords(const std::vector<ColoredPoint>& points)
{
    return points.empty() ? nullptr : reinterpret_cast<const LineRecord*>(points.data());
}

} // namespace

UserGeometryVisual::UserGeometryVisual(
    Node* node, RenderObject* parent, std::unique_ptr<UserVisual> visual)
    : GeometryVisual(node, parent)
    , m_userVisual(std::move(visual))
{
    // SetMaterial and the Apply methods return early while there is no retained-mode object.
    if (RmUserVisual* rmVisual = m_userVisual->GetRmVisual())
        AttachRmObject(rmVisual);
}

UserGeometryVisual::~UserGeometryVisual()
{
    // The retained-mode visual calls back into the user visual until it leaves the frame.
    DetachFromFrame();
    // A destructor's body runs before its members are destroyed, so m_userVisual still exists
    // during both steps.
    ReleaseRmObject();
}

// Called from the derived constructors rather than the base one, so the frame receives an object
// whose overrides are already in effect.
void UserGeometryVisual::Start()
{
    if (FrameObject* frame = GetParentFrame())
        frame->AddVisualObject(this);
}

void UserGeometryVisual::GetBoundingBox(FrameObject* caller, RmBox& out)
{
    const BoundingBox& bounds = m_userVisual->GetBounds();
    // Having no box is also a valid, finished answer. In that case out is left untouched, so its
    // content means something only when m_hasBox is true.
    m_hasBox = bounds.IsValid();
    m_boundsState = kBoundsValid;
    if (!m_hasBox)
        return;
    m_box = bounds.GetBox();
    FrameObject* frame = caller ? caller : GetParentFrame();
    out = WorldBoundsOfVisual(frame ? frame->GetFrame() : nullptr, m_box);
}

void UserGeometryVisual::SetMaterial(MaterialObject* material)
{
    if (!GetRmObject())
        return;
    const float white[3] = { 1, 1, 1 };
    const float* color = material ? material->GetEmissiveColor() : white;
    // The colour must be stored before SetDefaultColor, which reads it. Apply has to follow
    // because the default colour is packed into the records themselves.
    std::copy(color, color + 3, m_defaultColor);
    SetDefaultColor();
    Apply();
}

PointSetVisual::PointSetVisual(Node* node, RenderObject* parent)
    : UserGeometryVisual(node, parent, std::make_unique<PointSetUserVisual>())
{
    // No points are built yet; they come with the first Apply or SetMaterial.
    Start();
}

PointSetUserVisual& PointSetVisual::GetUserVisual() const
{
    // The cast holds because the constructor creates exactly this type; the line and grid visuals
    // rely on the same pairing.
    return static_cast<PointSetUserVisual&>(*m_userVisual);
}

void PointSetVisual::SetDefaultColor()
{
    GetUserVisual().SetDefaultColor(m_defaultColor[0], m_defaultColor[1], m_defaultColor[2]);
}

void PointSetVisual::Apply()
{
    if (!GetRmObject())
        return;
    std::vector<ColoredPoint> points = MakePointRecords(GetNode(), m_defaultColor);
    GetUserVisual().SetPoints(AsLineRecords(points), static_cast<uint32_t>(points.size()));
    if (!points.empty())
        BoundsChanged();
}

IndexedLineSetVisual::IndexedLineSetVisual(Node* node, RenderObject* parent)
    : UserGeometryVisual(node, parent, std::make_unique<LineSetUserVisual>())
{
    Start();
}

LineSetUserVisual& IndexedLineSetVisual::GetUserVisual() const
{
    return static_cast<LineSetUserVisual&>(*m_userVisual);
}

void IndexedLineSetVisual::SetDefaultColor()
{
    GetUserVisual().SetDefaultColor(m_defaultColor[0], m_defaultColor[1], m_defaultColor[2]);
}

void IndexedLineSetVisual::Apply()
{
    if (!GetRmObject())
        return;
    LineSetRecords lines = MakeLineSetRecords(GetNode(), m_defaultColor);
    LineSetUserVisual& visual = GetUserVisual();
    // Indices alone can remain, for instance when coordIndex holds nothing but -1; they are
    // dropped along with the old lines.
    if (lines.vertices.empty()) {
        visual.SetLines(nullptr, 0, nullptr, 0);
        return;
    }
    visual.SetColorPerVertex(lines.colorPerVertex);
    visual.SetLines(AsLineRecords(lines.vertices), static_cast<uint32_t>(lines.vertices.size()),
        lines.indices.data(), static_cast<uint32_t>(lines.indices.size()));
    BoundsChanged();
}

GridVisual::GridVisual(Node* node, RenderObject* parent)
    : UserGeometryVisual(node, parent, std::make_unique<GridUserVisual>())
{
    // SetMaterial does nothing for a grid, so it cannot trigger the first build as it does for
    // points and lines.
    Apply();
    Start();
}

GridUserVisual& GridVisual::GetUserVisual() const
{
    return static_cast<GridUserVisual&>(*m_userVisual);
}

void GridVisual::Apply()
{
    if (!GetRmObject())
        return;
    // A rejected grid comes back without levels and is still passed on, replacing what was set
    // before.
    GridRecords grid = MakeGridRecords(GetNode());
    std::vector<GridUserVisual::Level> levels;
    for (const GridLevel& level : grid.levels)
        levels.push_back(
            { level.divisions, level.red, level.green, level.blue, level.visibilityLimit });
    GetUserVisual().SetGrid(grid.xDimension, grid.zDimension, grid.spacing, levels.data(),
        static_cast<int32_t>(levels.size()), grid.crosses);
    BoundsChanged();
}

} // namespace orbisk
