#pragma once

#include "core/EventManager.h"
#include "core/FieldSlot.h"
#include "core/FieldValue.h"
#include "core/GenericNode.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "core/ProtoType.h"
#include "core/RenderObject.h"
#include "core/SceneBuilder.h"
#include "core/SceneContext.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "platform/sys/RefPtr.h"
#include "tests/support/TestUniverse.h"

#include <memory>
#include <string>
#include <vector>

namespace orbisk::test {

// A node of a built-in type with its slots and default values.
inline RefPtr<Node> MakeNode(const char* typeName)
{
    SceneBuilder builder(nullptr, nullptr, &Universe());
    return builder.CreateNode(typeName);
}

// What the nodes of a probe type received, in order.
struct ProbeEvent {
    Node* node;
    int32_t eventIn;
    std::unique_ptr<FieldValue> value;
};

inline std::vector<ProbeEvent>& ProbeLog()
{
    static std::vector<ProbeEvent> log;
    return log;
}

// A small type for event tests: exposedField SFInt32 "value", eventIn SFInt32 "in" (logged and
// sent on from eventOut "out"), exposedField MFInt32 "list", eventIn SFInt32 "sink" (logged only).
inline RefPtr<NodeType> MakeProbeType()
{
    RefPtr<NodeType> type(new NodeType("Probe"));
    auto declare = [&type](FieldDecl* decl) { type->AddDeclaration(decl); };
    auto* value = new FieldDecl("value", kSFInt32, true, nullptr);
    declare(value);
    auto* setValue = new EventDecl("set_value", kEventIn, kSFInt32);
    setValue->SetPairedField(value);
    declare(setValue);
    auto* valueChanged = new EventDecl("value_changed", kEventOut, kSFInt32);
    valueChanged->SetPairedField(value);
    declare(valueChanged);
    declare(new EventDecl("in", kEventIn, kSFInt32));
    declare(new EventDecl("out", kEventOut, kSFInt32));
    auto* list = new FieldDecl("list", kMFInt32, true, nullptr);
    declare(list);
    auto* setList = new EventDecl("set_list", kEventIn, kMFInt32);
    setList->SetPairedField(list);
    declare(setList);
    auto* listChanged = new EventDecl("list_changed", kEventOut, kMFInt32);
    listChanged->SetPairedField(list);
    declare(listChanged);
    declare(new EventDecl("sink", kEventIn, kSFInt32));
    declare(new FieldDecl("plain", kSFInt32, false, nullptr));

    static const EventInHandler handlers[] = {
        &StoreExposedFieldEvent,
        [](Node& node, int32_t eventIn, const FieldValue& received) {
            ProbeLog().push_back({ &node, eventIn, received.Clone() });
            node.SetEventOut(1, received, EventCascade::Current);
        },
        &StoreExposedFieldEvent,
        [](Node& node, int32_t eventIn, const FieldValue& received) {
            ProbeLog().push_back({ &node, eventIn, received.Clone() });
        },
    };
    type->SetEventInHandlers(handlers, 4);
    type->SetFieldAccessor(&GenericNode::AccessField, -1);
    type->SetFactory([]() -> Node* { return new GenericNode(kKindWorldInfo); });
    return type;
}

inline RefPtr<Node> MakeProbe(NodeType& type)
{
    RefPtr<Node> node(type.CreateInstance());
    node->SetNodeType(&type);
    node->CreateFieldSlots();
    node->CreateDefaultValues();
    return node;
}

// Frames that record what the grouping nodes ask of them.
class RecordingFrame : public RenderObject {
public:
    RecordingFrame(Node* node, RenderObject* parent)
        : RenderObject(node, parent)
    {
        Live().push_back(this);
    }
    ~RecordingFrame() override { std::erase(Live(), this); }

    void FlagBoundsStale() override { ++staleFlags; }
    void InvalidateBounds() override { ++invalidations; }
    void RemoveChildObject(RenderObject* child) override { ++removedChildren; }
    void ResetTransform() override { ++transformResets; }

    static std::vector<RecordingFrame*>& Live()
    {
        static std::vector<RecordingFrame*> frames;
        return frames;
    }

    int staleFlags = 0;
    int invalidations = 0;
    int removedChildren = 0;
    int transformResets = 0;
};

// Makes grouping nodes attached in a TestWorld build recording frames while it lives.
class RecordingFrames {
public:
    RecordingFrames() { ++Count(); }
    ~RecordingFrames() { --Count(); }
    RecordingFrames(const RecordingFrames&) = delete;
    RecordingFrames& operator=(const RecordingFrames&) = delete;

    static bool IsActive() { return Count() > 0; }

private:
    static int& Count()
    {
        static int s_count = 0;
        return s_count;
    }
};

// The browser context of a TestWorld: its renderer makes recording frames while asked to.
class TestSceneContext : public SceneContext {
public:
    using SceneContext::SceneContext;

    std::unique_ptr<RenderObject> CreateFrameObject(Node& node, RenderObject* parent) override
    {
        if (RecordingFrames::IsActive())
            return std::unique_ptr<RenderObject>(new RecordingFrame(&node, parent));
        return SceneContext::CreateFrameObject(node, parent);
    }
    // A recording frame does not hold the renderer's visuals, which would outlive it with a
    // parent that is gone: geometry builds none while frames are recorded.
    bool BuildsVisuals() const override { return !RecordingFrames::IsActive(); }
};

// A world selected on the test's thread: its event manager stamps and schedules events.
class TestWorld {
public:
    TestWorld()
        : m_context(nullptr, &m_events, nullptr)
        , m_previous(SceneContext::Select(&m_context))
    {
    }
    ~TestWorld() { SceneContext::Select(m_previous); }

    EventManager& Events() { return m_events; }
    SceneContext& Context() { return m_context; }

    // One cascade at a frame time after the previous one.
    void BeginCascade() { m_events.UpdateTime(m_events.GetNow() + 0.05); }

private:
    EventManager m_events;
    TestSceneContext m_context;
    SceneContext* m_previous;
};

} // namespace orbisk::test
