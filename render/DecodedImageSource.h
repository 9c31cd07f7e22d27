#pragma once

#include "render/TextureResource.h"

namespace orbisk {

// The texture images of the browser selected on the calling thread, from URLs through its
// context: each request is an image decode whose partial and final results the browser component
// hands back on the browser thread (while the browser still shows the world that asked) to the
// texture that asked. Without an engine behind the browser every request fails. Browser thread.
class DecodedImageSource final : public ImageSource {
public:
    void RequestImage(const std::string& url, TextureDecodeCookie* cookie) override;
};

} // namespace orbisk
