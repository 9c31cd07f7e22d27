#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace orbisk {

// The engine's string hash: h = (h XOR c) << 1 over the bytes taken as signed chars, 32 bits.
uint32_t StringHash(const char* key);

// The hash of a pointer key is the pointer itself.
inline size_t IdentityHash(const void* key)
{
    return reinterpret_cast<uintptr_t>(key);
}

// A chained hash map of small values (pointers, mostly), with the hash and the key comparison
// supplied by the derived class. It owns neither keys nor values: a derived map that owns them
// frees them itself. A new entry goes to the head of its bucket's chain; Insert does not look for
// an equal key first. Not locked: the owner guards it.
template <typename Key, typename Value> class HashMap {
public:
    enum class GrowMode { kNone = 0, kAdd = 1, kMultiply = 2 };

    struct Entry {
        Key key;
        Value value;
        size_t hash;
        Entry* previous;
        Entry* next;
    };

    // Grows before an insert when (count + 1) / buckets exceeds the load limit, by adding
    // `growth` buckets (kAdd) or multiplying by it (kMultiply).
    explicit HashMap(int32_t bucketCount = 128, int32_t loadLimit = 1,
        GrowMode mode = GrowMode::kNone, double growth = 0)
        : m_bucketCount(bucketCount > 0 ? bucketCount : 1)
        , m_buckets(std::make_unique<Entry*[]>(m_bucketCount))
        , m_loadLimit(loadLimit > 0 ? loadLimit : 1)
        , m_mode(mode)
        , m_growth(growth)
    {
    }
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    virtual ~HashMap() { Clear(); }

    virtual size_t Hash(const Key& key) const = 0;
    // 0 when the keys are equal.
    virtual int Compare(const Key& a, const Key& b) const = 0;

    Entry* Insert(const Key& key, const Value& value)
    {
        if ((static_cast<int64_t>(m_count) + 1) / m_bucketCount > m_loadLimit
            && m_mode != GrowMode::kNone)
            Rehash(GrownBucketCount());
        size_t hash = Hash(key);
        Entry*& head = m_buckets[hash % static_cast<size_t>(m_bucketCount)];
        Entry* entry = new Entry { key, value, hash, nullptr, head };
        if (head)
            head->previous = entry;
        head = entry;
        ++m_count;
        return entry;
    }

    // The newest entry whose key compares equal, or null.
    Entry* FindEntry(const Key& key) const
    {
        size_t hash = Hash(key);
        for (Entry* entry = m_buckets[hash % static_cast<size_t>(m_bucketCount)]; entry;
             entry = entry->next) {
            if (entry->hash == hash && Compare(entry->key, key) == 0)
                return entry;
        }
        return nullptr;
    }

    // The value of the key, or a value-initialised Value (null) when absent.
    Value Find(const Key& key) const
    {
        Entry* entry = FindEntry(key);
        return entry ? entry->value : Value {};
    }

    void RemoveEntry(Entry* entry)
    {
        if (entry->previous)
            entry->previous->next = entry->next;
        else
            m_buckets[entry->hash % static_cast<size_t>(m_bucketCount)] = entry->next;
        if (entry->next)
            entry->next->previous = entry->previous;
        --m_count;
        delete entry;
    }

    bool Remove(const Key& key)
    {
        Entry* entry = FindEntry(key);
        if (!entry)
            return false;
        RemoveEntry(entry);
        return true;
    }

    // Frees every entry, not the keys or values they hold.
    void Clear()
    {
        for (int32_t i = 0; i < m_bucketCount; ++i) {
            for (Entry* entry = m_buckets[i]; entry;) {
                Entry* next = entry->next;
                delete entry;
                entry = next;
            }
            m_buckets[i] = nullptr;
        }
        m_count = 0;
    }

    int32_t Count() const { return m_count; }
    int32_t BucketCount() const { return m_bucketCount; }

    // Calls visit(entry) for every entry, bucket by bucket; visit may not change the map.
    template <typename Visit> void ForEach(Visit&& visit) const
    {
        for (int32_t i = 0; i < m_bucketCount; ++i) {
            for (Entry* entry = m_buckets[i]; entry; entry = entry->next)
                visit(*entry);
        }
    }

private:
    static constexpr int32_t kMaxBuckets = std::numeric_limits<int32_t>::max() / 8;

    int32_t GrownBucketCount() const
    {
        double grown = m_mode == GrowMode::kAdd ? static_cast<double>(m_bucketCount) + m_growth
                                                : static_cast<double>(m_bucketCount) * m_growth;
        // More buckets than twice the entries buys nothing; a wild factor must not allocate it.
        double limit = static_cast<double>(m_count + 1) * 2;
        if (limit > kMaxBuckets)
            limit = kMaxBuckets;
        if (!(grown > m_bucketCount))
            return m_bucketCount;
        return static_cast<int32_t>(grown < limit ? grown : limit);
    }

    void Rehash(int32_t bucketCount)
    {
        if (bucketCount <= m_bucketCount)
            return;
        auto buckets = std::make_unique<Entry*[]>(bucketCount);
        for (int32_t i = 0; i < m_bucketCount; ++i) {
            for (Entry* entry = m_buckets[i]; entry;) {
                Entry* next = entry->next;
                Entry*& head = buckets[entry->hash % static_cast<size_t>(bucketCount)];
                entry->previous = nullptr;
                entry->next = head;
                if (head)
                    head->previous = entry;
                head = entry;
                entry = next;
            }
        }
        m_buckets = std::move(buckets);
        m_bucketCount = bucketCount;
    }

    int32_t m_bucketCount;
    std::unique_ptr<Entry*[]> m_buckets;
    int32_t m_count = 0;
    int32_t m_loadLimit;
    GrowMode m_mode;
    double m_growth;
};

// Keys are NUL-terminated texts that the caller keeps alive, compared byte-wise; null is the
// empty text.
template <typename Value> class StringHashMap : public HashMap<const char*, Value> {
public:
    using HashMap<const char*, Value>::HashMap;
    size_t Hash(const char* const& key) const override { return StringHash(key); }
    int Compare(const char* const& a, const char* const& b) const override
    {
        return std::strcmp(a ? a : "", b ? b : "");
    }
};

// Keys are object identities.
template <typename Key, typename Value> class PointerHashMap : public HashMap<const Key*, Value> {
public:
    using HashMap<const Key*, Value>::HashMap;
    size_t Hash(const Key* const& key) const override { return IdentityHash(key); }
    int Compare(const Key* const& a, const Key* const& b) const override { return a != b; }
};

} // namespace orbisk
