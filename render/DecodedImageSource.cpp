#include "render/DecodedImageSource.h"

#include "runtime/BrowserContext.h"
#include "runtime/LoadMessages.h"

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
    void OnDecodeResult(ImageResult& result) override
    {
        // Every record of the decode component is an image record of its own allocation.
        ImagePtr image(result.GetFree() ? result.TakeImage() : nullptr);
        m_cookie->Deliver(std::move(image), result.IsPartial());
    }

private:
    RefPtr<TextureDecodeCookie> m_cookie;
};

} // namespace

void DecodedImageSource::RequestImage(const std::string& url, TextureDecodeCookie* cookie)
{
    BrowserContext* browser = BrowserContext::Current();
    RefPtr<ImageLoadTag> tag = browser ? browser->MakeMediaTag<ImageLoadTag>(cookie) : nullptr;
    if (tag)
        tag->SetWants(cookie->GetWant(), browser->GetWorldLoadWant());
    if (!browser || !browser->RequestMedia(DecodeUsage::Image, url, tag.Get()))
        cookie->Deliver(nullptr, false);
}

} // namespace orbisk
