/*
 * Answers font requests from a list ordered by last use: a hit moves to the front, and a miss
 * calls the factory, first dropping the last entry if the list is full.
 */
#include "geometry/FontCache.h"

#include "platform/fonts/Font.h"

namespace orbisk {

FontCache::FontCache(Factory factory)
    : m_factory(factory ? std::move(factory) : Factory(&CreateFontForKey))
{
}

FontCache::~FontCache() = default;

Font* FontCache::GetFont(int32_t charset, std::string_view face, int32_t family, int32_t style,
    int32_t size, bool outline)
{
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        const FontKey& key = entry->key;
        if (key.charset == charset && key.family == family && key.style == style && key.size == size
            && key.outline == outline && key.face == face) {
            // Splicing relinks the node without moving its contents, so the entry and its font
            // stay where they are.
            m_entries.splice(m_entries.begin(), m_entries, entry);
            return m_entries.front().font.get();
        }
    }
    if (m_entries.size() >= kMaxFonts)
        m_entries.pop_back();
    FontKey key { charset, std::string(face), family, style, size, outline };
    std::unique_ptr<Font> font = m_factory(key);
    // The key is moved only now, because the factory had to read it first.
    m_entries.push_front({ std::move(key), std::move(font) });
    return m_entries.front().font.get();
}

Font* FontCache::GetFontForKey(const FontKey& key)
{
    return GetFont(key.charset, key.face, key.family, key.style, key.size, key.outline);
}

} // namespace orbisk
