/*
 * Turns text into shared handles: Intern hashes the text, searches one chain for it, and on a miss
 * copies the text and links a new entry, so a text is stored once per table.
 */
#include "loading/Vrml1Name.h"

#include <cstring>

namespace orbisk {

// The shift runs 0, 5, 10, 15, 20, then 1, 6 and so on. For AB that gives 0x41 ^ 0x840 = 0x801, or
// 2049, which Intern puts in chain 2049 % 1999 = 50.
uint32_t Vrml1HashName(std::string_view text)
{
    uint32_t hash = 0;
    int shift = 0;
    for (char c : text) {
        const auto widened = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
        hash ^= widened << shift;
        shift += 5;
        if (shift > 24)
            shift -= 24;
    }
    return hash;
}

Vrml1NameTable::Vrml1NameTable()
    : m_chains(kChainCount, nullptr)
{
}

Vrml1NameTable::~Vrml1NameTable() = default;

Vrml1Name Vrml1NameTable::Intern(std::string_view text)
{
    const uint32_t hash = Vrml1HashName(text);
    Vrml1Name::Entry*& chain = m_chains[hash % kChainCount];
    for (const Vrml1Name::Entry* entry = chain; entry; entry = entry->next) {
        if (entry->hash == hash && entry->text == text)
            return Vrml1Name(entry);
    }
    auto entry = std::make_unique<Vrml1Name::Entry>();
    entry->text = std::string_view(StoreText(text), text.size());
    entry->hash = hash;
    entry->next = chain;
    chain = entry.get();
    m_entries.push_back(std::move(entry));
    return Vrml1Name(chain);
}

const char* Vrml1NameTable::StoreText(std::string_view text)
{
    const size_t needed = text.size() + 1;
    char* storage;
    if (needed >= kBlockSize) {
        m_largeTexts.push_back(std::make_unique<char[]>(needed));
        storage = m_largeTexts.back().get();
    } else {
        // The rest of a block too full for the text stays unused.
        if (kBlockSize - m_blockUsed < needed) {
            // m_blockUsed starts at kBlockSize, so the first small text also comes through here
            // and back() below has a block to return.
            m_blocks.push_back(std::make_unique<char[]>(kBlockSize));
            m_blockUsed = 0;
        }
        storage = m_blocks.back().get() + m_blockUsed;
        m_blockUsed += needed;
    }
    // The data pointer of an empty view may be null, which memcpy must not get even for zero
    // bytes.
    if (!text.empty())
        std::memcpy(storage, text.data(), text.size());
    storage[text.size()] = '\0';
    return storage;
}

} // namespace orbisk
