#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace orbisk {

class Vrml1NameTable;

// An interned name of the VRML 1.0 reader: equal texts give the same handle, so names compare by
// handle. Type, field, enumeration and node names are all Vrml1Names. A handle lives as long as
// the table that made it.
class Vrml1Name {
public:
    Vrml1Name() = default;

    std::string_view Text() const { return m_entry ? m_entry->text : std::string_view(); }
    bool IsEmpty() const { return Text().empty(); }
    const void* Identity() const { return m_entry; }

    friend bool operator==(Vrml1Name a, Vrml1Name b) { return a.m_entry == b.m_entry; }

private:
    friend class Vrml1NameTable;
    struct Entry {
        std::string_view text;
        uint32_t hash;
        Entry* next;
    };

    explicit Vrml1Name(const Entry* entry)
        : m_entry(entry)
    {
    }

    const Entry* m_entry = nullptr;
};

// The hash of a name's bytes (each taken as a signed byte) that chooses its chain.
uint32_t Vrml1HashName(std::string_view text);

// The names of one VRML 1.0 read: 1999 chains of entries, their texts packed into blocks of 4000
// bytes (a text of 4000 bytes or more with its terminator gets a storage of its own). Everything
// goes with the table. The thread of the read.
class Vrml1NameTable {
public:
    static constexpr uint32_t kChainCount = 1999;
    static constexpr size_t kBlockSize = 4000;

    Vrml1NameTable();
    ~Vrml1NameTable();
    Vrml1NameTable(const Vrml1NameTable&) = delete;
    Vrml1NameTable& operator=(const Vrml1NameTable&) = delete;

    Vrml1Name Intern(std::string_view text);

    // Texts stored on their own, outside the shared blocks.
    size_t GetLargeTextCount() const { return m_largeTexts.size(); }

private:
    const char* StoreText(std::string_view text);

    std::vector<Vrml1Name::Entry*> m_chains;
    std::vector<std::unique_ptr<Vrml1Name::Entry>> m_entries;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockUsed = kBlockSize;
    std::vector<std::unique_ptr<char[]>> m_largeTexts;
};

} // namespace orbisk
