/*
 * Exercises a ring of int pointers through its three ways of growing, by factor, by step and not
 * at all, and through its use as a stack. The tests fill a ring with addresses taken from a static
 * array, so an item's identity shows its position, and then empty it to compare the order.
 * Capacity is read around the push that should trigger growth, since a growing ring enlarges while
 * one slot is still free.
 */
#include "core/RingBuffer.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace orbisk {
namespace {

using Ring = RingBuffer<int>;

// Loops on IsEmpty and not on a null from Pop, because a stored null is a legal item and Pop also
// answers null on an empty ring. The ring is left empty, with the oldest item first in the result.
std::vector<int*> Drain(Ring& ring)
{
    std::vector<int*> items;
    while (!ring.IsEmpty())
        items.push_back(ring.Pop());
    return items;
}

TEST(RingBufferTest, DoublingKeepsOneSlotFreeAndTheOrder)
{
    static int values[300];
    Ring ring(128, Ring::GrowMode::kFactor, 2.0);
    // 127 items in 128 slots leave one free, so the capacity must not have moved yet.
    for (int i = 0; i < 127; ++i)
        ASSERT_TRUE(ring.Push(&values[i]));
    EXPECT_EQ(ring.Capacity(), 128);
    // The 128th item would use up the last free slot, so the ring grows first: 128 * 2.0 = 256. By
    // the same rule the 256th item takes it to 512, which is enough for all 300.
    ASSERT_TRUE(ring.Push(&values[127]));
    EXPECT_EQ(ring.Capacity(), 256);
    for (int i = 128; i < 300; ++i)
        ASSERT_TRUE(ring.Push(&values[i]));
    EXPECT_EQ(ring.Capacity(), 512);

    std::vector<int*> items = Drain(ring);
    ASSERT_EQ(items.size(), 300u);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(items[i], &values[i]) << i;
}

TEST(RingBufferTest, GrowthUnwrapsAWrappedRing)
{
    static int values[200];
    Ring ring(8, Ring::GrowMode::kFactor, 2.0);
    // Move the read index to the middle, then fill across the end of the array.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(ring.Push(&values[0]));
        ring.Pop();
    }
    // With five pushes and pops done, the seven items run from slot 5 over the end of the array to
    // slot 3, and slot 4 is the free one.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(ring.Push(&values[i]));
    EXPECT_EQ(ring.Capacity(), 8);
    EXPECT_EQ(ring.Oldest(), &values[0]);
    EXPECT_EQ(ring.Newest(), &values[6]);
    // The eighth item forces growth while the content is split in two pieces. A plain copy of the
    // array would leave the pieces in the wrong places for 16 slots, which the drained order would
    // reveal.
    ASSERT_TRUE(ring.Push(&values[7]));
    EXPECT_EQ(ring.Capacity(), 16);
    for (int i = 8; i < 12; ++i)
        ASSERT_TRUE(ring.Push(&values[i]));

    std::vector<int*> items = Drain(ring);
    ASSERT_EQ(items.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(items[i], &values[i]) << i;
}

TEST(RingBufferTest, StepGrowthAddsTheStep)
{
    static int values[400];
    Ring ring(129, Ring::GrowMode::kStep, 128);
    std::vector<int32_t> capacities;
    // 129 slots take 128 items, so the 129th push grows to 257 and the 257th to 385, which holds
    // the rest.
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(ring.Push(&values[i]));
        if (capacities.empty() || capacities.back() != ring.Capacity())
            capacities.push_back(ring.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t> { 129, 257, 385 }));
    EXPECT_EQ(Drain(ring).front(), &values[0]);
}

TEST(RingBufferTest, FixedRingRefusesWhenFull)
{
    static int values[4];
    // A fixed ring takes as many items as it was asked for, three here, and a refused push leaves
    // count and content as they were.
    Ring ring(3, Ring::GrowMode::kFixed, 0);
    for (int& value : std::span(values, 3))
        ASSERT_TRUE(ring.Push(&value));
    EXPECT_FALSE(ring.Push(&values[3]));
    EXPECT_EQ(ring.Count(), 3);
    EXPECT_EQ(Drain(ring), (std::vector<int*> { &values[0], &values[1], &values[2] }));
}

TEST(RingBufferTest, DegenerateGrowthStillMakesRoom)
{
    static int values[10];
    struct Case {
        int32_t capacity;
        Ring::GrowMode mode;
        double growth;
    };
    // Plain arithmetic gives no larger capacity in these cases: 0 * 2.0 = 0, 1 * 1.0 = 1, 2 + 0 =
    // 2 and 2 * -3.0 = -6. The ring must still find room for ten items.
    for (const Case& c :
        { Case { 0, Ring::GrowMode::kFactor, 2.0 }, Case { 1, Ring::GrowMode::kFactor, 1.0 },
            Case { 2, Ring::GrowMode::kStep, 0 }, Case { 2, Ring::GrowMode::kFactor, -3.0 } }) {
        SCOPED_TRACE(c.capacity);
        Ring ring(c.capacity, c.mode, c.growth);
        for (int& value : values)
            ASSERT_TRUE(ring.Push(&value));
        EXPECT_EQ(Drain(ring).back(), &values[9]);
    }
}

TEST(RingBufferTest, StackUseAndNullingInPlace)
{
    static int values[5];
    Ring ring(4, Ring::GrowMode::kFactor, 2.0);
    for (int& value : values)
        ASSERT_TRUE(ring.Push(&value));
    EXPECT_EQ(ring.PopNewest(), &values[4]);
    EXPECT_EQ(ring.Newest(), &values[3]);

    // At counts from the oldest item and answers a reference, so an entry can be blanked without
    // shifting the others: four items still come out.
    ring.At(1) = nullptr;
    std::vector<int*> items = Drain(ring);
    EXPECT_EQ(items, (std::vector<int*> { &values[0], nullptr, &values[2], &values[3] }));
    EXPECT_EQ(ring.Pop(), nullptr);
    EXPECT_EQ(ring.PopNewest(), nullptr);
}

} // namespace
} // namespace orbisk
