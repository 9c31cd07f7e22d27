/*
 * Exercises two font caches with stub fonts that log when they are made and deleted, so that hits,
 * misses and evictions can be counted. FontCache is looked up by a whole key, LogFontCache by a
 * description and a pixel height rounded to a slot. Each cache gets its fonts from the factory
 * passed to it and hands out plain pointers. The last test takes the shared LogFontCache instead,
 * which is counted by Acquire and Release and gives real fonts.
 */
#include "geometry/FontCache.h"

#include "geometry/LogFontCache.h"
#include "tests/geometry/StubFont.h"

#include <gtest/gtest.h>

namespace orbisk {

TEST(FontCacheTest, KeepsTheTenMostRecentlyUsedFonts)
{
    // Declared before the cache so that it outlives it: locals are destroyed in reverse order, and
    // the cached fonts hold a pointer to the log.
    StubFont::Log log;
    FontCache cache([&log](const FontKey& key) {
        return std::make_unique<StubFont>(10, 8, 5, std::to_string(key.size), &log);
    });
    Font* first = cache.GetFont(1, "", kFamilySerif, kStylePlain, 1, false);
    EXPECT_EQ(cache.GetFont(1, "", kFamilySerif, kStylePlain, 1, false), first);
    // Every field of the key counts.
    EXPECT_NE(cache.GetFont(1, "", kFamilySerif, kStylePlain, 1, true), first);
    EXPECT_NE(cache.GetFont(1, "", kFamilySerif, kStyleBold, 1, false), first);
    EXPECT_NE(cache.GetFont(1, "Arial", kFamilySerif, kStylePlain, 1, false), first);
    EXPECT_EQ(cache.GetCount(), 4u);

    // Sizes 2 to 7 add six fonts to the four of size 1, which fills the cache to ten without an
    // eviction.
    for (int size = 2; size <= 7; ++size)
        cache.GetFont(1, "", kFamilySerif, kStylePlain, size, false);
    EXPECT_EQ(cache.GetCount(), 10u);
    EXPECT_TRUE(log.deleted.empty());
    // Using the first font again makes the outline font (the second made) the oldest.
    EXPECT_EQ(cache.GetFont(1, "", kFamilySerif, kStylePlain, 1, false), first);
    cache.GetFont(1, "", kFamilySerif, kStylePlain, 8, false);
    EXPECT_EQ(cache.GetCount(), 10u);
    ASSERT_EQ(log.deleted.size(), 1u);
    // The stub is named by size alone, so "1" could be one of four fonts. The lookup of the first
    // font below shows that it was not that one.
    EXPECT_EQ(log.deleted[0], "1");
    EXPECT_EQ(log.made.size(), 11u);
    EXPECT_EQ(cache.GetFont(1, "", kFamilySerif, kStylePlain, 1, false), first);
}

TEST(FontCacheTest, AFontThatCannotBeMadeIsKeptAsNone)
{
    int calls = 0;
    FontCache cache([&calls](const FontKey&) {
        ++calls;
        return std::unique_ptr<Font>();
    });
    // The null result is stored like a font, so the second call finds it and the factory is not
    // asked again.
    EXPECT_EQ(cache.GetFont(1, "", 0, 0, 12, false), nullptr);
    EXPECT_EQ(cache.GetFont(1, "", 0, 0, 12, false), nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(FontCacheTest, HeightSlotsShareFontsAboveTwentyFourPixels)
{
    // Heights 1 to 24 have a slot each, height - 1. Above that the height goes to the nearest
    // multiple of 8, halves upwards: 27 gives 24, 28 gives 32. The slot is then 23 + (quantized -
    // 24) / 8, so 256 gives 23 + 29 = 52. Heights outside 1 to 256 are clamped.
    struct Case {
        int height;
        int slot;
        int quantized;
    };
    for (const Case& c : {
             Case { -5, 0, 1 },
             { 1, 0, 1 },
             { 2, 1, 2 },
             { 24, 23, 24 },
             { 25, 23, 24 },
             { 27, 23, 24 },
             { 28, 24, 32 },
             { 35, 24, 32 },
             { 36, 25, 40 },
             { 255, 52, 256 },
             { 256, 52, 256 },
             { 300, 52, 256 },
         }) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(LogFontCache::HeightSlot(c.height), c.slot);
        EXPECT_EQ(LogFontCache::QuantizedHeight(c.height), c.quantized);
    }
}

TEST(FontCacheTest, LogFontCacheKeepsSixteenHeightsPerDescription)
{
    StubFont::Log log;
    LogFontCache cache([&log](const LogFont& font) {
        // The factory receives the quantized height in font.height, not the 720 of the
        // description, so the logged name tells which slot a font was made for.
        return std::make_unique<StubFont>(
            font.height, font.height, 5, font.faceName + "@" + std::to_string(font.height), &log);
    });
    LogFont arial;
    arial.height = 720;
    arial.weight = kFontWeightNormal;
    arial.charset = kDefaultCharset;
    arial.faceName = "Arial";

    Font* font24 = cache.GetFont(arial, 25);
    EXPECT_EQ(font24->GetHeight(), 24);
    EXPECT_EQ(cache.GetFont(arial, 26), font24);
    EXPECT_EQ(cache.GetFont(arial, 27), font24);
    EXPECT_EQ(cache.GetFont(arial, 24), font24);
    EXPECT_EQ(cache.GetFont(arial, 300)->GetHeight(), 256);
    // Another description (the height itself does not count) has fonts of its own.
    LogFont bold = arial;
    bold.weight = kFontWeightBold;
    EXPECT_NE(cache.GetFont(bold, 25), font24);
    arial.height = 10;
    EXPECT_EQ(cache.GetFont(arial, 25), font24);
    EXPECT_EQ(cache.GetDescriptionCount(), 2u);

    // Fourteen more heights fill the sixteen; the seventeenth evicts the least recently used,
    // the 256-pixel font, since the 24-pixel one is used again first.
    for (int height = 2; height <= 15; ++height)
        cache.GetFont(arial, height);
    // Seventeen fonts exist by now, sixteen for arial and one for bold. None is deleted, because
    // the limit holds for each description separately.
    EXPECT_TRUE(log.deleted.empty());
    EXPECT_EQ(cache.GetFont(arial, 26), font24);
    cache.GetFont(arial, 16);
    ASSERT_EQ(log.deleted.size(), 1u);
    EXPECT_EQ(log.deleted[0], "Arial@256");
    const size_t made = log.made.size();
    EXPECT_EQ(cache.GetFont(arial, 300)->GetHeight(), 256);
    EXPECT_EQ(log.made.size(), made + 1);
}

TEST(FontCacheTest, TheSharedLogFontCacheLivesWhileItHasUsers)
{
    LogFontCache* first = LogFontCache::Acquire();
    LogFontCache* second = LogFontCache::Acquire();
    EXPECT_EQ(first, second);
    LogFont arial;
    arial.faceName = "Arial";
    arial.weight = kFontWeightNormal;
    // The font is a plain pointer into the cache, so it is read before the users are released.
    Font* font = first->GetFont(arial, 20);
    ASSERT_TRUE(font);
    // Needs Liberation Sans installed, which is what a request for Arial resolves to here.
    EXPECT_EQ(font->GetFamilyName(), "Liberation Sans");
    EXPECT_NEAR(font->GetHeight(), 20, 1);
    LogFontCache::Release();
    LogFontCache::Release();
    // Releasing more often than acquired does nothing.
    LogFontCache::Release();
}

} // namespace orbisk
