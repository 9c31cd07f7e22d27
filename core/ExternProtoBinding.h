#pragma once

#include "core/String.h"

#include <cstdint>
#include <vector>

namespace orbisk {

class ProtoType;

// The candidate libraries of one EXTERNPROTO declaration, in the order of its URL list, and the
// one being tried. The compile component reads the current candidate, moves on when a library
// cannot be loaded and binds the type that it finds.
class ExternProtoBinding {
public:
    struct Candidate {
        String url;
        String typeName;
    };

    explicit ExternProtoBinding(ProtoType* scope)
        : m_scope(scope)
    {
    }

    ProtoType* GetScope() const { return m_scope; }

    void AddCandidate(const String& url, const String& typeName)
    {
        m_candidates.push_back({ url, typeName });
    }
    const std::vector<Candidate>& GetCandidates() const { return m_candidates; }

    // Null before the first candidate is added.
    const Candidate* GetCurrentCandidate() const
    {
        return m_current < m_candidates.size() ? &m_candidates[m_current] : nullptr;
    }
    // Moves to the next candidate; false when there is none (the current one stays).
    bool NextCandidate()
    {
        if (m_current + 1 >= m_candidates.size())
            return false;
        ++m_current;
        return true;
    }

    // No candidate gave a PROTO that fits: the declaration stays without an implementation.
    void GiveUp() { m_givenUp = true; }
    bool IsGivenUp() const { return m_givenUp; }

private:
    ProtoType* m_scope;
    std::vector<Candidate> m_candidates;
    size_t m_current = 0;
    bool m_givenUp = false;
};

} // namespace orbisk
