#pragma once

#include <cstdint>

namespace orbisk {

class FieldValue;
class Node;

// A connection from an eventOut of one node to an eventIn of another. The source owns the route;
// the target only lists it. Routes count no nodes.
class Route {
public:
    Route(Node* source, int32_t eventOut, Node* target, int32_t eventIn, bool queued)
        : m_source(source)
        , m_eventOut(eventOut)
        , m_target(target)
        , m_eventIn(eventIn)
        , m_queued(queued)
    {
    }
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;

    Node* GetSource() const { return m_source; }
    int32_t GetEventOut() const { return m_eventOut; }
    Node* GetTarget() const { return m_target; }
    int32_t GetEventIn() const { return m_eventIn; }
    bool IsQueued() const { return m_queued; }

    bool Matches(Node* source, int32_t eventOut, Node* target, int32_t eventIn, bool queued) const
    {
        return m_source == source && m_eventOut == eventOut && m_target == target
            && m_eventIn == eventIn && m_queued == queued;
    }

    // A copy of value goes to the target's eventIn, through its queue when the route is queued.
    void Deliver(const FieldValue& value, bool inCascade);

private:
    Node* m_source;
    int32_t m_eventOut;
    Node* m_target;
    int32_t m_eventIn;
    bool m_queued;
};

} // namespace orbisk
