/*
 * Makes the objects of the retained-mode library and starts the GL context on demand. Questions
 * about GL go through HasGl, which attaches at most once and remembers the outcome, while making a
 * device may also move the context to another driver. The factories check their arguments first
 * and answer null when these are refused. The chosen acceleration is shared by the whole process;
 * the texture defaults and search path belong to one context.
 */
#include "platform/rm/RmContext.h"

#include "platform/rm/RmAnimationSet.h"
#include "platform/rm/RmDevice.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmGl.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmTexture.h"
#include "platform/rm/RmViewport.h"

#include <atomic>

namespace orbisk {

namespace {

// Atomic because it is one value for all contexts and may be set on a thread other than the one
// that draws.
std::atomic<RmAcceleration> g_acceleration { RmAcceleration::Software };

} // namespace

void RmContext::SetAcceleration(RmAcceleration acceleration)
{
    g_acceleration.store(acceleration);
}

RmAcceleration RmContext::GetAcceleration()
{
    return g_acceleration.load();
}

RefPtr<RmContext> RmContext::Create(bool withGl)
{
    return RefPtr<RmContext>(new RmContext(withGl));
}

RmContext::RmContext(bool withGl)
    : RmObject(RmKind::Context)
{
    if (!withGl) {
        // Marking the attempt as already made keeps HasGl from ever attaching, so it answers false
        // and the error text below stands.
        m_glTried = true;
        m_glError = "drawing is off";
    }
}

bool RmContext::HasGl() const
{
    if (!m_glTried) {
        // Set before attaching, so a failure is remembered too: later calls answer false at once
        // and m_glError keeps the first reason.
        m_glTried = true;
        m_gl = RmGl::Attach(m_glError, g_acceleration.load());
    }
    return m_gl != nullptr;
}

const std::string& RmContext::GetGlError() const
{
    // Called for its effect: the reason is only filled in once an attempt has been made.
    HasGl();
    return m_glError;
}

std::string RmContext::GetGlRenderer() const
{
    return HasGl() ? m_gl->GetRenderer() : std::string();
}

RmAcceleration RmContext::GetGlAcceleration() const
{
    return HasGl() ? m_gl->GetAcceleration() : RmAcceleration::Software;
}

uint32_t RmContext::GetGlGeneration() const
{
    return HasGl() ? RmGl::Generation() : 0;
}

RmContext::~RmContext()
{
    // Gives back what Attach in HasGl obtained; a context that never attached has nothing to give
    // back.
    if (m_gl)
        m_gl->Detach();
}

RefPtr<RmFrame> RmContext::CreateFrame(RmFrame* parent)
{
    RefPtr<RmFrame> frame(new RmFrame);
    if (parent)
        parent->AddChild(frame.Get());
    return frame;
}

RefPtr<RmMeshBuilder> RmContext::CreateMeshBuilder()
{
    return RefPtr<RmMeshBuilder>(new RmMeshBuilder);
}

RefPtr<RmLight> RmContext::CreateLightRGB(RmLightType type, float red, float green, float blue)
{
    // The requested type and colour go through the setters, so that a value they refuse gives null
    // instead of a light.
    RefPtr<RmLight> light(new RmLight(RmLightType::Point, {}));
    if (RmFailed(light->SetType(type)) || RmFailed(light->SetColorRGB(red, green, blue)))
        return nullptr;
    return light;
}

RefPtr<RmMaterial> RmContext::CreateMaterial(float power)
{
    return RefPtr<RmMaterial>(new RmMaterial(power));
}

RefPtr<RmTexture> RmContext::CreateTexture(const RmImage* image)
{
    if (!image)
        return nullptr;
    std::vector<uint8_t> texels;
    // The pixels are converted before the texture exists, so an image that cannot be converted
    // leaves nothing half made.
    if (!RmTexture::ConvertImage(*image, texels))
        return nullptr;
    RefPtr<RmTexture> texture(new RmTexture(image, std::move(texels)));
    // The defaults are applied here, at creation; changing them later only concerns textures made
    // afterwards.
    texture->SetShades(m_textureShades);
    texture->SetColors(m_textureColors);
    return texture;
}

RefPtr<RmDevice> RmContext::CreateDevice(int width, int height, RmPresentTarget* target)
{
    if (width < 1 || height < 1 || width > RmDevice::kMaxSide || height > RmDevice::kMaxSide)
        return nullptr;
    // Cleared for each device, so the text speaks of the latest one only. A failed Remake does not
    // stop the device from being made, and since an empty text means success, a failure without a
    // reason gets a general one. The switch comes before the device's constructor, which makes its
    // framebuffer in whichever context is then in use.
    m_glSwitchError.clear();
    if (HasGl() && !m_gl->Remake(g_acceleration.load(), m_glSwitchError) && m_glSwitchError.empty())
        m_glSwitchError = "the driver did not start";
    return RefPtr<RmDevice>(new RmDevice(this, width, height, target));
}

RefPtr<RmViewport> RmContext::CreateViewport(
    RmDevice* device, RmFrame* camera, int x, int y, int width, int height)
{
    if (!device || !camera || width < 1 || height < 1 || x < 0 || y < 0 || x > RmDevice::kMaxSide
        || y > RmDevice::kMaxSide || width > RmDevice::kMaxSide || height > RmDevice::kMaxSide)
        return nullptr;
    return RefPtr<RmViewport>(new RmViewport(device, camera, x, y, width, height));
}

RefPtr<RmUserVisual> RmContext::CreateUserVisual(RmUserVisualCallback callback, void* argument)
{
    if (!callback)
        return nullptr;
    return RefPtr<RmUserVisual>(new RmUserVisual(callback, argument));
}

RefPtr<RmAnimationSet> RmContext::CreateAnimationSet()
{
    return RefPtr<RmAnimationSet>(new RmAnimationSet);
}

RmResult RmContext::SetSearchPath(const char* path)
{
    // A null path clears the search path; assigning a null pointer to a std::string is undefined.
    m_searchPath = path ? path : "";
    return kRmOk;
}

RmResult RmContext::SetDefaultTextureColors(uint32_t colors)
{
    m_textureColors = colors;
    return kRmOk;
}

RmResult RmContext::SetDefaultTextureShades(uint32_t shades)
{
    m_textureShades = shades;
    return kRmOk;
}

} // namespace orbisk
