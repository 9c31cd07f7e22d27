/*
 * Hands out fonts by description and pixel height, making them on first request. A height maps to
 * a slot and to a quantized height; the slot finds a font already made, and the list order records
 * recent use. HeightSlot and QuantizedHeight must change together, since heights sharing a slot
 * share one font.
 */
#include "geometry/LogFontCache.h"

#include "platform/fonts/Font.h"

namespace orbisk {

namespace {

LogFontCache* g_instance = nullptr;
int g_users = 0;

bool SameExceptHeight(const LogFont& a, const LogFont& b)
{
    LogFont other = b;
    other.height = a.height;
    return a == other;
}

} // namespace

LogFontCache* LogFontCache::Acquire()
{
    if (!g_instance)
        g_instance = new LogFontCache;
    ++g_users;
    return g_instance;
}

void LogFontCache::Release()
{
    // A Release without a matching Acquire is ignored.
    if (g_users <= 0 || --g_users > 0)
        return;
    delete g_instance;
    g_instance = nullptr;
}

LogFontCache::LogFontCache(Factory factory)
    : m_factory(factory ? std::move(factory) : Factory(&Font::Create))
{
}

LogFontCache::~LogFontCache() = default;

int LogFontCache::HeightSlot(int height)
{
    if (height <= 1)
        return 0;
    if (height <= 24)
        return height - 1;
    // Heights 25 to 27 give slot 23, the slot of 24, and are quantized to 24; 28 gives slot 24 and
    // height 32.
    if (height <= 255)
        return (height - 20) / 8 + 23;
    return 52;
}

int LogFontCache::QuantizedHeight(int height)
{
    if (height <= 1)
        return 1;
    if (height <= 24)
        return height;
    if (height <= 255)
        return (height + 4) / 8 * 8;
    return 256;
}

Font* LogFontCache::GetFont(const LogFont& description, int height)
{
    Entry* entry = nullptr;
    for (Entry& candidate : m_entries) {
        if (SameExceptHeight(candidate.description, description)) {
            entry = &candidate;
            break;
        }
    }
    if (!entry) {
        m_entries.push_back({ description, {}, {}, {} });
        entry = &m_entries.back();
    }
    const int slot = HeightSlot(height);
    if (entry->filled[slot]) {
        // Splicing moves the font to the front without invalidating the stored iterator.
        entry->fonts.splice(entry->fonts.begin(), entry->fonts, entry->slots[slot]);
        return entry->fonts.front().font.get();
    }
    if (entry->fonts.size() >= kMaxHeights) {
        // The slot must be cleared before the pop, or it would keep an iterator to a removed font.
        entry->filled[entry->fonts.back().slot] = false;
        entry->fonts.pop_back();
    }
    LogFont sized = entry->description;
    sized.height = QuantizedHeight(height);
    // A null from the factory is stored too, so a failed font is not tried again until evicted.
    entry->fonts.push_front({ height, slot, m_factory(sized) });
    entry->slots[slot] = entry->fonts.begin();
    entry->filled[slot] = true;
    return entry->fonts.front().font.get();
}

} // namespace orbisk
