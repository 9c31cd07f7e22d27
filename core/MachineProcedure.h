#pragma once

#include "core/Assert.h"
#include "core/CodeBuffer.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace orbisk {

// One procedure that code calls with "opcall": its number in the code, its name in listings, and
// the function that runs it on the handler Ops (which reaches the machine's stack).
template <typename Ops> struct MachineProcedure {
    CodeWord id;
    const char* name;
    void (*handler)(Ops& ops);
};

// The procedures one layer adds to a machine, in ascending number order. Procedure numbers are
// one space shared by the layers: each layer owns a range (ProcedureRange) and its table stays
// inside it, so a layer above extends the machine with a table of its own (its handler derives
// from the one below and tries its table first) without touching the tables below.
struct ProcedureRange {
    CodeWord first;
    CodeWord last;

    constexpr bool Contains(CodeWord id) const { return id >= first && id <= last; }
    constexpr bool Overlaps(ProcedureRange other) const
    {
        return first <= other.last && other.first <= last;
    }
};

template <typename Ops, std::size_t N> class ProcedureTable {
public:
    using Entry = MachineProcedure<Ops>;

    constexpr explicit ProcedureTable(const std::array<Entry, N>& entries)
        : m_entries(entries)
    {
    }

    // Null for a number the table does not hold.
    constexpr const Entry* Find(CodeWord id) const
    {
        const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), id,
            [](const Entry& entry, CodeWord key) { return entry.id < key; });
        return found != m_entries.end() && found->id == id ? &*found : nullptr;
    }

    // Runs the procedure; false when the table does not hold it.
    bool Run(Ops& ops, CodeWord id) const
    {
        const Entry* entry = Find(id);
        if (!entry)
            return false;
        ORBISK_ASSERT(entry->handler && "every procedure in a table has its handler");
        entry->handler(ops);
        return true;
    }

    // For static_assert: numbers strictly ascending, every one inside ranges (the layer's own),
    // every entry named. (Whether a handler is set is no constant expression where the compiler
    // instruments function addresses, as the sanitizer builds do: Run asserts it instead.)
    template <std::size_t R>
    constexpr bool IsWellFormed(const std::array<ProcedureRange, R>& ranges) const
    {
        for (std::size_t i = 0; i < N; ++i) {
            const Entry& entry = m_entries[i];
            if (!entry.name || !*entry.name)
                return false;
            if (i > 0 && m_entries[i - 1].id >= entry.id)
                return false;
            if (std::none_of(ranges.begin(), ranges.end(),
                    [&entry](ProcedureRange range) { return range.Contains(entry.id); }))
                return false;
        }
        return true;
    }

    const std::array<Entry, N>& GetEntries() const { return m_entries; }

private:
    std::array<Entry, N> m_entries;
};

} // namespace orbisk
