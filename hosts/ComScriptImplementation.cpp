#include "hosts/ComScriptImplementation.h"

#include "bridge/BrowserProxy.h"
#include "bridge/NodeProxy.h"
#include "core/Event.h"
#include "core/FieldDecl.h"
#include "core/FieldValue.h"
#include "core/MessageIds.h"
#include "core/NodeType.h"
#include "core/ScriptNodeType.h"
#include "core/Url.h"
#include "hosts/ClsidScript.h"
#include "hosts/ScriptHostComponent.h"
#include "runtime/BrowserComponent.h"
#include "runtime/BrowserContext.h"
#include "runtime/ConsoleReports.h"
#include "script/ScriptNode.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace orbisk {

namespace {

constexpr int32_t kScriptErrorSeverity = kSeverityBringUp | kSeverityScriptForm | kSeverityError;

std::atomic<uint32_t> g_callBudget { 5000 };
std::atomic<int32_t> g_nextWorkerId { 0 };

std::string SourceName(const ScriptNode& node)
{
    const Url* url = node.GetSourceUrl();
    const char* name = url ? url->GetFileName() : nullptr;
    return name ? name : "";
}

// Script nodes are made on the browser thread with their browser selected.
BrowserPort* PortOf(BrowserKey browserKey)
{
    BrowserContext* context = BrowserContext::Current();
    return context && context->GetBrowserKey() == browserKey ? context->GetPort() : nullptr;
}

} // namespace

uint32_t ComScriptImplementation::GetCallBudget()
{
    return g_callBudget.load();
}

void ComScriptImplementation::SetCallBudget(uint32_t milliseconds)
{
    g_callBudget.store(milliseconds);
}

ComScriptImplementation::ComScriptImplementation(
    ScriptNode& node, std::string_view classId, BrowserKey browser)
    : ScriptImplementation(node)
    , m_browser(browser)
    , m_port(PortOf(browser))
    , m_caller(new BridgeCaller)
    , m_className(classId)
{
    const std::optional<CLSID> clsid = ParseGuidString(classId);
    if (!clsid || !IsScriptClass(*clsid)) {
        Report(kMsgScriptClassFailed, { m_className });
        return;
    }
    if (!m_port)
        return;
    RefPtr<BrowserProxy> browserProxy = GetBrowserProxy(*m_port);
    ClsidScriptNodeInfo info;
    info.browser = browser;
    m_nodeProxy = browserProxy->GetNodeProxy(&node, KeepNode::kNo);
    info.node = m_nodeProxy;
    info.sourceName = SourceName(node);
    info.sourceLine = ScriptNodeType::SourceLineOf(node);
    if (const NodeType* type = node.GetNodeType()) {
        for (int32_t i = 0; i < type->GetEventInCount(); ++i) {
            const EventDecl* decl = type->GetEventInDecl(i);
            info.eventIns.push_back(
                { decl && decl->Name() ? decl->Name() : "", decl ? decl->GetFieldType() : 0 });
        }
    }
    m_workerId = ++g_nextWorkerId;
    if (!m_port->Post<ScriptHostRequests::CreateWorker>(
            m_workerId, *clsid, std::move(info), m_caller.Get()))
        return;
    m_hasWorker = true;
    m_inert = false;
}

ComScriptImplementation::~ComScriptImplementation()
{
    // The worker lets go of the object later, and the object may still write its node then.
    DetachNode();
    if (!m_hasWorker)
        return;
    m_port->Post<ScriptHostRequests::DestroyWorker>(m_workerId);
}

void ComScriptImplementation::Report(
    int32_t stringId, std::initializer_list<std::string_view> arguments)
{
    const ScriptNode& node = GetNode();
    PostScriptErrorMessage(m_browser, SourceName(node), kScriptErrorSeverity, 0,
        ScriptNodeType::SourceLineOf(node), stringId, arguments);
}

void ComScriptImplementation::Call(std::function<void(ClsidScript&)> call)
{
    if (m_inert)
        return;
    BrowserContext* context = BrowserContext::Current();
    BrowserComponent* browser = context ? context->GetBrowserComponent() : nullptr;
    if (!m_port || !browser || !browser->IsComponentThread())
        return;
    // Only the request holds the completion: whatever becomes of the request answers the wait.
    m_port->Post<ScriptHostRequests::WorkerCall>(
        m_workerId, std::move(call), std::make_shared<ScriptCallCompletion>(*m_port, m_workerId));
    const uint32_t budget = GetCallBudget();
    if (!browser->WaitForScriptCall(m_workerId, budget)) {
        m_inert = true;
        // The call goes on without us: whatever it does to the node from now on finds no node,
        // and whatever it asks of the engine is refused.
        m_caller->CutOff();
        DetachNode();
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", budget / 1000.0);
        Report(kMsgScriptClassTimedOut, { m_className, seconds });
    }
    browser->ClearPassLists();
}

void ComScriptImplementation::Initialize()
{
    Call([](ClsidScript& script) { script.Initialize(); });
}

void ComScriptImplementation::ProcessEvent(const Event& event)
{
    if (m_inert || !event.value)
        return;
    // The object sees a copy: the node's own value stays the browser thread's.
    auto value = std::make_shared<std::unique_ptr<FieldValue>>(event.value->Clone());
    const int32_t eventIn = event.eventIn;
    const double timeStamp = event.timeStamp;
    Call([eventIn, timeStamp, value](
             ClsidScript& script) { script.ProcessEvent(eventIn, timeStamp, std::move(*value)); });
}

void ComScriptImplementation::Shutdown()
{
    // A node without references is being deleted: its shutdown comes from its destructor, and
    // nothing may take a reference to it any more, so the object's requests get no answer.
    if (GetNode().GetRefCount() <= 0)
        DetachNode();
    Call([](ClsidScript& script) { script.Shutdown(); });
}

void ComScriptImplementation::DetachNode()
{
    if (m_nodeProxy)
        m_nodeProxy->DetachNode();
}

} // namespace orbisk
