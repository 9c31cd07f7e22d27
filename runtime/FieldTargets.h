#pragma once

#include "core/ErrorReporter.h"
#include "core/Node.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwObject.h"

#include <atomic>
#include <cstdint>

namespace orbisk {

class FieldSlot;

// One eventIn of one node as a host's or a script's field proxy holds it. Sends are told apart by
// the target's identity: a proxy keeps one target per eventIn. Any thread; the node reference is
// counted, unless the target is made not to hold its node: then whoever made it calls ForgetNode
// (browser thread) before the node goes, and the target names no node from then on.
class EventInTarget : public MwObject {
    ORBISK_TYPE(EventInTarget, MwObject)

    EventInTarget(Node* node, int32_t eventIn, bool holdsNode = true)
        : m_held(holdsNode ? node : nullptr)
        , m_node(node)
        , m_eventIn(eventIn)
    {
    }
    Node* GetNode() const { return m_node.load(std::memory_order_acquire); }
    int32_t GetEventIn() const { return m_eventIn; }
    void ForgetNode() { m_node.store(nullptr, std::memory_order_release); }

private:
    RefPtr<Node> m_held;
    std::atomic<Node*> m_node;
    int32_t m_eventIn;
};

// One eventOut of one node (the "_changed" side of an exposedField) as a host's field object holds
// it: the authoring interface's field proxies for eventOuts are made of it. Sends and observers
// tell eventOuts apart by their slot, not by the object. Any thread; the node reference is counted,
// so the slot lives as long as the object, unless the target is made not to hold its node (see
// EventInTarget).
class EventOutTarget : public MwObject {
    ORBISK_TYPE(EventOutTarget, MwObject)

    EventOutTarget(Node* node, int32_t eventOut, bool holdsNode = true)
        : m_held(holdsNode ? node : nullptr)
        , m_node(node)
        , m_eventOut(eventOut)
    {
    }
    Node* GetNode() const { return m_node.load(std::memory_order_acquire); }
    int32_t GetEventOut() const { return m_eventOut; }
    // Browser thread; null when the node has no such eventOut, or is forgotten. The node makes
    // the slot on first use.
    FieldSlot* GetSlot() const
    {
        Node* node = GetNode();
        FieldSlot* slot = node ? node->GetFieldSlot(m_eventOut) : nullptr;
        if (slot && !m_slotMade.load(std::memory_order_relaxed))
            m_slotMade.store(true, std::memory_order_relaxed);
        return slot;
    }
    // Whether GetSlot found the slot once: a node keeps its slots, so from then on GetSlot only
    // looks it up and writes nothing. Any thread.
    bool HasMadeSlot() const { return m_slotMade.load(std::memory_order_relaxed); }
    void ForgetNode() { m_node.store(nullptr, std::memory_order_release); }

private:
    RefPtr<Node> m_held;
    std::atomic<Node*> m_node;
    int32_t m_eventOut;
    mutable std::atomic<bool> m_slotMade { false };
};

// What a host subscribes to an eventOut: called on the UI thread, while the browser thread waits,
// each time the eventOut sends inside a cascade. It reads the value through the field (a query
// answered during the wait). The advise entries and the notifications hold references on it.
class EventOutObserver : public MwObject {
    ORBISK_TYPE(EventOutObserver, MwObject)

    virtual void Deliver(EventOutTarget& field, double timeStamp, void* userData) = 0;
    // The browser whose host this observer calls; null when it belongs to none.
    virtual BrowserKey GetBrowserKey() const { return nullptr; }
};

} // namespace orbisk
