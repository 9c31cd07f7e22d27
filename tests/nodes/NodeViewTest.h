#pragma once

#include "core/EventManager.h"
#include "core/FieldSlot.h"
#include "core/MFNode.h"
#include "core/ProtoInstance.h"
#include "core/SFNode.h"
#include "core/SceneContext.h"
#include "render/NavigationView.h"
#include "runtime/BrowserContext.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldState.h"
#include "tests/loading/WorldTestSupport.h"
#include "tests/render/RenderTestSupport.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk::test {

// The UI side of the test's browser: the test reads its queue instead of running it.
class RecordingUserInterface final : public UIComponent {
public:
    // What was posted since the last take, oldest first: "status <text>", "clear", "click <url>
    // <parameters>" (a link the user clicked; "go ..." from elsewhere), "setting <setting>
    // <value>", "popup <on>", and the name of any other operation's message.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        while (MwMessage* message = TryPopNext(0, false)) {
            taken.push_back(Describe(*message));
            message->Release();
        }
        return taken;
    }

    static std::string Setting(BrowserSetting setting, int32_t value)
    {
        return "setting " + std::to_string(int32_t(setting)) + " " + std::to_string(value);
    }

private:
    static std::string Describe(MwMessage& message)
    {
        if (auto* status = As<MwCall<UINotice::AnchorStatus>>(&message))
            return "status " + std::get<1>(status->GetArguments());
        if (IsA<MwCall<UINotice::ClearAnchorStatus>>(&message))
            return "clear";
        if (auto* link = As<MwCall<UIRequest::NavigateUrl>>(&message)) {
            const auto& [key, url, parameters, source] = link->GetArguments();
            std::string text = (source == NavigationSource::UserClick ? "click " : "go ") + url;
            for (const std::string& parameter : parameters)
                text += " " + parameter;
            return text;
        }
        if (auto* setting = As<MwCall<UINotice::BrowserSettingChanged>>(&message))
            return Setting(
                std::get<1>(setting->GetArguments()), std::get<2>(setting->GetArguments()));
        if (auto* popup = As<MwCall<UISwitch::EnablePopupMenu>>(&message))
            return "popup " + std::to_string(std::get<1>(popup->GetArguments()));
        return message.GetTypeId().Name();
    }
};

// The browser's context as the runtime gives it: its world state binds through the view, the
// world runs on the test's clock, and frames come from the view. It keeps the Inline requests
// for the test to answer, and its UI side records what the world posts there.
class ViewSceneContext final : public BrowserContext {
public:
    struct InlineRequest {
        RefPtr<Node> node;
        InlineLoadTarget* target;
        std::string url;
    };

    ViewSceneContext(RenderView* view, EventManager* events)
        : BrowserContext(nullptr)
        , m_view(view)
        , m_events(events)
    {
        GetWorldState().SetView(view);
    }
    EventManager* GetEventManager() const override { return m_events; }
    std::unique_ptr<RenderObject> CreateFrameObject(Node& node, RenderObject* parent) override
    {
        return m_view->CreateFrameObject(node, parent);
    }
    bool RequestInlineWorld(
        Node& inlineNode, InlineLoadTarget& target, std::string_view url) override
    {
        inlineRequests.push_back({ RefPtr<Node>(&inlineNode), &target, std::string(url) });
        return true;
    }
    UIComponent* GetUserInterface() const override { return m_ui.get(); }
    // What the world posted to the UI side since the last take (RecordingUserInterface::Take).
    std::vector<std::string> TakeUIRequests() { return m_ui->Take(); }

    std::vector<InlineRequest> inlineRequests;

private:
    const std::unique_ptr<RecordingUserInterface> m_ui = std::make_unique<RecordingUserInterface>();
    RenderView* m_view;
    EventManager* m_events;
};

// Every node of a scene graph reached through node fields, depth first, each once.
inline void VisitNodes(
    Node* node, const std::function<void(Node&)>& visit, std::vector<Node*>& seen)
{
    if (!node || std::find(seen.begin(), seen.end(), node) != seen.end())
        return;
    seen.push_back(node);
    visit(*node);
    NodeType* type = node->GetNodeType();
    for (int32_t i = 0; type && i < type->GetFieldCount(); ++i) {
        FieldValue* value = node->GetField(i);
        if (value && value->GetType() == kSFNode)
            VisitNodes(static_cast<SFNode*>(value)->GetNode(), visit, seen);
        else if (value && value->GetType() == kMFNode) {
            for (Node* child : static_cast<MFNode*>(value)->ToArray())
                VisitNodes(child, visit, seen);
        }
    }
}

// A world read from VRML text and shown in a window-less view whose scene context is selected,
// with a clock of its own.
class NodeViewTest : public ViewTest {
protected:
    // A navigation view brings the pointer picker and the viewer queries of the sensors.
    enum class ViewKind { Render, Navigation };
    explicit NodeViewTest(ViewKind kind = ViewKind::Render)
        : m_viewKind(kind)
    {
    }

    void SetUp() override
    {
        ViewTest::SetUp();
        if (HasFatalFailure())
            return;
        if (m_viewKind == ViewKind::Navigation) {
            auto view = std::make_unique<NavigationView>(nullptr, kWidth, kHeight, &m_settings);
            m_navigation = view.get();
            m_view = std::move(view);
            m_view->SetSceneContext(&m_context);
            m_view->ResetScene();
            m_view->SetWorldReady(true);
        }
        m_scene = std::make_unique<ViewSceneContext>(m_view.get(), &m_events);
        m_sceneSelection = std::make_unique<SceneContext::Selection>(m_scene.get());
    }
    void TearDown() override
    {
        if (m_view)
            m_view->SetWorld(nullptr);
        m_world = nullptr;
        // Inline worlds go while their world's bindings are there.
        if (m_scene)
            m_scene->inlineRequests.clear();
        m_sceneSelection.reset();
        m_scene.reset();
        ViewTest::TearDown();
    }

    WorldState& GetWorld() { return m_scene->GetWorldState(); }

    // Reads and shows a world; false when it did not compile.
    bool Show(std::string_view text)
    {
        m_world = ReadText(text);
        if (!m_world || m_world->GetBodyNodeCount() != 1)
            return false;
        m_view->SetWorld(m_world->GetBodyNode(0));
        return true;
    }

    // The node DEF'd under that name in the shown world.
    Node* Def(const char* name)
    {
        Node* found = nullptr;
        std::vector<Node*> seen;
        VisitNodes(
            m_world ? m_world->GetBodyNode(0) : nullptr,
            [&](Node& node) {
                DefEntry* decl = node.GetInstanceDecl();
                if (!found && decl && decl->Name() && std::strcmp(decl->Name(), name) == 0)
                    found = &node;
            },
            seen);
        return found;
    }

    // Sends an event to an eventIn (or exposedField) by name, as a route does in a cascade.
    void Send(Node* node, const char* eventIn, std::unique_ptr<FieldValue> value)
    {
        ASSERT_NE(node, nullptr);
        const FieldDecl* decl = node->GetNodeType()->FindDeclaration(eventIn);
        ASSERT_NE(decl, nullptr) << eventIn;
        const EventDecl* event = AsEventDecl(decl) ? AsEventDecl(decl) : decl->GetEvent(kEventIn);
        ASSERT_NE(event, nullptr) << eventIn;
        node->SendEvent(event->GetIndex(), std::move(value), true);
    }

    // The changes collected in the cascade reach the render objects.
    void EndCascade()
    {
        m_events.ProcessPendingNodes();
        m_events.ProcessUpdates();
    }
    void BeginCascade() { m_events.UpdateTime(m_events.GetNow() + 0.05); }

    // Counts what an eventOut sends.
    struct Counter {
        int sends = 0;
        static void Count(FieldSlot&, void* data) { ++static_cast<Counter*>(data)->sends; }
    };
    void Listen(Node* node, const char* eventOut, Counter& counter)
    {
        FieldSlot* slot = node->FindEventOutSlot(eventOut);
        ASSERT_NE(slot, nullptr) << eventOut;
        for (int32_t i = 0; i < node->GetFieldSlotCount(); ++i) {
            if (node->GetFieldSlot(i) == slot)
                node->AddEventOutListener(i, &Counter::Count, &counter);
        }
    }

    ViewKind m_viewKind;
    NavigationView* m_navigation = nullptr;
    EventManager m_events;
    std::unique_ptr<ViewSceneContext> m_scene;
    std::unique_ptr<SceneContext::Selection> m_sceneSelection;
    RefPtr<ProtoInstance> m_world;
};

} // namespace orbisk::test
