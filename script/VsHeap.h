#pragma once

#include "core/HeldBytes.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserAccount.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbisk {

class VsObject;

// The memory one program's values hold: objects, their properties, value holders and texts,
// each block charged with its size and what goes with it; and what the program handed on that
// waits to be handled (events queued on other nodes, console lines, requests to the browser), held
// against the same bound. Everything is charged to its browser's account too, beneath which this
// bound sits. A block keeps its heap alive,
// so a value that outlives its program still gives its bytes back. The heap also lists the
// objects made while its program ran, which are looked through for objects that only hold each
// other between the program's calls, once the heap has grown enough, and at the program's end.
// Browser thread only.
class VsHeap {
public:
    // The bytes one script's values may hold at once; the script that asks for more gets a
    // script error. A world's scripts keep a few fields and objects; this leaves room for a
    // mesh of over a hundred thousand points built in a script (an SFVec3f element takes about
    // 700 bytes), and stops one that grows without end long before it takes the machine's
    // memory or seconds of the browser's time.
    static constexpr int64_t kMaxBytes = int64_t { 128 } << 20;
    // A longer text is a script error, never cut. Texts in worlds are names, labels and lines
    // of a console; a few of this length still fit in kMaxBytes.
    static constexpr int64_t kMaxStringLength = int64_t { 32 } << 20;
    // A look for objects that only hold each other walks every listed object: it comes once the
    // heap has grown by half of what it held after the last one (and by this much at least), so
    // that the walks cost in proportion to what the script makes, and a script that leaves such
    // objects behind on every call holds at most about half as much again as it keeps.
    static constexpr int64_t kMinGrowthBeforeCollection = int64_t { 1 } << 20;

    // account: the account of the program's browser; none for a program of no browser.
    explicit VsHeap(BrowserAccount* account = nullptr);
    VsHeap(const VsHeap&) = delete;
    VsHeap& operator=(const VsHeap&) = delete;

    void AddRef() { ++m_refCount; }
    void Release()
    {
        if (--m_refCount == 0)
            delete this;
    }
    // The values' bytes; what waits to be handled is held apart (Hold).
    int64_t GetBytes() const { return m_bytes; }
    // What the heap's own bound and its browser's account still leave; never below 0.
    int64_t GetRoom() const;

    // Takes bytes from the bounds; throws the script error when they do not fit.
    void Charge(int64_t bytes);
    void Refund(int64_t bytes)
    {
        m_bytes -= bytes;
        if (m_account)
            m_account->Refund(bytes);
    }
    // Bytes that something handed on holds until whoever handles it lets it go; checked against
    // the bounds as Charge does.
    HeldBytes Hold(int64_t bytes);

    // The objects listed now, newest first.
    void AppendListedObjects(std::vector<VsObject*>& objects) const;

    bool HasGrownSinceCollection() const
    {
        return m_bytes - m_bytesAtCollection
            >= std::max(m_bytesAtCollection / 2, kMinGrowthBeforeCollection);
    }
    void MarkCollected() { m_bytesAtCollection = m_bytes; }

private:
    friend class VsObject;

    ~VsHeap() = default;

    // Throws the script error of the heap's own bound when bytes more would pass it.
    void CheckOwnRoom(int64_t bytes) const;

    int32_t m_refCount = 0;
    int64_t m_bytes = 0;
    int64_t m_bytesAtCollection = 0;
    RefPtr<BrowserAccount> m_account;
    RefPtr<HeldByteCount> m_held;
    // The newest listed object; each links to the one listed before it.
    VsObject* m_newestObject = nullptr;
};

// Extra bytes a block is charged beyond its size (the text a holder owns).
struct VsExtraBytes {
    std::size_t bytes;
};

// Memory for the script's own classes, charged to the heap of the program that runs (or is
// compiled) on this thread; blocks made outside any program are charged to none. Throws the
// script error when the program's bound is reached, std::bad_alloc when the system has no more.
void* VsHeapAllocate(std::size_t size, std::size_t extra = 0);
void VsHeapFree(void* block) noexcept;

// A base giving a class allocations charged to the running script.
struct VsHeapObject {
    static void* operator new(std::size_t size) { return VsHeapAllocate(size); }
    static void* operator new(std::size_t size, VsExtraBytes extra)
    {
        return VsHeapAllocate(size, extra.bytes);
    }
    static void operator delete(void* block) noexcept { VsHeapFree(block); }
    static void operator delete(void* block, VsExtraBytes) noexcept { VsHeapFree(block); }
};

// Throws the script error for a text longer than kMaxStringLength, before it is made.
void VsCheckStringLength(int64_t length);

// Work a library routine does for a script, charged to the running call's instruction budget,
// so that a routine that builds or walks a large value in one step costs about the time that as
// many instructions take. What a call makes is charged by the block as it is made
// (kVsStepsPerBlock, VsHeapAllocate), for its making and its freeing.
inline constexpr int64_t kVsStepsPerBlock = 16;
// The bytes the running program's bounds still leave (VsHeap::GetRoom); VsHeap::kMaxBytes outside
// a program.
int64_t VsHeapRoom();
// Charges a text of length bytes made by copying, or read a byte at a time (a number's digits);
// texts of the length of names and numbers cost about their block.
void VsChargeText(int64_t length);
// Charges a walk over bytes that the processor compares many at a time (a search, a comparison
// of texts), at kVsWalkedBytesPerStep; a walk shorter than that is covered by its instruction.
inline constexpr int64_t kVsWalkedBytesPerStep = 64;
void VsChargeWalk(int64_t bytes);
// Charges a number read from a text or written as one other than an integer (parseFloat,
// '' + 0.5): tens of instructions' time however short the text.
inline constexpr int64_t kVsNumberTextSteps = 24;
void VsChargeNumberText();
// Charges the library's reads and writes of count elements or components of script objects (an
// array made into a field, a vector's components, a matrix's numbers), each about what a script's
// own element read or write costs.
inline constexpr int64_t kVsStepsPerElementRead = 4;
inline constexpr int64_t kVsStepsPerElementWrite = 8;
void VsChargeElementReads(int64_t count);
void VsChargeElementWrites(int64_t count);
// Charges a value's text made through its field (an SF or MF value's toString) or a date's:
// the conversion and the formatting of its numbers, beside the elements read and the text's
// bytes.
inline constexpr int64_t kVsValueTextSteps = 100;
void VsChargeValueText();
// Work the running program hands on to be done after its call (an event queued on another node,
// a line for the console, a request to the browser): charges steps to the call's budget, and holds
// bytes against the program's bounds until whoever does the work lets them go. Nothing is held
// outside a program.
HeldBytes VsHandOn(int64_t steps, int64_t bytes);

} // namespace orbisk
