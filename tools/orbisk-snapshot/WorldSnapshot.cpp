#include "tools/orbisk-snapshot/WorldSnapshot.h"

#include "core/EventManager.h"
#include "core/ProtoInstance.h"
#include "core/SceneContext.h"
#include "core/Url.h"
#include "loading/ByteReader.h"
#include "loading/ImageDecoder.h"
#include "nodes/BindingContext.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmDevice.h"
#include "render/D3drm.h"
#include "render/DeviceObject.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"
#include "render/TextureResource.h"
#include "tools/orbisk-dump/WorldLoader.h"

#include <png.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

namespace orbisk {

namespace {

// The longest the snapshot waits for what the world loads at start.
constexpr std::chrono::seconds kLoadTimeLimit { 30 };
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

std::optional<std::string> ReadLocalFile(const std::string& url)
{
    Url parsed(url.c_str(), nullptr);
    const char* path = parsed.GetScheme() == UrlScheme::File ? parsed.GetLocalPath() : nullptr;
    std::ifstream file(path ? path : "", std::ios::binary | std::ios::ate);
    if (!file || file.tellg() > kMaxImageFileBytes)
        return std::nullopt;
    file.seekg(0);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

ImagePtr DecodeImageFile(const std::string& url)
{
    std::optional<std::string> bytes = ReadLocalFile(url);
    if (!bytes)
        return nullptr;
    std::unique_ptr<ImageDecoder> decoder = ImageDecoder::Create(SniffImage(*bytes));
    if (!decoder)
        return nullptr;
    MemoryByteSource source(*bytes);
    ByteReader reader(source);
    return decoder->Decode(reader, nullptr);
}

// Texture images from local files, answered when the snapshot delivers them.
class FileImageSource final : public ImageSource {
public:
    void RequestImage(const std::string& url, TextureDecodeCookie* cookie) override
    {
        m_requests.push_back({ url, RefPtr<TextureDecodeCookie>(cookie) });
    }
    ImagePtr LoadImageNow(const std::string& url) override { return DecodeImageFile(url); }

    // Answers every request, including those made while answering; false when there was none.
    bool DeliverAll()
    {
        bool delivered = false;
        while (!m_requests.empty()) {
            Request request = std::move(m_requests.front());
            m_requests.erase(m_requests.begin());
            request.cookie->Deliver(DecodeImageFile(request.url), false);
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

// The browser's scene context as the runtime gives it: the world's clock and base URL, and
// frames from the view.
class SnapshotSceneContext final : public SceneContext {
public:
    SnapshotSceneContext(RenderView* view, EventManager* events)
        : SceneContext(nullptr, events, nullptr)
        , m_view(view)
    {
    }
    std::unique_ptr<RenderObject> CreateFrameObject(Node& node, RenderObject* parent) override
    {
        return m_view->CreateFrameObject(node, parent);
    }

private:
    RenderView* m_view;
};

} // namespace

struct WorldSnapshot::State {
    bool canDraw = false;
    int32_t width;
    int32_t height;
    RenderSettings settings;
    RenderSceneContext renderContext;
    FileImageSource images;
    std::unique_ptr<RenderView> view;
    EventManager events;
    std::unique_ptr<SnapshotSceneContext> sceneContext;
    std::unique_ptr<BindingContext> bindings;
    WorldLoader loader;
    RefPtr<ProtoInstance> scene;
};

WorldSnapshot::WorldSnapshot(int32_t width, int32_t height)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.width = width;
    s.height = height;
    RmContext* object = nullptr;
    if (Direct3DRMCreate(&object) != kRmOk || !object)
        return;
    s.canDraw = object->HasGl();
    if (!s.canDraw)
        std::fprintf(stderr, "No drawing context: %s\n", object->GetGlError().c_str());
    D3drmSetProcessObject(object);
    D3drmObjectRelease(object);
    if (!s.canDraw)
        return;
    RenderSceneContext::Selection selection(&s.renderContext);
    s.renderContext.SetImageSource(&s.images);
    s.view = std::make_unique<RenderView>(nullptr, width, height, &s.settings);
    s.view->SetSceneContext(&s.renderContext);
    s.view->ResetScene();
    s.view->SetWorldReady(true);
    s.sceneContext = std::make_unique<SnapshotSceneContext>(s.view.get(), &s.events);
    s.bindings = std::make_unique<BindingContext>(s.view.get());
}

WorldSnapshot::~WorldSnapshot()
{
    State& s = *m_state;
    if (s.view) {
        RenderSceneContext::Selection render(&s.renderContext);
        SceneContext::Selection scene(s.sceneContext.get());
        BindingContext::Selection bindings(s.bindings.get());
        s.view->SetWorld(nullptr);
        s.scene = nullptr;
        s.view.reset();
        s.renderContext.Clear();
    }
    D3drmSetProcessObject(nullptr);
}

bool WorldSnapshot::CanDraw() const
{
    return m_state->canDraw;
}

bool WorldSnapshot::Show(std::string_view pathOrUrl)
{
    State& s = *m_state;
    RenderSceneContext::Selection render(&s.renderContext);
    SceneContext::Selection scene(s.sceneContext.get());
    BindingContext::Selection bindings(s.bindings.get());
    s.scene = s.loader.Load(pathOrUrl);
    if (!s.scene || s.scene->GetBodyNodeCount() != 1)
        return false;
    if (!s.view)
        return true;
    Node* root = s.scene->GetBodyNode(0);
    if (root)
        s.sceneContext->SetBaseUrl(root->GetSourceUrl());
    s.view->SetWorld(root);
    // What the world loads at start arrives, each arrival applied as after a cascade.
    auto deadline = std::chrono::steady_clock::now() + kLoadTimeLimit;
    do {
        s.events.ProcessPendingNodes();
        s.events.ProcessUpdates();
    } while (s.images.DeliverAll() && std::chrono::steady_clock::now() < deadline);
    s.events.ProcessUpdates();
    return true;
}

std::vector<uint8_t> WorldSnapshot::Render()
{
    State& s = *m_state;
    std::vector<uint8_t> pixels;
    if (!s.view)
        return pixels;
    RenderSceneContext::Selection render(&s.renderContext);
    SceneContext::Selection scene(s.sceneContext.get());
    s.renderContext.UpdateFrame();
    s.view->UpdateCamera();
    s.view->Render();
    RmDevice* device = s.view->GetDevice() ? s.view->GetDevice()->GetDevice() : nullptr;
    if (!device || device->ReadPixels(pixels) != kRmOk)
        pixels.clear();
    return pixels;
}

bool WriteRgbaPng(
    const std::string& path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < height; ++y)
            png_write_row(png, rgba.data() + size_t(y) * size_t(width) * 4);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return std::fclose(file) == 0 && written;
}

} // namespace orbisk
