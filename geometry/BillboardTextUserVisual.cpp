/*
 * Draws a text block by turning its frame to the camera, then projecting three points of the text
 * rectangle to get the block's screen box and the height of one line. The box is clipped to the
 * viewport, the source makes a bitmap at that line height, and the visible part is stretched into
 * a surface and blitted at a single depth. Render gives up quietly when a step has nothing to
 * show: it returns true on every path.
 */
#include "geometry/BillboardTextUserVisual.h"

#include "geometry/LogFontCache.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmViewport.h"
#include "render/BillboardObject.h"
#include "render/D3drm.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

struct Projected {
    double x = 0;
    double y = 0;
    float depth = 0;
};

// Pixel coordinates of a point of the visual's frame; false when the homogeneous coordinate is
// not positive (at or behind the camera plane), where no screen place exists.
bool Project(RmRenderContext& call, RmVector local, Projected& out)
{
    const RmVector4 screen = call.TransformToScreen(local);
    // Written as a negated test so that a NaN is turned away too.
    if (!(screen.w > 0))
        return false;
    out.x = std::trunc(double(screen.x) / screen.w);
    out.y = std::trunc(double(screen.y) / screen.w);
    out.depth = screen.z / screen.w;
    return std::isfinite(out.x) && std::isfinite(out.y);
}

} // namespace

BillboardTextUserVisual::BillboardTextUserVisual(BillboardTextSource& source)
    : m_source(source)
    , m_fonts(LogFontCache::Acquire())
{
    m_description.height = 720;
    m_description.weight = kFontWeightNormal;
    m_description.charset = kDefaultCharset;
    m_description.faceName = "Arial";
}

BillboardTextUserVisual::~BillboardTextUserVisual()
{
    // Pairs with the Acquire in the constructor.
    LogFontCache::Release();
}

Font* BillboardTextUserVisual::GetFont(int height)
{
    return m_fonts->GetFont(m_description, height);
}

bool BillboardTextUserVisual::CanSee()
{
    const TextRect rect = m_source.GetExtents();
    BoundingBox box;
    box.Extend(float(rect.left), float(rect.bottom), 0);
    box.Extend(float(rect.right), float(rect.top), 0);
    return IsBoxVisible(box);
}

bool BillboardTextUserVisual::Render()
{
    RmRenderContext* call = Call();
    RmViewport* viewport = call ? call->GetViewport() : nullptr;
    RmFrame* frame = call ? call->GetFrame() : nullptr;
    if (!viewport || !frame)
        return true;
    if (RmFrame* camera = viewport->GetCamera(); camera && frame->GetParent()) {
        RmMatrix rotation;
        // Taken from the parent, not the frame itself, whose own transform is replaced on the next
        // line and still holds the turn of the last render.
        GetRelativeRotationMatrix(frame->GetParent(), camera, rotation);
        D3drmFrameAddTransform(frame, int32_t(RmCombine::Replace), rotation);
    }
    const TextRect rect = m_source.GetExtents();
    const double size = m_source.GetFontSize();
    Projected p1, p2, p3;
    if (!Project(*call, { float(rect.left), float(rect.bottom), 0 }, p1)
        || !Project(*call, { float(rect.right), float(rect.bottom + size), 0 }, p2)
        || !Project(*call, { float(rect.right), float(rect.top), 0 }, p3))
        return true;

    // The whole block on the screen, and the part of it inside the viewport.
    const double left = std::min(p1.x, p3.x), top = std::min(p1.y, p3.y);
    // Both end pixels count: corners at x 10 and 19 make a width of 10.
    const double fullWidth = std::max(p1.x, p3.x) - left + 1;
    const double fullHeight = std::max(p1.y, p3.y) - top + 1;
    const double viewLeft = viewport->GetX(), viewTop = viewport->GetY();
    const double viewRight = viewLeft + viewport->GetWidth(),
                 viewBottom = viewTop + viewport->GetHeight();
    const double visibleLeft = std::max(left, viewLeft), visibleTop = std::max(top, viewTop);
    const double visibleRight = std::min(left + fullWidth, viewRight);
    const double visibleBottom = std::min(top + fullHeight, viewBottom);
    if (visibleRight <= visibleLeft || visibleBottom <= visibleTop)
        return true;
    // Narrowed to int only after clipping, so the size is bounded by the viewport however large
    // the projected block is.
    const int width = int(visibleRight - visibleLeft), height = int(visibleBottom - visibleTop);
    if (!m_surface.EnsureSize(width, height))
        return true;

    // One line's height on the screen; no more than the viewport needs.
    const double lineHeight = std::min(std::abs(p2.y + 1 - p1.y), double(viewport->GetHeight()));
    // With p1.y at 200 and p2.y at 181 the line is 18 pixels high; at 200 and 199 it comes to 0,
    // which is raised to 1.
    const TextBitmap text = m_source.MakeBitmapAtSize(std::max(int(lineHeight), 1));
    if (text.status != TextBitmap::Status::Drawn)
        return true;
    const uint32_t color = m_source.GetColor();
    // The key must differ from the text colour, so black text takes white and any other colour
    // takes black.
    const uint32_t key = color == 0 ? 0xFFFFFF : 0;
    DibTextSurface::StretchArea area;
    area.fullWidth = int64_t(fullWidth);
    area.fullHeight = int64_t(fullHeight);
    // Offset of the visible part within the whole block: a left edge at -40 in a viewport starting
    // at 0 gives 40.
    area.fromX = int64_t(visibleLeft - left);
    area.fromY = int64_t(visibleTop - top);
    area.width = width;
    area.height = height;
    m_surface.Stretch(text.bitmap, area, color, key);
    m_surface.BlitWithDepth(
        *call, 0, 0, int(visibleLeft), int(visibleTop), width, height, true, key, p1.depth);
    return true;
}

} // namespace orbisk
