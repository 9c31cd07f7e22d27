#pragma once

#include "geometry/TextLayout.h"

namespace orbisk {

class FontCache;

// The font cache of the browser being worked on: one per render-scene context, kept beside it
// (the context sits below the text code and cannot hold it). With no context selected, one
// cache of the thread's own. Browser thread.
FontCache& CurrentFontCache();

// Text fonts from the current browser's font cache.
class BrowserTextFonts final : public TextFontSource {
public:
    Font* GetFont(int32_t charset, std::string_view face, int32_t family, int32_t style,
        int32_t pointSize, bool outline) override;
};

} // namespace orbisk
