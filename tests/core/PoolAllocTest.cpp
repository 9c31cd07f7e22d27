/*
 * Tests the pool allocator by watching slot addresses and block counts: which slot is handed out
 * next, when a size class gains a block of 32 slots, and when it gives one back. Requests above
 * 256 bytes are expected to bypass the classes. The pool is shared by the whole process, so tests
 * that count blocks from zero first assert that their class is empty, and the tests free what they
 * take so that later ones find it so.
 */
#include "core/PoolAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace orbisk {
namespace {

// Slot stride of the 12-byte class: an 8-byte header and 16 bytes rounded from 12.
constexpr std::ptrdiff_t kStride12 = 24;

// The result is signed: it is negative when the second address lies lower, which can happen
// between slots of two different blocks.
std::ptrdiff_t Distance(const void* from, const void* to)
{
    return static_cast<const std::byte*>(to) - static_cast<const std::byte*>(from);
}

TEST(PoolAllocTest, FullBlocksAddANewBlockAtTheFrontOfTheirClass)
{
    ASSERT_EQ(PoolBlockCount(12), 0);
    std::vector<void*> slots;
    // One more than the 32 slots of a block, so the last request must open a second block.
    for (int i = 0; i < 33; ++i)
        slots.push_back(PoolAlloc(12));
    EXPECT_EQ(PoolBlockCount(12), 2);
    // A fresh block hands out its slots in rising address order, one stride apart: slot 31 lies 31
    // * 24 = 744 bytes after slot 0.
    for (int i = 1; i < 32; ++i)
        EXPECT_EQ(Distance(slots[0], slots[i]), i * kStride12);
    const std::ptrdiff_t fromFirst = Distance(slots[0], slots[32]);
    // The first block covers 32 * 24 = 768 bytes from slot 0, so slot 32 must lie before that
    // range or past its end.
    EXPECT_TRUE(fromFirst < 0 || fromFirst >= 32 * kStride12);

    // The new block stands first: a slot freed in the old one is not handed out before it.
    PoolFree(slots[3]);
    void* next = PoolAlloc(12);
    // The answer is the second slot of the new block, one stride after slots[32], and not the hole
    // at index 3.
    EXPECT_EQ(Distance(slots[32], next), kStride12);
    // The old pointer in this entry has been freed already; without the replacement the loop below
    // would free it twice and never free the new slot.
    slots[3] = next;

    for (void* slot : slots)
        PoolFree(slot);
    EXPECT_EQ(PoolBlockCount(12), 0);
}

TEST(PoolAllocTest, AnEmptiedBlockGoesBackAtOnce)
{
    // A size no engine object has, so no other test's objects share the class.
    constexpr std::size_t kSize = 249;
    ASSERT_EQ(PoolBlockCount(kSize), 0);
    void* only = PoolAlloc(kSize);
    EXPECT_EQ(PoolBlockCount(kSize), 1);
    PoolFree(only);
    EXPECT_EQ(PoolBlockCount(kSize), 0);
    // The class has no block at this point, so this request must create one again.
    void* again = PoolAlloc(kSize);
    EXPECT_EQ(PoolBlockCount(kSize), 1);
    PoolFree(again);
    EXPECT_EQ(PoolBlockCount(kSize), 0);
}

TEST(PoolAllocTest, TheLowestFreeSlotIsHandedOutNext)
{
    std::vector<void*> slots;
    for (int i = 0; i < 32; ++i)
        slots.push_back(PoolAlloc(7));
    // 32 slots fill exactly one block, so the four holes made next are the only free slots in the
    // class.
    ASSERT_EQ(PoolBlockCount(7), 1);
    for (int i : { 9, 2, 30, 5 })
        PoolFree(slots[i]);
    // The holes were opened in the order 9, 2, 30, 5 but are filled by rising position, so the
    // order of freeing has no influence.
    for (int i : { 2, 5, 9, 30 }) {
        SCOPED_TRACE(i);
        void* slot = PoolAlloc(7);
        EXPECT_EQ(slot, slots[i]);
    }
    EXPECT_EQ(PoolBlockCount(7), 1);
    for (void* slot : slots)
        PoolFree(slot);
}

TEST(PoolAllocTest, HolesInManyBlocksAreFilledBeforeANewBlockIsMade)
{
    constexpr int kBlocks = 200;
    ASSERT_EQ(PoolBlockCount(50), 0);
    std::vector<void*> slots;
    for (int i = 0; i < kBlocks * 32; ++i)
        slots.push_back(PoolAlloc(50));
    ASSERT_EQ(PoolBlockCount(50), kBlocks);

    // Empty every other block (they stand between full ones) and open one hole in each of the
    // rest, in no particular order.
    std::vector<void*> holes;
    for (int block = 0; block < kBlocks; ++block) {
        // Since 37 and 200 share no factor, this visits each block once, out of order: block 1
        // leads to 37, whose first slot is 37 * 32 = 1184. An odd factor with an even modulus also
        // keeps even numbers even, so the emptied blocks alternate with the ones that stay.
        const int first = ((block * 37) % kBlocks) * 32;
        if (block % 2 == 0) {
            // Freed entries become null, so the final loop over slots passes them to PoolFree as
            // null instead of freeing them again.
            for (int k = 31; k >= 0; --k)
                PoolFree(std::exchange(slots[first + k], nullptr));
        } else {
            // Moves the hole from block to block: 7 for block 1, 21 for block 3, and 35 % 32 = 3
            // for block 5.
            const int k = (block * 7) % 32;
            holes.push_back(std::exchange(slots[first + k], nullptr));
            PoolFree(holes.back());
        }
    }
    EXPECT_EQ(PoolBlockCount(50), kBlocks / 2);

    std::vector<void*> refilled;
    for (std::size_t i = 0; i < holes.size(); ++i)
        refilled.push_back(PoolAlloc(50));
    EXPECT_EQ(PoolBlockCount(50), kBlocks / 2);
    // Which block is filled first is left open here, so both lists are sorted and compared as sets
    // of addresses.
    std::sort(holes.begin(), holes.end());
    std::sort(refilled.begin(), refilled.end());
    EXPECT_EQ(refilled, holes);

    // Every block is full again: the next slot needs a new one.
    void* extra = PoolAlloc(50);
    EXPECT_EQ(PoolBlockCount(50), kBlocks / 2 + 1);
    PoolFree(extra);
    for (void* slot : refilled)
        PoolFree(slot);
    for (void* slot : slots)
        PoolFree(slot);
    EXPECT_EQ(PoolBlockCount(50), 0);
}

TEST(PoolAllocTest, SizesOutsideTheClassesWrapOrPassToTheHeap)
{
    ASSERT_EQ(PoolBlockCount(256), 0);
    void* zero = PoolAlloc(0);
    void* largest = PoolAlloc(256);
    // Sizes 0 and 256 land in the same class: two live slots, yet one block under either size.
    EXPECT_EQ(PoolBlockCount(0), 1);
    EXPECT_EQ(PoolBlockCount(256), 1);

    void* large = PoolAlloc(257);
    // 257 is the first size past the classes, so the count for 256 must not move.
    EXPECT_EQ(PoolBlockCount(256), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % alignof(std::max_align_t), 0u);
    void* header;
    // The pointer-sized word just before a heap-backed allocation is null. It is copied out with
    // memcpy because the storage is only addressed as bytes here.
    std::memcpy(&header, static_cast<std::byte*>(large) - sizeof header, sizeof header);
    EXPECT_EQ(header, nullptr);
    std::memset(large, 0xAB, 257);

    PoolFree(large);
    PoolFree(zero);
    PoolFree(largest);
    EXPECT_EQ(PoolBlockCount(256), 0);
    // Freeing null must be accepted and do nothing; the test with many blocks depends on it.
    PoolFree(nullptr);
}

TEST(PoolAllocTest, EverySizeIsAlignedAndHoldsItsBytes)
{
    std::vector<std::pair<void*, std::size_t>> taken;
    // The sizes sit on both sides of the limits at 8, 16 and 256, with two large ones that go to
    // the heap.
    for (std::size_t size : { 1, 2, 3, 8, 9, 15, 16, 17, 100, 255, 256, 257, 4096, 100000 }) {
        for (int i = 0; i < 3; ++i) {
            auto* p = static_cast<unsigned char*>(PoolAlloc(size));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << size;
            // Fills the whole request with the low byte of its size, for example 257 & 0xFF = 1.
            std::memset(p, static_cast<int>(size & 0xFF), size);
            taken.emplace_back(p, size);
        }
    }
    // Checked only once everything has been allocated, so a slot overlapping one with another fill
    // byte shows up as changed contents.
    for (auto [p, size] : taken) {
        const auto* bytes = static_cast<unsigned char*>(p);
        EXPECT_TRUE(std::all_of(bytes, bytes + size, [fill = size & 0xFF](unsigned char b) {
            return b == fill;
        })) << size;
        PoolFree(p);
    }
}

TEST(PoolAllocTest, ThreadsShareTheClassesSafely)
{
    // Other tests of this process may still hold objects of these sizes.
    std::vector<int> blocksBefore;
    for (std::size_t size = 1; size <= 64; ++size)
        blocksBefore.push_back(PoolBlockCount(size));
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::vector<unsigned char*> live;
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 1 to 64. As 7 and 64 share no factor, each thread meets every
                // size within 64 rounds, and t shifts the sequence so that the threads differ.
                const std::size_t size = 1 + (i * 7 + t) % 64;
                auto* p = static_cast<unsigned char*>(PoolAlloc(size));
                // The thread number at both ends marks the owner: if two threads were given the
                // same slot, one would find the other's number.
                p[0] = static_cast<unsigned char>(t);
                p[size - 1] = static_cast<unsigned char>(t);
                live.push_back(p);
                // Every third round frees a slot from the middle of the list, so allocation and
                // freeing mix while the live set still grows; 2000 rounds leave 2000 - 666 = 1334
                // slots for the loop below.
                if (i % 3 == 2) {
                    unsigned char* old = live[live.size() / 2];
                    live.erase(live.begin() + static_cast<std::ptrdiff_t>(live.size() / 2));
                    EXPECT_EQ(old[0], t);
                    PoolFree(old);
                }
            }
            for (unsigned char* p : live) {
                EXPECT_EQ(p[0], t);
                PoolFree(p);
            }
        });
    }
    // The counts are only steady once all threads have finished.
    for (auto& thread : threads)
        thread.join();
    for (std::size_t size = 1; size <= 64; ++size)
        EXPECT_EQ(PoolBlockCount(size), blocksBefore[size - 1]) << size;
}

#if defined(ORBISK_SANITIZE)
TEST(PoolAllocDeathTest, UseOfAFreedSlotIsCaught)
{
    // The keeper holds the block in the pool, so the write hits a freed slot inside a live block,
    // and the report has to come from poisoning. The volatile access keeps the compiler from
    // dropping the write.
    EXPECT_DEATH(
        {
            void* keeper = PoolAlloc(24);
            auto* freed = static_cast<volatile char*>(PoolAlloc(24));
            PoolFree(const_cast<char*>(freed));
            freed[0] = 1;
            PoolFree(keeper);
        },
        "use-after-poison");
}
#endif

} // namespace
} // namespace orbisk
