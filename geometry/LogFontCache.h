#pragma once

#include "platform/fonts/LogFont.h"

#include <array>
#include <functional>
#include <list>
#include <memory>

namespace orbisk {

class Font;

// Fonts of one description at many pixel heights, shared by every billboard text of the
// process. Heights up to 24 pixels are kept exactly; larger ones go to the nearest multiple of
// 8, at most 256, so nearby sizes share a font; each description keeps its 16 most recently used
// heights. Created by the first Acquire, deleted with its fonts by the last Release. Browser
// thread only.
class LogFontCache {
public:
    static constexpr size_t kMaxHeights = 16;
    static constexpr int kSlotCount = 53;

    using Factory = std::function<std::unique_ptr<Font>(const LogFont&)>;

    static LogFontCache* Acquire();
    static void Release();

    // Fonts are made by Font::Create unless another factory is given.
    explicit LogFontCache(Factory factory = nullptr);
    ~LogFontCache();
    LogFontCache(const LogFontCache&) = delete;
    LogFontCache& operator=(const LogFontCache&) = delete;

    // A font of the description (its height ignored) at the height's cell height; null when
    // none can be made. Valid until evicted.
    Font* GetFont(const LogFont& description, int height);

    static int HeightSlot(int height);
    static int QuantizedHeight(int height);

    size_t GetDescriptionCount() const { return m_entries.size(); }

private:
    struct SizedFont {
        int height;
        int slot;
        std::unique_ptr<Font> font;
    };
    struct Entry {
        LogFont description;
        std::list<SizedFont> fonts;
        std::array<std::list<SizedFont>::iterator, kSlotCount> slots;
        std::array<bool, kSlotCount> filled {};
    };

    Factory m_factory;
    std::list<Entry> m_entries;
};

} // namespace orbisk
