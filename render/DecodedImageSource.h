#pragma once

#include "core/ErrorReporter.h"
#include "render/TextureResource.h"

namespace orbisk {

// A browser's texture images from URLs through the engine's decode component: each request is an
// image decode whose partial and final results the browser component hands back on the browser
// thread (while the browser still shows the world that asked) to the texture that asked. Browser
// thread.
class DecodedImageSource final : public ImageSource {
public:
    explicit DecodedImageSource(BrowserKey browserKey = nullptr)
        : m_browserKey(browserKey)
    {
    }
    void SetBrowserKey(BrowserKey browserKey) { m_browserKey = browserKey; }

    void RequestImage(const std::string& url, TextureDecodeCookie* cookie) override;
    ImagePtr LoadImageNow(const std::string& url) override;

private:
    BrowserKey m_browserKey = nullptr;
};

} // namespace orbisk
