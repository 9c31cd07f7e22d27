#pragma once

#include "core/HeldBytes.h"
#include "platform/sys/RefPtr.h"

#include <atomic>
#include <cstdint>

namespace orbisk {

// What one browser's scripts hold and hand on, against one bound: the values of both script
// engines (the built-in engine's heaps, the JScript engine's heaps and field values), the events
// and console lines they queued, the requests they left for the browser, and whatever else a maker
// charges here until it is handled. Each maker keeps a bound of its own beneath this one, so that
// no single script takes the whole account, and the account keeps a crowd of makers from taking
// together what the machine has. A host's requests are bounded apart, by the bridge's room of the
// browser, so that what a world keeps never refuses its host. Made with the browser's registration
// (its slots), reached on the browser thread from its context and from any thread from its port;
// held by every maker and every charge, so it outlives the browser while anything still holds
// bytes against it. Any thread: charges are made and given back wherever their holders are.
class BrowserAccount {
public:
    // A world's scripts keep a few fields and objects each; this leaves room for two that take
    // all one script may, and stops a crowd of them long before the machine's memory.
    static constexpr int64_t kMaxBytes = int64_t { 256 } << 20;

    BrowserAccount() = default;
    BrowserAccount(const BrowserAccount&) = delete;
    BrowserAccount& operator=(const BrowserAccount&) = delete;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // Everything charged now: the values makers keep and the bytes held.
    int64_t GetBytes() const { return m_kept.load() + m_held->GetBytes(); }
    // What the bound still leaves; never below 0.
    int64_t GetRoom() const;
    // The parent of a maker's own count of held bytes: what the maker holds counts here too.
    HeldByteCount& GetHeldCount() { return *m_held; }

    // Bytes held until held goes, on any thread, in a maker's own count beneath the account (one
    // whose parent is GetHeldCount; the maker checks its own bound first) or in GetHeldCount
    // itself: all or nothing, false (held unchanged) when they do not fit.
    [[nodiscard]] bool TryHold(HeldByteCount& count, int64_t bytes, HeldBytes& held);

    // Bytes of values a maker keeps and gives back itself (a script engine's heap): all or
    // nothing, false when they do not fit.
    [[nodiscard]] bool TryCharge(int64_t bytes);
    void Refund(int64_t bytes) { m_kept.fetch_sub(bytes); }

    // The vertices and faces of the meshes that the browser's worlds import from mesh files, as
    // the files count them, against the renderer's bound: apart from the bytes above, as one
    // large mesh keeps more than the scripts may take together. All or nothing, on any thread.
    [[nodiscard]] bool TryChargeMeshes(int64_t elements, int64_t bound);
    void RefundMeshes(int64_t elements) { m_meshes.fetch_sub(elements); }
    int64_t GetMeshes() const { return m_meshes.load(); }
    // The bytes of the mesh files that wait for their import or are being imported: a world's
    // files wait for the browser's imports one at a time. All or nothing, on any thread.
    [[nodiscard]] bool TryChargeMeshFiles(int64_t bytes, int64_t bound);
    void RefundMeshFiles(int64_t bytes) { m_meshFiles.fetch_sub(bytes); }

private:
    ~BrowserAccount() = default;

    std::atomic<int32_t> m_refCount { 0 };
    std::atomic<int64_t> m_kept { 0 };
    std::atomic<int64_t> m_meshes { 0 };
    std::atomic<int64_t> m_meshFiles { 0 };
    const RefPtr<HeldByteCount> m_held { new HeldByteCount };
};

} // namespace orbisk
