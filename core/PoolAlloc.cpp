#include "core/PoolAlloc.h"

#include "core/Assert.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#if defined(ORBISK_SANITIZE)
#include <sanitizer/asan_interface.h>
#define ORBISK_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define ORBISK_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define ORBISK_POISON(address, size) static_cast<void>(0)
#define ORBISK_UNPOISON(address, size) static_cast<void>(0)
#endif

namespace orbisk {

namespace {

constexpr int kClassCount = 256;
constexpr int kSlotsPerBlock = 32;
constexpr uint32_t kFullBitmap = 0xFFFFFFFFu;
// Each slot starts with its owning block; a large allocation has a null word in the same place.
constexpr std::size_t kHeaderSize = sizeof(void*);
constexpr std::size_t kLargeHeaderSize = alignof(std::max_align_t);
static_assert(kLargeHeaderSize >= kHeaderSize && kLargeHeaderSize % kHeaderSize == 0);

struct SizeClass;

struct Block {
    SizeClass* owner;
    uint32_t bitmap;
    std::byte* memory;
    // Links in the class's list of blocks with a free slot; a full block is in no list.
    Block* previous;
    Block* next;
};

struct SizeClass {
    int slotSize;
    // Whole header-sized steps, so that every slot stays aligned like its header.
    std::size_t stride;
    // Only blocks with a free slot are listed, so that allocation never walks past full ones.
    // New blocks go to the front; a full block that gets a slot back goes to the back, which
    // keeps newer blocks serving first.
    Block* head;
    Block* tail;
    int blockCount;
};

constexpr std::array<SizeClass, kClassCount> MakeSizeClasses()
{
    std::array<SizeClass, kClassCount> classes {};
    for (int i = 0; i < kClassCount; ++i) {
        const std::size_t slotSize = static_cast<std::size_t>(i) + 1;
        classes[i]
            = { i + 1, kHeaderSize + (slotSize + kHeaderSize - 1) / kHeaderSize * kHeaderSize,
                  nullptr, nullptr, 0 };
    }
    return classes;
}

// Constant-initialised, so that they work before and after every other static object of the
// process (static objects may allocate from the pools while they are built and destroyed).
constinit std::mutex g_poolLock;
constinit std::array<SizeClass, kClassCount> g_sizeClasses = MakeSizeClasses();

Block* ReadHeader(const std::byte* slot)
{
    Block* block;
    std::memcpy(&block, slot - kHeaderSize, sizeof block);
    return block;
}

void WriteHeader(std::byte* slot, Block* block)
{
    std::memcpy(slot - kHeaderSize, &block, sizeof block);
}

std::byte* SlotAt(const Block& block, int index)
{
    return block.memory + static_cast<std::size_t>(index) * block.owner->stride + kHeaderSize;
}

// Under g_poolLock, for the list operations below.
void LinkFirst(Block* block)
{
    SizeClass& sizeClass = *block->owner;
    block->previous = nullptr;
    block->next = sizeClass.head;
    (sizeClass.head ? sizeClass.head->previous : sizeClass.tail) = block;
    sizeClass.head = block;
}

void LinkLast(Block* block)
{
    SizeClass& sizeClass = *block->owner;
    block->previous = sizeClass.tail;
    block->next = nullptr;
    (sizeClass.tail ? sizeClass.tail->next : sizeClass.head) = block;
    sizeClass.tail = block;
}

void Unlink(Block* block)
{
    SizeClass& sizeClass = *block->owner;
    (block->previous ? block->previous->next : sizeClass.head) = block->next;
    (block->next ? block->next->previous : sizeClass.tail) = block->previous;
    block->previous = block->next = nullptr;
}

// Under g_poolLock.
Block* CreateBlock(SizeClass& sizeClass)
{
    auto* block = new Block { &sizeClass, 0, nullptr, nullptr, nullptr };
    try {
        block->memory = static_cast<std::byte*>(::operator new(sizeClass.stride* kSlotsPerBlock));
    } catch (...) {
        delete block;
        throw;
    }
    for (int k = 0; k < kSlotsPerBlock; ++k) {
        std::byte* slot = SlotAt(*block, k);
        WriteHeader(slot, block);
        ORBISK_POISON(slot, sizeClass.stride - kHeaderSize);
    }
    LinkFirst(block);
    ++sizeClass.blockCount;
    return block;
}

// Under g_poolLock.
void DestroyBlock(Block* block)
{
    SizeClass& sizeClass = *block->owner;
    Unlink(block);
    --sizeClass.blockCount;
    ORBISK_UNPOISON(block->memory, sizeClass.stride * kSlotsPerBlock);
    ::operator delete(block->memory);
    delete block;
}

void* AllocateLarge(std::size_t size)
{
    if (size > SIZE_MAX - kLargeHeaderSize)
        throw std::bad_alloc();
    auto* memory = static_cast<std::byte*>(::operator new(size + kLargeHeaderSize));
    std::byte* user = memory + kLargeHeaderSize;
    WriteHeader(user, nullptr);
    return user;
}

} // namespace

void* PoolAlloc(std::size_t size)
{
    if (size > kClassCount)
        return AllocateLarge(size);
    // A size of 0 wraps to the largest class.
    SizeClass& sizeClass = g_sizeClasses[(size - 1) % kClassCount];

    std::lock_guard lock(g_poolLock);
    Block* block = sizeClass.head;
    if (!block)
        block = CreateBlock(sizeClass);
    const int k = std::countr_one(block->bitmap);
    block->bitmap |= 1u << k;
    if (block->bitmap == kFullBitmap)
        Unlink(block);
    std::byte* slot = SlotAt(*block, k);
    ORBISK_UNPOISON(slot, size);
    return slot;
}

void PoolFree(void* pointer)
{
    if (!pointer)
        return;
    auto* slot = static_cast<std::byte*>(pointer);
    Block* block = ReadHeader(slot);
    if (!block) {
        ::operator delete(slot - kLargeHeaderSize);
        return;
    }

    std::lock_guard lock(g_poolLock);
    const std::size_t stride = block->owner->stride;
    const std::size_t offset = static_cast<std::size_t>(slot - block->memory) - kHeaderSize;
    ORBISK_ASSERT(offset % stride == 0 && offset / stride < kSlotsPerBlock && "slot of its block");
    const uint32_t bit = 1u << (offset / stride);
    ORBISK_ASSERT((block->bitmap & bit) && "slot freed once");
    const bool wasFull = block->bitmap == kFullBitmap;
    block->bitmap &= ~bit;
    ORBISK_POISON(slot, stride - kHeaderSize);
    // Empty blocks are never kept.
    if (block->bitmap == 0)
        DestroyBlock(block);
    else if (wasFull)
        LinkLast(block);
}

void FreeAllPools()
{
}

int PoolBlockCount(std::size_t size)
{
    if (size > kClassCount)
        return 0;
    std::lock_guard lock(g_poolLock);
    return g_sizeClasses[(size - 1) % kClassCount].blockCount;
}

} // namespace orbisk
