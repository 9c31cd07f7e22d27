#include "render/DecodedImageSource.h"

#include "loading/DecodeComponent.h"
#include "runtime/BrowserComponent.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"

namespace orbisk {

namespace {

// The texture's cookie for the answers of one image request.
class ImageLoadTag final : public MwLoadTag {
    ORBISK_TYPE(ImageLoadTag, MwLoadTag)

    ImageLoadTag(BrowserKey browserKey, int32_t serial, TextureDecodeCookie* cookie)
        : MwLoadTag(browserKey, serial)
        , m_cookie(cookie)
    {
    }
    void OnDecodeResult(MwDecodeResult& result) override
    {
        // Every record of the decode component is an image record of its own allocation.
        ImagePtr image(result.GetFree() ? result.TakeImage() : nullptr);
        m_cookie->Deliver(std::move(image), result.IsPartial());
    }

private:
    RefPtr<TextureDecodeCookie> m_cookie;
};

ImagePtr TakeImage(MwMessage* answer)
{
    auto* result = As<MwDecodeResult>(answer);
    return ImagePtr(result && result->GetFree() ? result->TakeImage() : nullptr);
}

} // namespace

void DecodedImageSource::RequestImage(const std::string& url, TextureDecodeCookie* cookie)
{
    MwSystem* system = MwSystem::Instance();
    if (!system) {
        cookie->Deliver(nullptr, false);
        return;
    }
    auto* browser = system->GetBrowserComponent();
    RefPtr<ImageLoadTag> tag(
        new ImageLoadTag(m_browserKey, browser->GetInstanceSerial(m_browserKey), cookie));
    static_cast<DecodeComponent*>(system->GetDecodeComponent())
        ->PostDecodeRequest(m_browserKey, url, DecodeUsage::Image, browser, tag.Get());
}

ImagePtr DecodedImageSource::LoadImageNow(const std::string& url)
{
    MwSystem* system = MwSystem::Instance();
    if (!system)
        return nullptr;
    RefPtr<MwMessage> answer = static_cast<DecodeComponent*>(system->GetDecodeComponent())
                                   ->DecodeRequestSync(m_browserKey, url, DecodeUsage::Image,
                                       system->GetBrowserComponent(), nullptr);
    return TakeImage(answer.Get());
}

} // namespace orbisk
