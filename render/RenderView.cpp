/*
 * Draws one world into a window or an off-screen device and carries the camera, fog, background
 * and options that go with it. SetWorld lets the old world go, has ResetScene build a new root
 * frame and cameras, attaches the new scene and marks it ready. Render draws the background
 * through a camera of its own, then the scene, and notes the change count that
 * SceneChangedSinceFrame compares. A new window or a change of full colour goes through
 * RecreateDevice, which remakes the device and viewport while the scene's frames stay.
 */
#include "render/RenderView.h"

#include "core/ErrorReporter.h"
#include "core/GenericNode.h"
#include "core/MFString.h"
#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFString.h"
#include "platform/rm/RmDevice.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmSceneChanges.h"
#include "platform/rm/RmViewport.h"
#include "render/BackgroundRenderer.h"
#include "render/CameraObject.h"
#include "render/D3drm.h"
#include "render/DeviceObject.h"
#include "render/FrameObject.h"
#include "render/NodeFields.h"
#include "render/RenderErrors.h"
#include "render/RenderSceneContext.h"
#include "render/ViewportObject.h"
#include "runtime/WorldState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

namespace orbisk {

namespace {

constexpr int32_t kAmbientLight = 0;
constexpr float kAmbientGrey = 0.2f;
constexpr int32_t kFogLinear = 0;
constexpr int32_t kFogExponential = 1;

DeviceOptions OptionsOf(const RenderSettings& settings)
{
    DeviceOptions options;
    options.fullColor = settings.fullColor;
    options.dithering = settings.dithering;
    options.hardwareAcceleration = settings.hardwareAcceleration;
    options.quality = settings.quality;
    return options;
}

} // namespace

// The order follows the dependencies: the settings feed the device's options, the cameras are made
// under the root object, and the viewport needs both the device and the camera.
RenderView::RenderView(
    RmPresentTarget* window, int width, int height, const RenderSettings* settings)
    : m_window(window)
{
    if (settings)
        m_settings.Assign(*settings);
    StoreSize(width, height);
    m_rootObject = std::make_unique<FrameObject>(nullptr, nullptr);
    m_sceneFrame = m_rootObject->GetFrame();
    MakeCameras();
    DeviceOptions options = OptionsOf(m_settings);
    m_device = std::make_unique<DeviceObject>(m_window, width, height, &options);
    m_viewport = std::make_unique<ViewportObject>(
        this, m_device.get(), m_camera.get(), 0, 0, width, height);
}

// Takes things down from the user to the used: the world while its root frame is still there, then
// the cameras and the viewport before the device, and the root object last.
RenderView::~RenderView()
{
    ReleaseWorld();
    m_camera.reset();
    m_defaultCamera.reset();
    m_viewport.reset();
    if (m_device)
        m_device->Release();
    m_device.reset();
    D3drmObjectRelease(m_ambientLight);
    m_rootObject.reset();
}

void RenderView::StoreSize(int width, int height)
{
    m_width = width;
    m_height = height;
    // A zero side keeps the inverse from before, which avoids a division by zero.
    if (width != 0)
        m_invWidth = 1.0f / static_cast<float>(width);
    if (height != 0)
        m_invHeight = 1.0f / static_cast<float>(height);
}

void RenderView::MakeCameras()
{
    m_defaultCamera = std::make_unique<CameraObject>(m_rootObject.get());
    m_camera = std::make_unique<CameraObject>(m_rootObject.get());
}

// Ties the two together in both directions: the context learns its view and root, and the camera
// learns the context. A null context only clears the view's own pointer; the old context is not
// told.
void RenderView::SetSceneContext(RenderSceneContext* context)
{
    m_sceneContext = context;
    if (!context)
        return;
    context->SetView(this);
    context->SetRootObject(m_rootObject.get());
    if (m_camera)
        m_camera->SetContext(context);
}

void RenderView::BindViewpoint(Node* viewpoint)
{
    // A null viewpoint, or one whose render object is no camera, falls back to the default camera,
    // so the view's camera has something to follow.
    auto* camera = viewpoint ? As<CameraObject>(viewpoint->GetRenderObject()) : nullptr;
    BindViewpointCamera(camera ? camera : m_defaultCamera.get());
}

void RenderView::BindViewpointCamera(CameraObject* viewpointCamera)
{
    // Binding the camera already followed does nothing, so repeated binds do not start the
    // following afresh.
    if (viewpointCamera && m_camera && viewpointCamera != m_camera->GetFollowedCamera())
        m_camera->FollowViewpoint(viewpointCamera);
}

void RenderView::OnViewpointChanged()
{
    if (!m_camera)
        return;
    // Without a viewpoint to bind again, the default placement for the scene.
    m_camera->FitScene();
    Render();
}

void RenderView::ReleaseWorld()
{
    // The root object lets go of the group before the group's reference is dropped, so it is not
    // left pointing to a node that may go with that reference.
    if (m_rootObject && m_rootObject->GetNode() == m_sceneGroup.Get())
        m_rootObject->SetNode(nullptr);
    // Render objects of the world find the scene context while they go.
    RenderSceneContext::Selection selection(
        m_sceneContext ? m_sceneContext : RenderSceneContext::Current());
    m_sceneGroup = nullptr;
}

void RenderView::SetWorld(Node* sceneRoot)
{
    // The old world goes while its root frame is still there to leave.
    ReleaseWorld();
    if (m_worldState) {
        // The browser's world state holds the world in its container: the world goes with its
        // bind stacks and clock, its render objects finding the scene context.
        RenderSceneContext::Selection selection(
            m_sceneContext ? m_sceneContext : RenderSceneContext::Current());
        m_worldState->Reset();
    }
    if (m_sceneContext)
        m_sceneContext->Clear();
    // This destroys the old root object, so the old world must be gone by now. The new world is
    // attached to the root made here.
    ResetScene();
    SetSceneReady(false);
    // Showing no world leaves an empty scene marked as not ready; the world state is still told
    // that the change is complete.
    if (!sceneRoot) {
        if (m_worldState)
            m_worldState->OnWorldShown();
        return;
    }
    m_sceneGroup = m_worldState ? RefPtr<GroupingNode>(m_worldState->GetSceneContainer())
                                : RefPtr<GroupingNode>(new RootGroupNode());
    // The group gets its frame before the scene is added, so the nodes attached below find a
    // parent frame to hang in.
    m_sceneGroup->BindFrame(m_rootObject.get());
    m_rootObject->SetNode(m_sceneGroup.Get());
    m_sceneGroup->AddChild(sceneRoot);
    m_attaching = 1;
    sceneRoot->Initialize();
    sceneRoot->AttachTo(m_sceneGroup.Get(), false);
    m_attaching = 0;
    // The bounds are measured once everything is attached and before UpdateLODs, which takes its
    // automatic ranges from them.
    if (m_sceneContext)
        m_sceneContext->UpdateBounds();
    CreateAmbientLight();
    if (m_camera)
        m_camera->UpdateClipPlanes();
    if (m_sceneContext)
        m_sceneContext->UpdateLODs();
    // The new objects were not there when the quality was last set, so it is applied again over
    // the whole tree before the scene is marked ready.
    SetQuality(m_settings.quality);
    SetSceneReady(true);
    if (m_worldState)
        m_worldState->OnWorldShown();
}

void RenderView::UpdateSceneContext()
{
    if (m_sceneContext)
        m_sceneContext->UpdateFrame();
}

std::unique_ptr<RenderObject> RenderView::CreateFrameObject(Node& node, RenderObject* parent)
{
    return CreateRendererFrameObject(node, parent);
}

void RenderView::ViewAll()
{
    if (!m_camera)
        return;
    m_camera->FitScene();
}

void RenderView::UpdateCamera()
{
    if (!m_camera)
        return;
    // The clip planes are settled before the background is told to follow the camera.
    m_camera->UpdateClipPlanes();
    if (m_background)
        m_background->FollowCamera();
}

void RenderView::Render()
{
    RmViewport* viewport = m_viewport ? m_viewport->GetViewport() : nullptr;
    if (!IsWorldReady() || !viewport)
        return;
    D3drmViewportClear(viewport);
    if (m_background && !m_background->IsPlain()) {
        // The background's own camera, looking from the origin with the same angle through a
        // near volume that holds the unit sphere and cube.
        RmFrame* camera = D3drmViewportGetCamera(viewport);
        float front = D3drmViewportGetFront(viewport);
        float back = D3drmViewportGetBack(viewport);
        float field = D3drmViewportGetField(viewport);
        D3drmViewportSetCamera(viewport, m_background->GetCameraFrame());
        D3drmViewportSetFront(viewport, 0.5f);
        // The field is measured at the front plane, so the angle depends on field / front, and
        // moving the plane to 0.5 must scale the field too. With front 2 and field 1 it becomes
        // 0.25, and the ratio stays 0.5. The back plane at 2 lies beyond the cube's corners, which
        // are about 1.73 from the origin.
        D3drmViewportSetField(viewport, field * 0.5f / front);
        D3drmViewportSetBack(viewport, 2.0f);
        D3drmViewportRender(viewport, m_background->GetRootFrame());
        // The viewport's own values go back before the scene is drawn, which would otherwise be
        // seen through the background's camera. The reference taken by D3drmViewportGetCamera is
        // released after its last use.
        if (camera)
            D3drmViewportSetCamera(viewport, camera);
        D3drmViewportSetFront(viewport, front);
        D3drmViewportSetField(viewport, field);
        D3drmViewportSetBack(viewport, back);
        D3drmObjectRelease(camera);
    }
    // A mesh too large for the memory left is not drawn, the rest is; said once for each world.
    if (D3drmViewportRender(viewport, m_sceneFrame) == kRmErrOutOfMemory
        && !std::exchange(m_meshOutOfMemoryTold, true))
        ReportUrlMessage({}, kSeverityError, kMsgOutOfMemory, { "the drawing of a mesh" });
    if (RmDevice* device = m_device ? m_device->GetDevice() : nullptr)
        D3drmDeviceUpdate(device);
    // Noted only after a finished draw. The early return above leaves the old value, so a frame
    // that was skipped does not count as shown.
    m_drawnChanges = RmDrawnChanges();
}

void RenderView::ResetScene()
{
    m_meshOutOfMemoryTold = false;
    if (m_rootObject) {
        m_rootObject = std::make_unique<FrameObject>(nullptr, nullptr);
        m_sceneFrame = m_rootObject->GetFrame();
        D3drmObjectRelease(m_ambientLight);
        m_ambientLight = nullptr;
    }
    if (m_sceneContext)
        m_sceneContext->SetRootObject(m_rootObject.get());
    m_camera.reset();
    m_defaultCamera.reset();
    MakeCameras();
    m_camera->FollowViewpoint(m_defaultCamera.get());
    m_camera->ResetTransform();
    // The viewport was made for the camera just destroyed, so it gets the new one, and the camera
    // its viewport, context and headlight, before the clip planes are worked out and Render is
    // called.
    if (m_viewport)
        m_viewport->SetCamera(m_camera.get());
    m_camera->SetViewport(m_viewport.get());
    m_camera->SetContext(m_sceneContext);
    m_camera->SetHeadlight(m_settings.headlight != 0);
    m_camera->UpdateClipPlanes();
    // A negative red means that no colour is set, which makes ApplyBackgroundColor take the one
    // from the options.
    m_backgroundRed = -1.0f;
    ApplyBackgroundColor();
    m_background = nullptr;
    CreateAmbientLight();
    Render();
}

bool RenderView::SceneChangedSinceFrame()
{
    // Before the first drawn frame m_drawnChanges is empty and the answer is true. Afterwards a
    // count that differs from the noted one tells of a change.
    return !m_drawnChanges || *m_drawnChanges != RmDrawnChanges();
}

bool RenderView::NeedsRedraw()
{
    return m_camera ? m_camera->TakeChanged() : false;
}

void RenderView::ApplySettings(const RenderSettings& settings)
{
    // The comparisons need the old values, so Assign comes last. Options without a branch here are
    // only stored; a new hardwareAcceleration, for example, reaches the device when one is next
    // made.
    if (settings.fullColor != m_settings.fullColor)
        SetFullColor(settings.fullColor != 0);
    if (settings.quality != m_settings.quality)
        SetQuality(settings.quality);
    if (settings.headlight != m_settings.headlight)
        SetHeadlight(settings.headlight != 0);
    if (settings.dithering != m_settings.dithering)
        SetDithering(settings.dithering != 0);
    m_settings.Assign(settings);
}

void RenderView::ReplaceSettings(std::shared_ptr<const RenderSettings> settings)
{
    // A null record stands for the defaults. The values are copied, and the shared record itself
    // is not kept.
    ApplySettings(settings ? *settings : RenderSettings());
}

void RenderView::SetQuality(int32_t quality)
{
    // Stored first, so a device made later starts with the same quality; then passed to the
    // present device and to the objects under the root.
    m_settings.quality = quality;
    if (m_device)
        m_device->SetQuality(quality);
    if (m_rootObject)
        m_rootObject->ApplyOptions(quality);
}

// A null window makes the device draw off-screen, as RenderToDib uses it. The sizes are stored
// first because RecreateDevice reads them.
void RenderView::SetWindow(RmPresentTarget* window, int width, int height)
{
    m_window = window;
    StoreSize(width, height);
    RecreateDevice();
}

void RenderView::RecreateDevice()
{
    // The viewport belongs to the old device and goes before it. The explicit Release matters
    // because make_unique builds the new DeviceObject before the assignment destroys the old one;
    // without it both devices would be live at once.
    m_viewport.reset();
    if (m_device)
        m_device->Release();
    DeviceOptions options = OptionsOf(m_settings);
    m_device = std::make_unique<DeviceObject>(m_window, m_width, m_height, &options);
    if (m_rootObject)
        m_rootObject->ApplyOptions(m_settings.quality);
    m_viewport = std::make_unique<ViewportObject>(
        this, m_device.get(), m_camera.get(), 0, 0, m_width, m_height);
    if (m_camera) {
        m_camera->SetViewport(m_viewport.get());
        // The viewport is new and has none of the planes worked out for the last one, so the
        // camera drops what it remembers and sets them afresh.
        m_camera->ForgetClipPlanes();
        m_camera->UpdateClipPlanes();
    }
}

void RenderView::ResetD3drm()
{
    if (!m_device || !m_viewport)
        return;
    D3drmSetProcessObject(nullptr);
    RecreateDevice();
}

void RenderView::SetFullColor(bool on)
{
    m_settings.fullColor = on;
    if (m_device && m_viewport) {
        // Full colour is one of the options a device is made with, so changing it takes a new
        // device. The colour-per-vertex shapes come after that, because RecreateDevice applies the
        // general quality over the tree.
        RecreateDevice();
        if (m_sceneContext)
            m_sceneContext->UpdateShapeQuality(on);
    }
}

void RenderView::SetHardwareAcceleration(bool on)
{
    m_settings.hardwareAcceleration = on;
    if (m_device && m_viewport)
        RecreateDevice();
}

void RenderView::SetDithering(bool on)
{
    if (m_device)
        m_device->SetDithering(on);
    m_settings.dithering = on;
}

void RenderView::SetHeadlight(bool on)
{
    m_settings.headlight = on;
    if (m_camera)
        m_camera->SetHeadlight(on);
}

void RenderView::SetTextureLoading(bool on)
{
    m_settings.textureLoading = on;
}

void RenderView::SetPolygonalText(bool on)
{
    m_settings.polygonalText = on;
    RebuildTextNodes();
}

void RenderView::RebuildTextNodes()
{
    // A rebuild may add or remove Text nodes.
    std::vector<Node*> nodes = m_textNodes;
    for (Node* node : nodes)
        node->NotifyParents(0);
}

// Duplicates are not checked, and RemoveTextNode takes out one entry at a time, so each add needs
// its own remove.
void RenderView::AddTextNode(Node* text)
{
    if (text)
        m_textNodes.push_back(text);
}

void RenderView::RemoveTextNode(Node* text)
{
    auto found = std::find(m_textNodes.begin(), m_textNodes.end(), text);
    if (found != m_textNodes.end())
        m_textNodes.erase(found);
}

void RenderView::OnPaint()
{
    // Only a device that draws to a window has a paint message to handle; the scene is drawn again
    // either way.
    if (RmDevice* device = m_device ? m_device->GetDevice() : nullptr; device && m_window)
        D3drmWinDeviceHandlePaint(device, nullptr);
    Render();
}

void RenderView::OnPaletteMessage(uint32_t message)
{
    // The values of Win32's WM_QUERYNEWPALETTE and WM_PALETTECHANGED. The first activates the
    // device and the second deactivates it; other messages do nothing.
    constexpr uint32_t kQueryNewPalette = 0x30F;
    constexpr uint32_t kPaletteChanged = 0x311;
    RmDevice* device = m_device ? m_device->GetDevice() : nullptr;
    if (!device || !m_window)
        return;
    if (message == kQueryNewPalette)
        D3drmWinDeviceHandleActivate(device, 1);
    else if (message == kPaletteChanged)
        D3drmWinDeviceHandleActivate(device, 0);
}

void RenderView::Resize(int32_t width, int32_t height)
{
    // An unchanged size returns before the redraw, so repeated size messages cost nothing.
    if (width == m_width && height == m_height)
        return;
    StoreSize(width, height);
    if (m_viewport)
        m_viewport->Resize(width, height);
    if (m_camera)
        m_camera->UpdateClipPlanes();
    Render();
}

void RenderView::RefreshView()
{
    // The bounds are brought up to date before the camera's clip planes, so both describe the
    // scene about to be drawn.
    if (m_sceneContext)
        m_sceneContext->UpdateBounds();
    if (m_camera)
        m_camera->UpdateClipPlanes();
    Render();
}

void RenderView::SetBackgroundColor(float red, float green, float blue)
{
    m_backgroundRed = red;
    m_backgroundGreen = green;
    m_backgroundBlue = blue;
    if (m_sceneFrame)
        D3drmFrameSetSceneBackgroundRGB(m_sceneFrame, red, green, blue);
}

void RenderView::ApplyBackgroundColor()
{
    // Fills the colour only while none is set, so one given through SetBackgroundColor stays until
    // ResetScene. The packed value has red in its low byte: 0x00FF8000 gives red 0, green 128 /
    // 255, about 0.5, and blue 1.
    if (m_backgroundRed < 0) {
        constexpr float k = 1.0f / 255.0f;
        auto c = static_cast<uint32_t>(m_settings.backgroundColor);
        m_backgroundRed = static_cast<float>(c & 0xFF) * k;
        m_backgroundGreen = static_cast<float>((c >> 8) & 0xFF) * k;
        m_backgroundBlue = static_cast<float>((c >> 16) & 0xFF) * k;
    }
    if (m_sceneFrame)
        D3drmFrameSetSceneBackgroundRGB(
            m_sceneFrame, m_backgroundRed, m_backgroundGreen, m_backgroundBlue);
}

void RenderView::SetBackgroundImage(RmTexture* texture)
{
    if (m_sceneFrame)
        D3drmFrameSetSceneBackgroundImage(m_sceneFrame, texture);
}

void RenderView::CreateAmbientLight()
{
    if (!m_sceneFrame)
        return;
    RmLight* light = D3drmCreateLightRGB(kAmbientLight, kAmbientGrey, kAmbientGrey, kAmbientGrey);
    if (!light)
        return;
    D3drmFrameAddLight(m_sceneFrame, light);
    D3drmObjectRelease(m_ambientLight);
    m_ambientLight = light;
}

void RenderView::SetAmbientLevel(float level)
{
    if (m_ambientLight)
        D3drmLightSetColorRGB(m_ambientLight, level, level, level);
}

void RenderView::ApplyFog(Node* fog)
{
    if (!m_sceneFrame)
        return;
    if (!fog) {
        D3drmFrameSetSceneFogEnable(m_sceneFrame, 0);
        return;
    }
    const auto* colorField = NodeField<SFColor>(fog, { BuiltinType::Fog, "color" });
    const auto* rangeField = NodeField<SFFloat>(fog, { BuiltinType::Fog, "visibilityRange" });
    const auto* typeField = NodeField<SFString>(fog, { BuiltinType::Fog, "fogType" });
    // A missing field falls back to a fixed value: no range means 0 and so no fog, no type means
    // linear, and no colour means white. An unknown type gives mode -1, which turns the fog off
    // below.
    float range = rangeField ? rangeField->GetValue() : 0;
    std::string_view type = typeField ? typeField->GetValue().View() : "LINEAR";
    int32_t mode;
    if (type == "EXPONENTIAL")
        mode = kFogExponential;
    else if (type == "LINEAR")
        mode = kFogLinear;
    else
        mode = -1;
    // A range of 0, below 0 or not a number shows no fog, as VRML has it.
    if (!(range > 0) || !std::isfinite(range) || mode < 0) {
        D3drmFrameSetSceneFogEnable(m_sceneFrame, 0);
        return;
    }
    RmColor color = colorField
        ? D3drmCreateColorRGB(colorField->GetR(), colorField->GetG(), colorField->GetB())
        : D3drmCreateColorRGB(1, 1, 1);
    // If the device refuses the exponential mode, linear fog takes its place, and the density
    // below follows the mode really set.
    if (RmFailed(D3drmFrameSetSceneFogMode(m_sceneFrame, mode))) {
        mode = kFogLinear;
        D3drmFrameSetSceneFogMode(m_sceneFrame, mode);
    }
    // Exponential fog follows VRML's model, exp(-d / (range - d)), fully fogged at the range; the
    // density is the reciprocal of the range, never 0 (which would show no fog at all).
    float density = mode == kFogExponential ? 1.0f / range : 0.0f;
    D3drmFrameSetSceneFogParams(m_sceneFrame, 0, range, density);
    D3drmFrameSetSceneFogColor(m_sceneFrame, color);
    D3drmFrameSetSceneFogEnable(m_sceneFrame, 1);
}

// Borrows the view for one picture: it moves to an off-screen device of the wanted size, draws,
// copies the pixels and moves back to the old window and size. The answer is null when the pixels
// cannot be read.
std::unique_ptr<DibSnapshot> RenderView::RenderToDib(int32_t width, int32_t height)
{
    RmPresentTarget* window = m_window;
    int oldWidth = m_width, oldHeight = m_height;
    // A view drawn off-screen at that size already is drawn as it stands: a new device would
    // cost as much as the picture and start the camera's clip planes afresh.
    const bool newDevice = window || width != oldWidth || height != oldHeight;
    if (newDevice)
        SetWindow(nullptr, width, height);
    Render();
    std::unique_ptr<DibSnapshot> snapshot;
    RmDevice* device = m_device ? GetRenderTargetSurface(m_device->GetDevice()) : nullptr;
    std::vector<uint8_t> rgba;
    if (device && RmSucceeded(device->ReadPixels(rgba))) {
        int w = device->GetWidth(), h = device->GetHeight();
        snapshot = std::make_unique<DibSnapshot>();
        BitmapInfoHeader& header = snapshot->header;
        std::memset(&header, 0, sizeof header);
        header.biSize = sizeof header;
        header.biWidth = w;
        // A negative height marks the rows as running from the top down. Each pixel takes 4 bytes,
        // so rows need no padding: 320 x 240 gives 307,200 bytes.
        header.biHeight = -h;
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = DibSnapshot::kBitFields;
        header.biSizeImage = static_cast<uint32_t>(w) * 4 * static_cast<uint32_t>(h);
        snapshot->masks[0] = 0x00FF0000u;
        snapshot->masks[1] = 0x0000FF00u;
        snapshot->masks[2] = 0x000000FFu;
        snapshot->bits.resize(header.biSizeImage);
        // Swaps red and blue, as the masks expect the bytes in the order blue, green, red. Opaque
        // red, FF 00 00 FF, becomes 00 00 FF FF, which reads as 0xFFFF0000 in little-endian order,
        // with its red under the first mask. The bounds cover both buffers, so a short read leaves
        // the rest zero.
        for (size_t i = 0; i + 3 < rgba.size() && i + 3 < snapshot->bits.size(); i += 4) {
            snapshot->bits[i] = rgba[i + 2];
            snapshot->bits[i + 1] = rgba[i + 1];
            snapshot->bits[i + 2] = rgba[i];
            snapshot->bits[i + 3] = rgba[i + 3];
        }
    }
    // The surface is released before SetWindow replaces the device it came from.
    D3drmObjectRelease(device);
    if (newDevice)
        SetWindow(window, oldWidth, oldHeight);
    return snapshot;
}

void RenderView::WorldToScreen(const RmVector& world, RmVector4& screen) const
{
    if (RmViewport* viewport = m_viewport ? m_viewport->GetViewport() : nullptr)
        D3drmViewportTransform(viewport, &screen, &world);
}

void RenderView::ScreenToWorld(const RmVector4& screen, RmVector& world) const
{
    if (RmViewport* viewport = m_viewport ? m_viewport->GetViewport() : nullptr)
        D3drmViewportInverseTransform(viewport, &world, &screen);
}

void RenderView::WorldToScreen(const Vec3f& point, float screen[4])
{
    RmVector4 result;
    WorldToScreen(RmVector { point.x, point.y, point.z }, result);
    screen[0] = result.x, screen[1] = result.y, screen[2] = result.z, screen[3] = result.w;
}

void RenderView::ScreenToWorld(const float screen[4], Vec3f& point)
{
    // Starts from the caller's point, so without a viewport the point comes back unchanged.
    RmVector world { point.x, point.y, point.z };
    ScreenToWorld(RmVector4 { screen[0], screen[1], screen[2], screen[3] }, world);
    point = { world.x, world.y, world.z };
}

void RenderView::LocalToWorld(RenderObject* object, const Vec3f& point, Vec3f& result)
{
    // An object without a frame leaves result as it was, so the caller should give it a value
    // beforehand; WorldToLocal does the same.
    if (RmFrame* frame = FrameOfObject(object)) {
        RmVector local { point.x, point.y, point.z }, world;
        D3drmFrameTransform(frame, &world, &local);
        result = { world.x, world.y, world.z };
    }
}

void RenderView::WorldToLocal(RenderObject* object, const Vec3f& point, Vec3f& result)
{
    if (RmFrame* frame = FrameOfObject(object)) {
        RmVector world { point.x, point.y, point.z }, local;
        D3drmFrameInverseTransform(frame, &local, &world);
        result = { local.x, local.y, local.z };
    }
}

void RenderView::GetNodeMatrix(RenderObject* object, Matrix4f& out, bool throughParents)
{
    out.SetIdentity();
    // Climbs from the object to the top, or looks at the object alone when throughParents is
    // false. An object without a frame adds nothing but does not stop the climb, and a null object
    // gives the identity.
    for (; object; object = throughParents ? object->GetParent() : nullptr) {
        RmFrame* frame = FrameOfObject(object);
        if (!frame)
            continue;
        RmMatrix m;
        D3drmFrameGetTransform(frame, &m);
        Matrix4f transposed;
        for (int r = 0; r < 4; ++r) {
            // Rows and columns change places: element m[3][0], where Direct3D keeps the x
            // translation, lands at row 0, column 3. Each parent's matrix is therefore passed
            // ahead of the product gathered so far.
            for (int c = 0; c < 4; ++c)
                transposed.At(r, c) = m.m[c][r];
        }
        Matrix4f product;
        product.Multiply(transposed, out);
        out = product;
    }
}

bool RenderView::GetCameraPose(Vec3f& position, Vec3f& direction, Vec3f& up, Node*& viewpoint)
{
    // On false none of the outputs is written. On true the viewpoint may still be null, when the
    // camera follows nothing or what it follows has no node.
    if (!m_camera)
        return false;
    RmVector p = m_camera->GetWorldPosition(), d, u;
    m_camera->GetWorldOrientation(d, u);
    position = { p.x, p.y, p.z };
    direction = { d.x, d.y, d.z };
    up = { u.x, u.y, u.z };
    CameraObject* followed = m_camera->GetFollowedCamera();
    viewpoint = followed ? followed->GetNode() : nullptr;
    return true;
}

float RenderView::GetAspectRatio()
{
    return m_viewport ? m_viewport->GetAspectRatio() : 1.0f;
}

void RenderView::GetNodeBounds(RenderObject* object, Vec3f& centre, Vec3f& size)
{
    RmVector c, s;
    GetNodeBounds(object, c, s);
    centre = { c.x, c.y, c.z };
    size = { s.x, s.y, s.z };
}

void RenderView::GetNodeBoxCorners(RenderObject* object, RmVector corners[8]) const
{
    auto* scene = As<SceneRenderObject>(object);
    if (!scene)
        return;
    RmBox box;
    // A frame's box is asked for with a null reference, another object's relative to its parent if
    // that is a frame. An object that is no scene object leaves the corners untouched.
    if (auto* frame = As<FrameObject>(scene)) {
        frame->GetBoundingBox(nullptr, box);
    } else {
        auto* parent = As<FrameObject>(scene->GetParent());
        scene->GetBoundingBox(parent, box);
    }
    const RmVector& lo = box.min;
    const RmVector& hi = box.max;
    // GetNodeBounds relies on this numbering: corner 0 is the maximum and 6 the minimum, and 0
    // differs from 4 only in x, from 3 only in y and from 1 only in z.
    corners[0] = { hi.x, hi.y, hi.z };
    corners[1] = { hi.x, hi.y, lo.z };
    corners[2] = { hi.x, lo.y, lo.z };
    corners[3] = { hi.x, lo.y, hi.z };
    corners[4] = { lo.x, hi.y, hi.z };
    corners[5] = { lo.x, hi.y, lo.z };
    corners[6] = { lo.x, lo.y, lo.z };
    corners[7] = { lo.x, lo.y, hi.z };
}

void RenderView::GetNodeBounds(RenderObject* object, RmVector& centre, RmVector& size) const
{
    RmVector c[8] {};
    GetNodeBoxCorners(object, c);
    // A box from (-1, 0, 2) to (3, 2, 4) gives size (4, 2, 2) and centre (1, 1, 3). The corners
    // start out equal, so an object without a box of its own to offer, such as null, gives size 0.
    size = { c[0].x - c[4].x, c[0].y - c[3].y, c[0].z - c[1].z };
    centre = c[6] + size * 0.5f;
}

} // namespace orbisk
