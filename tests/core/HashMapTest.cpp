/*
 * Pins the hash maps keyed by C strings and by pointers: the string hash, lookup, equal keys, and
 * the growth of the bucket array. Growth is judged by the final bucket count and then by looking
 * entries up again, so a rehash that loses entries fails even if it reaches the right size.
 */
#include "core/HashMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbisk {
namespace {

TEST(HashMapTest, StringHashFollowsTheEngineRule)
{
    EXPECT_EQ(StringHash(""), 0u);
    EXPECT_EQ(StringHash(nullptr), 0u);
    EXPECT_EQ(StringHash("A"), 0x41u << 1);
    // Each byte is XORed in and the result shifted left by one: A gives 0x82, XOR 0x42 gives 0xC0,
    // and the shift gives 0x180.
    EXPECT_EQ(StringHash("AB"), ((((0x41u << 1) ^ 0x42u)) << 1));
    // Bytes above 0x7F count as negative, so they set the high bits.
    EXPECT_EQ(StringHash("\xff"), 0xFFFFFFFEu);
    EXPECT_NE(StringHash("Box"), StringHash("box"));
}

TEST(HashMapTest, FindsInsertedKeysAndNullForAbsentOnes)
{
    StringHashMap<int*> map(128);
    int box = 0, cone = 0;
    std::string key1 = "Box", key2 = "Cone";
    map.Insert(key1.c_str(), &box);
    map.Insert(key2.c_str(), &cone);
    // The probe has the same characters at another address, so a map that compared pointers
    // instead of text would miss it.
    std::string probe = "Box";
    EXPECT_EQ(map.Find(probe.c_str()), &box);
    EXPECT_EQ(map.Find("Cone"), &cone);
    EXPECT_EQ(map.Find("box"), nullptr);
    EXPECT_EQ(map.Find(""), nullptr);
    EXPECT_EQ(map.Count(), 2);
}

TEST(HashMapTest, NewestEqualKeyWinsAndRemovalUncoversTheOlder)
{
    // Insert does not replace an equal key, it covers it. Both entries count, and each Remove
    // takes off the newest one.
    StringHashMap<int> map(4);
    map.Insert("name", 1);
    map.Insert("name", 2);
    EXPECT_EQ(map.Find("name"), 2);
    EXPECT_TRUE(map.Remove("name"));
    EXPECT_EQ(map.Find("name"), 1);
    EXPECT_TRUE(map.Remove("name"));
    EXPECT_FALSE(map.Remove("name"));
    EXPECT_EQ(map.Count(), 0);
}

TEST(HashMapTest, GrowsByItsRuleAndKeepsEveryEntry)
{
    using Map = PointerHashMap<int, int>;
    // Both growing modes take two steps for the 20 entries: 4 + 4 + 4 = 12 and 4 * 2 * 2 = 16.
    struct Case {
        Map::GrowMode mode;
        double growth;
        int32_t expectedBuckets;
    };
    for (const Case& c : { Case { Map::GrowMode::kNone, 0, 4 }, Case { Map::GrowMode::kAdd, 4, 12 },
             Case { Map::GrowMode::kMultiply, 2.0, 16 } }) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The addresses serve as the keys; the contents of the array are not used.
        static int objects[20];
        Map map(4, 1, c.mode, c.growth);
        for (int i = 0; i < 20; ++i)
            map.Insert(&objects[i], i);
        EXPECT_EQ(map.BucketCount(), c.expectedBuckets);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(map.Find(&objects[i]), i);
        int visited = 0;
        map.ForEach([&](const Map::Entry&) { ++visited; });
        EXPECT_EQ(visited, 20);
    }
}

TEST(HashMapTest, DegenerateSettingsStaySafe)
{
    static int objects[50];
    // No buckets asked for, and growth rules that would shrink or overflow.
    PointerHashMap<int, int> empty(0);
    // Half of 8 buckets would be 4, so this map has to keep its 8. The factor of the next map does
    // not fit a bucket count at all and is held to at most twice the 50 entries.
    PointerHashMap<int, int> shrinking(8, 1, PointerHashMap<int, int>::GrowMode::kMultiply, 0.5);
    PointerHashMap<int, int> huge(8, 1, PointerHashMap<int, int>::GrowMode::kMultiply, 1e30);
    for (auto* map : { &empty, &shrinking, &huge })
        for (int i = 0; i < 50; ++i)
            map->Insert(&objects[i], i);
    EXPECT_EQ(empty.Find(&objects[49]), 49);
    EXPECT_EQ(shrinking.BucketCount(), 8);
    EXPECT_EQ(shrinking.Find(&objects[7]), 7);
    EXPECT_LE(huge.BucketCount(), 2 * 50);
    EXPECT_EQ(huge.Find(&objects[30]), 30);
}

} // namespace
} // namespace orbisk
