#pragma once

#include "core/EventStamp.h"
#include "core/FieldValue.h"
#include "core/HeldBytes.h"
#include "core/NodeKind.h"
#include "core/TypeId.h"
#include "platform/sys/RefPtr.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orbisk {

class BinaryWriter;
class DefEntry;
class EventManager;
class FieldSlot;
class NodeType;
class RenderObject;
class Route;
class String;
class Url;
class VisitedNodeSet;
struct Event;

// Which cascade an eventOut's events belong to, and so their time stamp: the one being processed
// (its time), or a new one that starts with them (the clock's time: a sensor's tick, a host's call,
// a file that arrived).
enum class EventCascade : bool { New = false, Current = true };

// Called by an eventOut slot for every send, with the data given at registration.
using EventOutCallback = void (*)(FieldSlot& slot, void* data);

// The base of every scene node: its type and instance declaration, its eventOut slots, the routes
// that leave and reach it, its queue of events not yet processed, its parents and the attach
// protocol. Field values are kept by the derived class where the type's field accessor finds them.
//
// Built on a compile job thread and handed over whole; from then on used on the browser thread
// only. The reference count is atomic because references are taken on every engine thread.
class Node {
    ORBISK_ROOT_TYPE(Node)
public:
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node();

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // A reference only while another holder still has one; false for a node that nobody holds
    // yet or whose last reference has gone. Lookups that hand out nodes they find through raw
    // pointers take theirs so.
    [[nodiscard]] bool TryAddRef();
    // The last reference hands the node to NodeReaper, which deletes it on the browser thread.
    void Release();
    // Negative once the last reference has gone.
    int32_t GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // Passes the event to the type's handler of its eventIn. A value of another type than the
    // eventIn's is dropped.
    virtual void ProcessEvent(Event& event);
    // Whether the node's eventIns can change what a view draws. Nodes that only compute, sense or
    // sound answer false: a cascade whose events reach only such nodes leaves the picture as it
    // was.
    virtual bool ChangesPicture() const { return true; }

    // The value of the field or exposedField of that name, not a copy; null for other names.
    virtual FieldValue* GetFieldByName(std::string_view name);
    // The value stored for field index, not a copy; null when there is none.
    virtual FieldValue* GetField(int32_t index);
    // Takes the value in every case. A stored value is assigned from it; the "_changed" slot of an
    // exposedField takes a copy without sending anything. A value of another type than the
    // field's is dropped.
    virtual void SetField(int32_t index, std::unique_ptr<FieldValue> value);
    // The same with a copy of value.
    virtual void SetFieldCopy(int32_t index, const FieldValue& value);
    // While the node is being built: a whole value that is not a node value becomes the field's
    // own object in place of the one stored (its script tags carried over) instead of being
    // copied into it; anything else goes to SetField.
    void SetBuiltField(int32_t index, std::unique_ptr<FieldValue> value);

    // The effective parent: the newest parent, looking through PROTO instances that hold this
    // node in their body.
    virtual Node* GetParent();
    virtual Node* GetImplementation() { return this; }
    virtual Node* GetPrimaryNode() { return this; }
    virtual RenderObject* GetRenderObject() { return nullptr; }
    virtual int32_t GetKind() const = 0;

    // Once per node: initializes the nodes held in its node-valued fields, depth first.
    void Initialize();
    bool IsInitialized() const { return m_initialized; }

    // Builds the node's render objects under parent. A node met again inside its own attach work
    // (it contains itself) reports 10515 and attaches nothing there.
    void AttachTo(Node* parent, bool hidden);
    // Set while the node's own attach work runs.
    bool IsAttaching() const { return m_attaching; }
    virtual void DetachFrom(Node* parent);
    virtual Node* GetEnclosingGroup();
    // Commits the changes of the modified mask to the render objects.
    virtual void Update();
    // The per-frame work of time-dependent nodes, called by the event manager; nothing here.
    virtual void Tick() { }
    // The event manager that ticks this node goes away: the node forgets it.
    virtual void ClockDestroyed(EventManager* clock) { }

    void SetNodeType(NodeType* type);
    NodeType* GetNodeType() const { return m_type; }
    void SetInstanceDecl(DefEntry* decl);
    DefEntry* GetInstanceDecl() const { return m_instanceDecl; }

    // Makes the node's eventOuts available as slots. A slot itself is made when it is first asked
    // for (a route, a listener or a send): most nodes of a world never send, and a slot per
    // eventOut cost more than the rest of such a node.
    virtual void CreateFieldSlots();
    // A default value for every field that has none yet.
    virtual void CreateDefaultValues();

    virtual void ChildChanged(int32_t code) { }
    void SetModified(int32_t value) { m_modified = value; }
    int32_t GetModified() const { return m_modified; }
    // Sets a bit of the modified mask; the first bit set queues the node for Update after the
    // cascade. Without an event manager (a node made before its world) the change waits: it is
    // queued by the next change made with one, or applied at the next attach.
    void MarkChanged(int32_t bit);

    // Fills out with the node's VRML text (VrmlWriter::AppendNode) and returns it. Not virtual:
    // the one writer decides for every class, Script nodes included.
    String& Write(String& out, VisitedNodeSet& context);
    virtual void WriteBinary(BinaryWriter& writer) { }

    // A Switch ancestor shows or hides the branch that holds this node.
    virtual void ShowFrom(Node* ancestor) { }
    virtual void HideFrom(Node* ancestor) { }

    // Parents are not counted references; the newest comes first. A null parent is not added.
    void AddParent(Node* parent);
    bool RemoveParent(Node* parent);
    const std::vector<Node*>& GetParents() const { return m_parents; }
    void NotifyParents(int32_t code);
    // The effective parent when its kind is kind (Inline and the root group count as grouping
    // nodes); otherwise null, after reporting 10510 with description unless it is null.
    Node* CheckParentKind(int32_t kind, const char* description);

    // Sends value from an eventOut; the caller keeps value.
    void SetEventOut(int32_t eventOut, const FieldValue& value, EventCascade cascade);
    // Delivers an event to this node at once, or through its queue and the event manager.
    void SendEvent(int32_t eventIn, std::unique_ptr<FieldValue> value, bool inCascade);
    // held stays with the event until it has been handled.
    void QueueEvent(
        int32_t eventIn, std::unique_ptr<FieldValue> value, bool inCascade, HeldBytes held = {});
    // Processes every queued event, oldest first, including those queued meanwhile.
    void ProcessQueuedEvents();
    int32_t GetQueuedEventCount() const;

    // Routes are owned by their source; an exact duplicate is ignored.
    void AddRoute(int32_t eventOut, Node* target, int32_t eventIn, bool queued);
    void DeleteRoute(int32_t eventOut, Node* target, int32_t eventIn, bool queued);
    // False when a name does not resolve to an eventOut of this node or an eventIn of target, or
    // when the two take different types.
    bool AddRouteByName(
        std::string_view eventOutName, Node* target, std::string_view eventInName, bool queued);
    bool DeleteRouteByName(
        std::string_view eventOutName, Node* target, std::string_view eventInName, bool queued);
    Route* FindRoute(
        Node* source, int32_t eventOut, Node* target, int32_t eventIn, bool queued) const;
    const std::vector<Route*>& GetOutRoutes() const;
    const std::vector<Route*>& GetInRoutes() const;
    void LinkOutRoute(Route* route);
    void UnlinkOutRoute(Route* route);
    void LinkInRoute(Route* route);
    void UnlinkInRoute(Route* route);
    // On the route's source: stops the route listening and takes it off the outgoing list.
    void RemoveOutRoute(Route* route);

    bool AddEventOutListener(int32_t eventOut, EventOutCallback callback, void* data);
    bool RemoveEventOutListener(int32_t eventOut, EventOutCallback callback, void* data);
    // Made on first use; an exposedField's "_changed" slot starts with the field's value. Null
    // before CreateFieldSlots and for indexes out of range.
    FieldSlot* GetFieldSlot(int32_t eventOut) const;
    int32_t GetFieldSlotCount() const;
    // The slot of an eventOut, or of an exposedField's "_changed" side; null for other names.
    FieldSlot* FindEventOutSlot(std::string_view name) const;

    // The file the node was read from, else the current world's base URL; may be null.
    Url* GetSourceUrl() const;
    void SetSourceUrl(Url* url);

    // The Inline whose recursion check last passed this node; never reset.
    const Node* GetVisitMark() const { return m_visitMark; }
    void SetVisitMark(const Node* mark) { m_visitMark = mark; }

protected:
    Node();

    // The class's attach work; runs inside AttachTo's recursion guard.
    virtual void DoAttach(Node* parent, bool hidden) = 0;
    // The class's part of Initialize; the base initializes the nodes held in its fields.
    virtual void InitializeChildren();
    // A console line about the node, naming the file it was read from.
    void ReportMessage(int32_t severity, int32_t messageId,
        std::initializer_list<std::string_view> arguments) const;

    // Slots are replaced only while the node is being built; these are made at once.
    void ResetFieldSlots(std::vector<std::unique_ptr<FieldSlot>> slots);
    // The slot when it was made already; never makes one.
    FieldSlot* FindMadeFieldSlot(int32_t eventOut) const;

private:
    friend class EventManager;

    void ReportError(int32_t messageId, std::string_view argument) const;
    // The oldest event of the outside queue, in a step of its own (EventManager).
    void ProcessOutsideEvent();
    // SetField and SetFieldCopy: owned, when given, holds value and may be taken.
    void StoreField(int32_t index, const FieldValue& value, std::unique_ptr<FieldValue>* owned);
    FieldSlot* MakeFieldSlot(int32_t eventOut) const;

    // The queued events, the routes and the made slots: made when the node first needs one. Most
    // nodes of a big world never queue an event, have no route and send nothing, and the empty
    // lists were half of such a node.
    struct EventState;
    EventState& Events() const;

    int32_t m_modified = 0;
    // The event manager whose rings hold this node, and how many entries there are.
    int32_t m_managerEntries = 0;
    EventManager* m_manager = nullptr;
    mutable std::unique_ptr<EventState> m_events;
    std::vector<Node*> m_parents;
    // For a node with many parents (a Material that thousands of Appearances share): how many
    // entries each parent has, so that removing a parent with one entry may look for it from
    // both ends; the list's own order is kept.
    std::unique_ptr<std::unordered_map<Node*, uint32_t>> m_parentCounts;
    NodeType* m_type = nullptr;
    DefEntry* m_instanceDecl = nullptr;
    // kDying once the last reference went: a reference taken and dropped again while the node
    // waits to be deleted never reaches 0 a second time.
    static constexpr int32_t kDying = INT32_MIN / 2;
    std::atomic<int32_t> m_refCount { 0 };
    bool m_initialized = false;
    bool m_attaching = false;
    // The modified mask holds changes that no event manager has queued.
    bool m_changesNotQueued = false;
    bool m_slotsCreated = false;
    Url* m_sourceUrl = nullptr;
    const Node* m_visitMark = nullptr;
};

// A reference for the length of a call that may release the last other one. A node that nobody
// holds yet is left alone: counting it up and down would delete it.
inline RefPtr<Node> HoldWhileBusy(Node* node)
{
    return RefPtr<Node>(node && node->GetRefCount() > 0 ? node : nullptr);
}

// The stamp of an event sent now: inside a cascade the frame's, or that of the event from outside
// the cascade being handled; else a fresh reading of the current world's clock.
EventStamp GetEventStamp(bool inCascade);

// The listener callback of routes: data is the Route.
void DeliverToRoute(FieldSlot& slot, void* data);

} // namespace orbisk
