#include "script/VsHeap.h"

#include "core/MessageIds.h"
#include "script/ScriptMachine.h"
#include "script/VsException.h"
#include "script/VsProgram.h"

#include <algorithm>
#include <charconv>
#include <new>

namespace orbisk {

namespace {

// Before each block: the heap it is charged to and how much. Sixteen bytes keep the block's
// alignment.
struct alignas(16) BlockHeader {
    VsHeap* heap;
    int64_t charge;
};

// What a block costs beyond its size: its header, the allocator's own bookkeeping and its slot
// in the list that holds it.
constexpr int64_t kBlockOverhead = 32;

// A text is copied into memory the system must clear first, at about a byte in the time of an
// instruction; a short one costs about its block.
constexpr int64_t kFreeTextLength = 256;

String MegabyteText(int64_t bytes)
{
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, bytes >> 20).ptr;
    return String(buffer, static_cast<int>(end - buffer));
}

[[noreturn]] void ThrowAccountFull()
{
    throw VsException(kVsErrScriptsOutOfMemory, MegabyteText(BrowserAccount::kMaxBytes).View());
}

} // namespace

VsHeap::VsHeap(BrowserAccount* account)
    : m_account(account)
    , m_held(new HeldByteCount(account ? &account->GetHeldCount() : nullptr))
{
}

int64_t VsHeap::GetRoom() const
{
    const int64_t own = std::max<int64_t>(kMaxBytes - m_bytes - m_held->GetBytes(), 0);
    return m_account ? std::min(own, m_account->GetRoom()) : own;
}

void VsHeap::CheckOwnRoom(int64_t bytes) const
{
    if (bytes > kMaxBytes - m_bytes - m_held->GetBytes())
        throw VsException(kVsErrOutOfMemory, MegabyteText(kMaxBytes).View());
}

void VsHeap::Charge(int64_t bytes)
{
    CheckOwnRoom(bytes);
    if (m_account && !m_account->TryCharge(bytes))
        ThrowAccountFull();
    m_bytes += bytes;
}

HeldBytes VsHeap::Hold(int64_t bytes)
{
    CheckOwnRoom(bytes);
    HeldBytes held;
    if (!m_account)
        held = HeldBytes(*m_held, bytes);
    else if (!m_account->TryHold(*m_held, bytes, held))
        ThrowAccountFull();
    return held;
}

void VsHeap::AppendListedObjects(std::vector<VsObject*>& objects) const
{
    for (VsObject* object = m_newestObject; object; object = object->m_listedBefore)
        objects.push_back(object);
}

void* VsHeapAllocate(std::size_t size, std::size_t extra)
{
    VsProgram* program = VsProgram::Current();
    VsHeap* heap = program ? &program->GetHeap() : nullptr;
    const int64_t charge
        = static_cast<int64_t>(size) + static_cast<int64_t>(extra) + kBlockOverhead;
    if (heap)
        heap->Charge(charge);
    // Not cut here: a routine half-way through building a value is left to finish it.
    ScriptMachine::ChargeWorkLater(kVsStepsPerBlock);
    void* memory = nullptr;
    try {
        memory = ::operator new(sizeof(BlockHeader) + size);
    } catch (...) {
        if (heap)
            heap->Refund(charge);
        throw;
    }
    auto* header = new (memory) BlockHeader { heap, charge };
    if (heap)
        heap->AddRef();
    return header + 1;
}

void VsHeapFree(void* block) noexcept
{
    if (!block)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (VsHeap* heap = header->heap) {
        heap->Refund(header->charge);
        heap->Release();
    }
    ::operator delete(header);
}

void VsCheckStringLength(int64_t length)
{
    if (length > VsHeap::kMaxStringLength)
        throw VsException(kVsErrStringTooLong, MegabyteText(VsHeap::kMaxStringLength).View());
}

int64_t VsHeapRoom()
{
    const VsProgram* program = VsProgram::Current();
    return program ? program->GetHeap().GetRoom() : VsHeap::kMaxBytes;
}

void VsChargeText(int64_t length)
{
    ScriptMachine::ChargeWork(length - kFreeTextLength);
}

void VsChargeWalk(int64_t bytes)
{
    if (bytes >= kVsWalkedBytesPerStep)
        ScriptMachine::ChargeWork(bytes / kVsWalkedBytesPerStep);
}

void VsChargeNumberText()
{
    ScriptMachine::ChargeWork(kVsNumberTextSteps);
}

void VsChargeValueText()
{
    ScriptMachine::ChargeWork(kVsValueTextSteps);
}

void VsChargeElementReads(int64_t count)
{
    ScriptMachine::ChargeWork(kVsStepsPerElementRead * count);
}

void VsChargeElementWrites(int64_t count)
{
    ScriptMachine::ChargeWork(kVsStepsPerElementWrite * count);
}

HeldBytes VsHandOn(int64_t steps, int64_t bytes)
{
    ScriptMachine::ChargeWork(steps);
    VsProgram* program = VsProgram::Current();
    return program ? program->GetHeap().Hold(bytes) : HeldBytes();
}

} // namespace orbisk
