#include "render/RenderLayer.h"

#include "core/EventManager.h"
#include "core/Url.h"
#include "loading/ByteReader.h"
#include "loading/ImageDecoder.h"
#include "platform/rm/RmContext.h"
#include "render/D3drm.h"
#include "render/DecodedImageSource.h"
#include "render/DeviceObject.h"
#include "render/NavigationView.h"
#include "render/RenderSceneContext.h"
#include "render/TextureResource.h"
#include "runtime/EngineAssembly.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldState.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

namespace orbisk {

namespace {

// The GL context starts with the first view's device, which reports a process that cannot
// draw; the engine then runs without drawing. A process without views never starts it.
bool StartRenderer()
{
    CreateD3drmObject();
    return D3drmProcessObject() != nullptr;
}

void EndRenderer()
{
    D3drmSetProcessObject(nullptr);
}

// Image files larger than this are not read.
constexpr std::streamoff kMaxImageFileBytes = 64 << 20;

ContentType SniffImage(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG"))
        return ContentType::Png;
    if (bytes.starts_with("\xFF\xD8"))
        return ContentType::Jpeg;
    if (bytes.starts_with("GIF8"))
        return ContentType::Gif;
    if (bytes.starts_with("BM"))
        return ContentType::Bmp;
    if (bytes.starts_with("P3") || bytes.starts_with("P6"))
        return ContentType::Ppm;
    return ContentType::None;
}

// The picture of a local file: URL, decoded on the calling thread; null for any other URL or a
// file that is not a picture. Textures come this way until the decode component serves them.
ImagePtr DecodeLocalImage(const std::string& url)
{
    RefPtr<Url> parsed(new Url(url.c_str(), nullptr));
    const char* path = parsed->GetScheme() == UrlScheme::File ? parsed->GetLocalPath() : nullptr;
    std::ifstream file(path ? path : "", std::ios::binary | std::ios::ate);
    if (!path || !file || file.tellg() > kMaxImageFileBytes)
        return nullptr;
    file.seekg(0);
    const std::string bytes(std::istreambuf_iterator<char>(file), {});
    std::unique_ptr<ImageDecoder> decoder = ImageDecoder::Create(SniffImage(bytes));
    if (!decoder)
        return nullptr;
    MemoryByteSource source(bytes);
    ByteReader reader(source);
    return decoder->Decode(reader, nullptr);
}

// Texture requests, answered at the view's next scene update on the browser thread.
class LocalImageSource final : public ImageSource {
public:
    void RequestImage(const std::string& url, TextureDecodeCookie* cookie) override
    {
        m_requests.push_back({ url, RefPtr<TextureDecodeCookie>(cookie) });
    }
    ImagePtr LoadImageNow(const std::string& url) override { return DecodeLocalImage(url); }

    // Answers every request, including those made while answering; false when there was none.
    bool DeliverAll()
    {
        bool delivered = false;
        while (!m_requests.empty()) {
            Request request = std::move(m_requests.front());
            m_requests.erase(m_requests.begin());
            request.cookie->Deliver(DecodeLocalImage(request.url), false);
            delivered = true;
        }
        return delivered;
    }

private:
    struct Request {
        std::string url;
        RefPtr<TextureDecodeCookie> cookie;
    };
    std::vector<Request> m_requests;
};

// What the navigation tells the user interface, posted to the UI side for the browser.
class NavigationNotices final : public NavigationUi {
public:
    void SetBrowserKey(BrowserKey browserKey) { m_browserKey = browserKey; }

    void NavigationTypesChanged(
        int32_t walk, int32_t fly, int32_t examine, int32_t none, int32_t any) override
    {
        Post([&](UIComponent& ui) {
            ui.PostNavigationTypesChanged(m_browserKey, walk, fly, examine, none, any);
        });
    }
    void HeadlightEnabledChanged(bool enabled) override
    {
        Post([&](UIComponent& ui) { ui.PostHeadlightEnabledChanged(m_browserKey, enabled); });
    }
    void AnchorHoverChanged(bool over) override
    {
        Post([&](UIComponent& ui) { ui.PostAnchorHoverChanged(m_browserKey, over); });
    }
    void SensorHoverChanged(bool over) override
    {
        Post([&](UIComponent& ui) { ui.PostSensorHoverChanged(m_browserKey, over); });
    }
    void CursorChanged() override
    {
        Post([&](UIComponent& ui) { ui.PostCursorChanged(m_browserKey); });
    }
    void NavigationModeChanged(int32_t mode) override
    {
        Post([&](UIComponent& ui) { ui.PostNavigationModeChanged(m_browserKey, mode); });
    }
    void InvalidateControl() override
    {
        Post([&](UIComponent& ui) { ui.PostInvalidateControl(m_browserKey); });
    }

private:
    // Nothing before the view belongs to a browser.
    void Post(const std::function<void(UIComponent&)>& post) const
    {
        if (m_browserKey)
            UIComponent::PostIfRunning(post);
    }

    BrowserKey m_browserKey = nullptr;
};

// The view of one browser with the render-scene context it owns. Until view windows present
// frames, every view draws into a window-less device of the window's size.
class BrowserRenderView final : public NavigationView {
public:
    BrowserRenderView(int32_t width, int32_t height, const RenderSettings* settings)
        : NavigationView(nullptr, width, height, settings)
    {
        m_context.SetImageSource(&m_images);
        SetSceneContext(&m_context);
        ResetScene();
    }

    // The view joins its browser: the navigation tells the browser's UI side, runs on the
    // world's clock and binds the world's first viewpoint again on restore.
    void SetWorldState(WorldState* worldState) override
    {
        NavigationView::SetWorldState(worldState);
        const BrowserKey browserKey = worldState ? worldState->GetBrowserKey() : nullptr;
        m_notices.SetBrowserKey(browserKey);
        // A browser's textures come through the engine's loaders, from any URL they serve.
        m_decodedImages.SetBrowserKey(browserKey);
        if (browserKey)
            m_context.SetImageSource(&m_decodedImages);
        else
            m_context.SetImageSource(&m_images);
        SetUi(worldState ? &m_notices : nullptr);
        SetSceneClock(
            [this] { return m_worldState ? m_worldState->GetEventManager().GetNow() : 0.0; });
        SetFirstViewpointRebinder(
            [this] { return m_worldState && m_worldState->RebindFirstViewpoint(); });
    }
    ~BrowserRenderView() override
    {
        SetUi(nullptr);
        ReleaseWorld();
        m_context.Clear();
    }

    void UpdateSceneContext() override
    {
        // Arrived textures reach their users at once and are drawn in the next pass.
        if (m_images.DeliverAll()) {
            if (m_worldState)
                m_worldState->GetEventManager().ProcessUpdates();
            m_imagesArrived = true;
        }
        NavigationView::UpdateSceneContext();
    }
    bool NeedsRedraw() override
    {
        return NavigationView::NeedsRedraw() || std::exchange(m_imagesArrived, false);
    }

private:
    NavigationNotices m_notices;
    RenderSceneContext m_context;
    LocalImageSource m_images;
    DecodedImageSource m_decodedImages;
    bool m_imagesArrived = false;
};

std::unique_ptr<BrowserView> CreateView(WindowHandle window, int32_t width, int32_t height,
    std::shared_ptr<const RenderSettings> settings)
{
    return std::make_unique<BrowserRenderView>(width, height, settings.get());
}

} // namespace

void InstallRender(EngineAssembly& engine)
{
    RuntimeHooks::Renderer renderer;
    renderer.start = &StartRenderer;
    renderer.end = &EndRenderer;
    renderer.createView = &CreateView;
    engine.runtime->SetRenderer(renderer);
}

} // namespace orbisk
