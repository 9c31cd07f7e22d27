/*
 * Draws into an offscreen framebuffer and hands finished frames to a present target. The
 * framebuffer's names are stored with the generation of the GL context that made them, and binding
 * or reading first compares that number with the current one and builds a new framebuffer when
 * they differ. Updating reads the pixels back, turns them top row first and presents them. The
 * remaining setters store drawing settings or check a value.
 */
#include "platform/rm/RmDevice.h"

#include "platform/rm/RmContext.h"
#include "platform/rm/RmGl.h"

// Has to stand before the GL headers: glext.h declares functions such as glGenFramebuffers only
// when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

namespace orbisk {

RmDevice::RmDevice(RmContext* context, int width, int height, RmPresentTarget* target)
    : RmObject(RmKind::Device)
    , m_context(context)
    , m_width(width)
    , m_height(height)
    , m_target(target)
{
    if (context->HasGl())
        MakeFramebuffer();
}

void RmDevice::MakeFramebuffer()
{
    RmGl* gl = RmGl::Instance();
    // Recorded together with the new names, because a name means something only in the context
    // that made it.
    m_glGeneration = RmGl::Generation();
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(1, &m_colorBuffer);
    glGenRenderbuffers(1, &m_depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_width, m_height);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
    // Depth and stencil share one packed buffer, which is why it is attached below at the combined
    // attachment point.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, m_width, m_height);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
    glFramebufferRenderbuffer(
        GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // New storage has undefined contents; clearing it makes a read before the first drawing
        // give opaque black.
        glViewport(0, 0, m_width, m_height);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        // The exchange sets each member to 0 while its old name is deleted. A zero m_framebuffer
        // is what tells the other methods that there is nothing to draw into.
        gl->DeleteFramebuffer(std::exchange(m_framebuffer, 0), m_glGeneration);
        gl->DeleteRenderbuffer(std::exchange(m_colorBuffer, 0), m_glGeneration);
        gl->DeleteRenderbuffer(std::exchange(m_depthBuffer, 0), m_glGeneration);
    }
}

bool RmDevice::HasCurrentFramebuffer()
{
    RmGl* gl = RmGl::Instance();
    // A device without a framebuffer stops here, so a failed build is not tried again on every
    // call.
    if (!m_framebuffer || !gl || !gl->IsCurrent())
        return false;
    // The old names died with their context: they are forgotten, not deleted.
    if (m_glGeneration != RmGl::Generation())
        MakeFramebuffer();
    // Tested again because the rebuild above may have failed and left 0.
    return m_framebuffer != 0;
}

RmDevice::~RmDevice()
{
    // Without a GL instance there is no context left to delete from. The generation goes along so
    // that the names can be told from those of a newer context.
    if (RmGl* gl = RmGl::Instance()) {
        gl->DeleteFramebuffer(m_framebuffer, m_glGeneration);
        gl->DeleteRenderbuffer(m_colorBuffer, m_glGeneration);
        gl->DeleteRenderbuffer(m_depthBuffer, m_glGeneration);
    }
}

bool RmDevice::Bind()
{
    if (!HasCurrentFramebuffer())
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    return true;
}

// Fills rgba with tightly packed rows, top row first, and resizes it to fit. The turning swaps
// rows from both ends inwards: with height 5, rows 0 and 4, then 1 and 3, while row 2 stays.
RmResult RmDevice::ReadPixels(std::vector<uint8_t>& rgba)
{
    if (!HasCurrentFramebuffer())
        return kRmErrBadDevice;
    // Widened before multiplying, so the byte count is not computed in int.
    size_t rowBytes = size_t(m_width) * 4;
    rgba.resize(rowBytes * m_height);
    // Only the read binding is changed, so a framebuffer bound for drawing stays bound.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // GL reads bottom-up: turn the rows over in place, so a steady frame allocates nothing.
    for (int top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(rgba.begin() + rowBytes * top, rgba.begin() + rowBytes * (top + 1),
            rgba.begin() + rowBytes * bottom);
    return kRmOk;
}

RmResult RmDevice::Update()
{
    // A memory device is read when someone asks (a snapshot): reading back every frame that
    // nothing shows would only stall on the rasteriser.
    if (!m_framebuffer || !m_target)
        return kRmOk;
    // m_frame is kept between updates to reuse its memory, so the pixels handed to Present are
    // overwritten by the next update. If the GL context is not current the read fails and nothing
    // is presented.
    RmResult result = ReadPixels(m_frame);
    if (RmFailed(result))
        return result;
    m_target->Present(m_frame.data(), m_width, m_height, m_width * 4);
    return kRmOk;
}

RmResult RmDevice::SetQuality(RmQuality quality)
{
    m_quality = quality;
    return kRmOk;
}

RmResult RmDevice::SetDither(bool dither)
{
    m_dither = dither;
    return kRmOk;
}

RmResult RmDevice::SetTextureQuality(RmTextureQuality quality)
{
    // An enum class can hold a number cast from outside its named values, so anything but these
    // two is refused and the old setting stays.
    if (quality != RmTextureQuality::Nearest && quality != RmTextureQuality::Linear)
        return kRmErrBadValue;
    m_textureQuality = quality;
    return kRmOk;
}

RmResult RmDevice::SetShades(uint32_t shades)
{
    m_shades = shades;
    return kRmOk;
}

RmResult RmDevice::SetBufferCount(uint32_t count)
{
    // Only checks the count, which is not stored: 0 is refused, and 1 or more changes nothing.
    return count >= 1 ? kRmOk : kRmErrBadValue;
}

RmResult RmDevice::SetRenderMode(uint32_t mode)
{
    m_renderMode = mode;
    return kRmOk;
}

} // namespace orbisk
