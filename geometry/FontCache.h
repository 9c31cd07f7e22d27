#pragma once

#include "geometry/FontSelection.h"

#include <functional>
#include <list>
#include <memory>
#include <string_view>

namespace orbisk {

class Font;

// The fonts of one browser's text, most recently used first; at most kMaxFonts. A font handed
// out stays valid until its entry is evicted: callers use it within the call that got it.
// Owned by the browser's render-scene context; browser thread only.
class FontCache {
public:
    static constexpr size_t kMaxFonts = 10;

    using Factory = std::function<std::unique_ptr<Font>(const FontKey&)>;

    // Fonts are made by CreateFontForKey unless another factory is given.
    explicit FontCache(Factory factory = nullptr);
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // Null when the font cannot be made; that answer is kept like a font.
    Font* GetFont(int32_t charset, std::string_view face, int32_t family, int32_t style,
        int32_t size, bool outline);
    Font* GetFontForKey(const FontKey& key);

    size_t GetCount() const { return m_entries.size(); }

private:
    struct Entry {
        FontKey key;
        std::unique_ptr<Font> font;
    };

    Factory m_factory;
    std::list<Entry> m_entries;
};

} // namespace orbisk
