#include "script/ScriptNode.h"

#include "core/Event.h"
#include "core/EventManager.h"
#include "core/FieldDecl.h"
#include "core/FieldTypes.h"
#include "core/HeldBytes.h"
#include "core/MFString.h"
#include "core/MessageIds.h"
#include "core/NodeKind.h"
#include "core/NodeType.h"
#include "core/ScriptNodeType.h"
#include "core/Url.h"
#include "platform/sys/Clock.h"
#include "runtime/BrowserAccount.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserWorkBudget.h"
#include "runtime/LoadMessages.h"
#include "runtime/WorldState.h"
#include "script/ScriptHooks.h"
#include "script/ScriptImplementation.h"
#include "script/VrmlScriptImplementation.h"
#include "script/VsBrowser.h"
#include "script/VsHeap.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orbisk {

namespace {

// Field 0 of every Script type, and eventIn 0 and eventOut 0 its two sides.
constexpr int32_t kUrlField = 0;
constexpr int32_t kSetUrlEventIn = 0;
constexpr int32_t kUrlChangedEventOut = 0;

// Inline text for the engine's own interpreter: the prefixes are all 11 characters long.
constexpr std::array<std::string_view, 3> kInlineScriptSchemes
    = { "javascript:", "vrmlscript:", "ecmascript:" };
// Code for the script hosts, which the layers above install.
constexpr std::array<std::string_view, 5> kHostedScriptSchemes
    = { "jscript:", "vbscript:", "javabc:", "java:", "clsid:" };

// URL schemes are not case-sensitive.
bool HasScheme(std::string_view text, std::string_view scheme)
{
    if (text.size() < scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return true;
}

// An entry that names a file to fetch rather than carrying its code or a host's scheme.
bool IsFetchedEntry(std::string_view text)
{
    const auto schemeOf = [text](std::string_view scheme) { return HasScheme(text, scheme); };
    return !text.empty()
        && std::none_of(kInlineScriptSchemes.begin(), kInlineScriptSchemes.end(), schemeOf)
        && std::none_of(kHostedScriptSchemes.begin(), kHostedScriptSchemes.end(), schemeOf);
}

BrowserKey CurrentBrowserKey()
{
    BrowserContext* context = BrowserContext::Current();
    return context ? context->GetBrowserKey() : nullptr;
}

// The node is the world's current node while its code runs: what the script asks of the browser
// is resolved against it.
class CurrentNode {
public:
    explicit CurrentNode(Node* node)
        : m_world(BrowserContext::Current() ? BrowserContext::Current()->FindWorldState() : nullptr)
    {
        if (m_world)
            m_world->PushCurrentNode(node);
    }
    ~CurrentNode()
    {
        if (m_world)
            m_world->PopCurrentNode();
    }
    CurrentNode(const CurrentNode&) = delete;
    CurrentNode& operator=(const CurrentNode&) = delete;

private:
    WorldState* m_world;
};

// The browser thread's processor time of the outermost call into a Script's code, of whichever
// engine, and of the choice of its code, counts against what its browser's scripts may run in the
// pass; calls it makes into other Scripts are part of it, and what the thread did for other
// browsers while the call gave way to them is not.
class WeighedCall {
public:
    WeighedCall()
    {
        const BrowserContext* context = BrowserContext::Current();
        m_pass = context ? context->GetWorkBudget() : nullptr;
        if (!m_pass)
            return;
        m_outermost = m_pass->BeginWeighing();
        if (m_outermost) {
            m_start = ThreadSeconds();
            m_givenWay = m_pass->GetGivenWaySeconds();
        }
    }
    ~WeighedCall()
    {
        if (!m_pass)
            return;
        m_pass->EndWeighing();
        if (m_outermost)
            m_pass->Spend(ThreadSeconds() - m_start - (m_pass->GetGivenWaySeconds() - m_givenWay));
    }
    WeighedCall(const WeighedCall&) = delete;
    WeighedCall& operator=(const WeighedCall&) = delete;

private:
    RefPtr<BrowserWorkBudget> m_pass;
    double m_start = 0;
    double m_givenWay = 0;
    bool m_outermost = false;
};

// Whether the browser's scripts have spent this pass, in a shown world that resumes what waits.
bool IsPassSpent()
{
    BrowserContext* context = BrowserContext::Current();
    const BrowserWorkBudget* pass = context ? context->GetWorkBudget() : nullptr;
    return pass && pass->IsSpent() && context->FindWorldState();
}

} // namespace

// The node's cookie for the code of one url entry. The node lets go of the load before it goes,
// and then the answer reaches it no more.
class ScriptCodeTag final : public MwLoadTag {
    ORBISK_TYPE(ScriptCodeTag, MwLoadTag)

    ScriptCodeTag(BrowserKey browserKey, int32_t serial, ScriptNode* node)
        : MwLoadTag(browserKey, serial)
        , m_node(node)
    {
    }
    bool IsCurrent() const override { return GetOwnWant() && GetOwnWant()->IsWanted(); }
    void OnRawData(RawBytes& data) override { m_node->OnCodeArrived(data); }

private:
    ScriptNode* m_node;
};

const NodeClassDescriptor ScriptNode::kClass = { "Script", &MakeNode<ScriptNode>, {}, {} };

ScriptNode::ScriptNode()
    : GenericNode(kKindScript)
{
}

ScriptNode::~ScriptNode()
{
    if (m_implementation) {
        // The script's shutdown runs while the node's fields are still there.
        ++m_callDepth;
        {
            const CurrentNode current(this);
            m_implementation->Shutdown();
        }
        --m_callDepth;
        m_implementation.reset();
    }
}

template <typename Work> void ScriptNode::CallImplementation(Work&& work)
{
    RefPtr<Node> self = HoldWhileBusy(this);
    ++m_callDepth;
    {
        const WeighedCall weighed;
        const CurrentNode current(this);
        work();
    }
    --m_callDepth;
    if (m_callDepth == 0 && m_reloadPending && !m_reloading)
        ReloadImplementation();
}

const MFString* ScriptNode::GetUrl()
{
    FieldValue* value = GetField(kUrlField);
    return value && value->GetType() == kMFString ? static_cast<const MFString*>(value) : nullptr;
}

void ScriptNode::CreateFieldSlots()
{
    // A Script's own fields have no table of defaults elsewhere: each starts with its
    // declaration's value.
    CreateDefaultValues();
    GenericNode::CreateFieldSlots();
}

void ScriptNode::InitializeChildren()
{
    if (MustWait()) {
        m_createWaiting = true;
        ListWaiting();
    } else
        CreateImplementation();
    GenericNode::InitializeChildren();
}

bool ScriptNode::MustWait() const
{
    return m_codeComing || m_createWaiting || !m_waiting.empty() || IsPassSpent();
}

bool ScriptNode::ListWaiting()
{
    BrowserContext* context = BrowserContext::Current();
    WorldState* world = context ? context->FindWorldState() : nullptr;
    if (!world)
        return false;
    if (m_codeComing || m_listedIn == world->GetWorldCounter())
        return true;
    world->AddWaitingWork(*this, &ScriptNode::ResumeWaiting);
    m_listedIn = world->GetWorldCounter();
    return true;
}

void ScriptNode::ResumeWaiting(Node& node)
{
    auto& script = static_cast<ScriptNode&>(node);
    script.m_listedIn = -1;
    // The first piece runs whatever the pass has left, so that each pass moves the work on.
    bool first = true;
    if (std::exchange(script.m_createWaiting, false)) {
        script.CreateImplementation();
        first = false;
    }
    BrowserContext* context = BrowserContext::Current();
    WorldState* world = context ? context->FindWorldState() : nullptr;
    // Events that came before the code wait for it, in order.
    while (!script.m_waiting.empty() && !script.m_codeComing) {
        if (!first && IsPassSpent()) {
            script.ListWaiting();
            return;
        }
        first = false;
        const std::unique_ptr<Event> event = std::move(script.m_waiting.front());
        script.m_waiting.pop_front();
        if (!world) {
            script.HandleEvent(*event);
            continue;
        }
        EventManager& events = world->GetEventManager();
        if (script.m_waitedForCode > 0) {
            // An event that waited for the code is handled as though it came now: in the step it
            // came in, an eventOut that answered its first would answer none of the others.
            --script.m_waitedForCode;
            events.RunStepApart(event->timeStamp, [&] {
                event->timeStamp = events.GetCascadeStamp().time;
                event->step = events.GetCauseStep();
                script.HandleEvent(*event);
            });
        } else {
            // One that waited for a later pass joins its step, as when it came.
            events.RunInStepOf(*event, [&] { script.HandleEvent(*event); });
        }
    }
    if (script.m_waiting.empty())
        script.m_waitingNodes.Clear();
}

std::unique_ptr<ScriptImplementation> ScriptNode::MakeImplementation(std::string_view text)
{
    for (std::string_view scheme : kInlineScriptSchemes) {
        if (HasScheme(text, scheme))
            return std::make_unique<VrmlScriptImplementation>(
                *this, text.substr(scheme.size()), CurrentBrowserKey());
    }
    for (std::string_view scheme : kHostedScriptSchemes) {
        if (HasScheme(text, scheme)) {
            const HostedScriptEntry hosted { text, scheme, text.substr(scheme.size()), {}, {} };
            return ScriptHooks::Get().GetHostedFactory()(*this, hosted, CurrentBrowserKey());
        }
    }
    return nullptr;
}

std::unique_ptr<ScriptImplementation> ScriptNode::MakeFetchedImplementation(const FetchedCode& code)
{
    if (!code.bytes || code.length <= 0)
        return nullptr;
    if (code.contentType == static_cast<int32_t>(ContentType::Java)) {
        const HostedScriptEntry hosted { code.entry, {}, code.entry, code.url,
            { code.bytes.get(), static_cast<size_t>(code.length) } };
        return ScriptHooks::Get().GetHostedFactory()(*this, hosted, CurrentBrowserKey());
    }
    if (code.contentType != static_cast<int32_t>(ContentType::JavaScript))
        return nullptr;
    std::string_view source(
        reinterpret_cast<const char*>(code.bytes.get()), static_cast<size_t>(code.length));
    // The text comes with a terminating zero.
    if (source.back() == '\0')
        source.remove_suffix(1);
    if (source.empty())
        return nullptr;
    return std::make_unique<VrmlScriptImplementation>(*this, source, CurrentBrowserKey());
}

bool ScriptNode::RequestCode(std::string_view entry)
{
    BrowserContext* context = BrowserContext::Current();
    if (!context || entry.empty())
        return false;
    const Url resolved(entry, GetSourceUrl());
    if (!resolved.GetText())
        return false;
    RefPtr<ScriptCodeTag> tag = context->MakeMediaTag<ScriptCodeTag>(this);
    if (!tag)
        return false;
    tag->SetWants(m_codeWant.Renew(), context->GetWorldLoadWant());
    if (!context->RequestMedia(DecodeUsage::Script, resolved.GetText(), tag.Get())) {
        m_codeWant.LetGo();
        return false;
    }
    m_codeComing = true;
    m_comingEntry = entry;
    m_comingUrl = resolved.GetText();
    m_droppedEvents = false;
    m_codeLoad.Start(m_comingUrl, PendingLoad::Kind::ScriptCode);
    return true;
}

void ScriptNode::OnCodeArrived(RawBytes& data)
{
    if (!m_codeComing)
        return;
    m_codeComing = false;
    const int32_t length = data.GetLength();
    m_fetched = FetchedCode { std::move(m_comingEntry), std::move(m_comingUrl), data.TakeData(),
        length, data.GetContentType() };
    m_waitedForCode = m_waiting.size();
    // The code is chosen and initialized now, as at the world's start, and the events that waited
    // for it follow; once the browser's scripts have spent the pass, in the next.
    m_createWaiting = true;
    if (IsPassSpent() && ListWaiting())
        return;
    ResumeWaiting(*this);
}

void ScriptNode::ForgetCode()
{
    m_codeWant.LetGo();
    m_codeComing = false;
    m_codeLoad.End();
    m_fetched.reset();
    m_entryIndex = 0;
    m_missingEntry.clear();
}

void ScriptNode::CreateImplementation()
{
    if (m_implementation || m_codeComing)
        return;
    const WeighedCall weighed;
    const MFString* url = GetUrl();
    // A copy: choosing an entry runs no script, but the list must not change under the loop.
    const MFString entries = url ? *url : MFString();
    for (; m_entryIndex < entries.GetCount(); ++m_entryIndex) {
        std::unique_ptr<ScriptImplementation> implementation;
        if (m_fetched) {
            const FetchedCode code = std::move(*m_fetched);
            m_fetched.reset();
            m_codeLoad.End();
            // Code that came and does not compile has said why already.
            implementation = MakeFetchedImplementation(code);
            if (!implementation && m_missingEntry.empty())
                m_missingEntry = code.entry;
        } else {
            const char* entry = entries.Get1Value(m_entryIndex);
            const std::string_view text = entry ? entry : "";
            if (IsFetchedEntry(text)) {
                if (RequestCode(text))
                    return;
                if (m_missingEntry.empty())
                    m_missingEntry = text;
                continue;
            }
            implementation = MakeImplementation(text);
        }
        if (!implementation || !implementation->IsLoaded())
            continue;
        m_implementation = std::move(implementation);
        CallImplementation([this] { m_implementation->Initialize(); });
        return;
    }
    if (m_missingEntry.empty())
        return;
    ReportMessage(kSeverityError | kSeverityBringUp, kMsgCannotLoadScript, { m_missingEntry });
    m_missingEntry.clear();
}

void ScriptNode::ReloadImplementation()
{
    RefPtr<Node> self = HoldWhileBusy(this);
    // Once: what the old code's shutdown or the new code's initialize assign to the url is kept
    // but reloads nothing more.
    m_reloading = true;
    if (m_implementation) {
        std::unique_ptr<ScriptImplementation> old = std::move(m_implementation);
        ++m_callDepth;
        {
            const CurrentNode current(this);
            old->Shutdown();
        }
        --m_callDepth;
    }
    // The code asked for before is wanted no more.
    ForgetCode();
    m_createWaiting = false;
    CreateImplementation();
    m_reloading = false;
    m_reloadPending = false;
    if (const MFString* url = GetUrl())
        SetEventOut(kUrlChangedEventOut, *url, EventCascade::Current);
}

void ScriptNode::ProcessEvent(Event& event)
{
    NodeType* type = GetNodeType();
    const EventDecl* decl = type ? type->GetEventInDecl(event.eventIn) : nullptr;
    if (!decl || !event.value || decl->GetFieldType() != event.value->GetType())
        return;
    if (m_callDepth > 0) {
        // Sent by the node's own code while it runs: handled once that call has returned, so
        // that the code never runs inside itself.
        QueueEvent(event.eventIn, std::move(event.value), true, std::move(event.held));
        return;
    }
    if (MustWait()) {
        if (m_codeComing && !KeepForCode(event))
            return;
        m_waiting.push_back(std::make_unique<Event>(std::move(event)));
        ListWaiting();
        return;
    }
    HandleEvent(event);
}

bool ScriptNode::KeepForCode(Event& event)
{
    if (!m_waitingBytes) {
        BrowserContext* context = BrowserContext::Current();
        m_waitingAccount = context ? context->GetAccount() : nullptr;
        m_waitingBytes
            = new HeldByteCount(m_waitingAccount ? &m_waitingAccount->GetHeldCount() : nullptr);
    }
    // The node answers for what waits for its code as a script does for its values; what the
    // event held where it came from (a host's place among its requests, a sending script's
    // bytes) goes back, so that a host's writes to a node whose code never comes fill nothing of
    // the host's. What waits never takes the last script's bound of the account: the scripts
    // that run keep that room. The nodes a value names are weighed as those a text makes for a
    // script, each once however many waiting events name it, and held with their charge until
    // the last waiting event has gone: once their sender lets go, the events alone keep them. An
    // event the node has no room for keeps what it held where that covers it (it names no node
    // not charged here), and is dropped otherwise.
    const int64_t bytes = kQueuedEventBytes + FieldValueBytes(*event.value);
    int64_t room = VsHeap::kMaxBytes - m_waitingBytes->GetBytes();
    if (m_waitingAccount)
        room = std::min(room, m_waitingAccount->GetRoom() - VsHeap::kMaxBytes);
    const std::optional<int64_t> nodes
        = m_waitingNodes.Weigh(*event.value, kVsMadeNodeBytes, room - bytes);
    HeldBytes held;
    HeldBytes nodesHeld;
    if (nodes && bytes + *nodes <= room && HoldForCode(*nodes, nodesHeld)
        && HoldForCode(bytes, held)) {
        if (*nodes > 0)
            m_waitingNodes.Keep(std::move(nodesHeld));
        event.held = std::move(held);
        return true;
    }
    if (event.held.GetBytes() > 0 && nodes == int64_t { 0 })
        return true;
    if (!std::exchange(m_droppedEvents, true)) {
        ReportMessage(kSeverityWarning, kMsgScriptEventsDropped,
            { std::to_string(ScriptNodeType::SourceLineOf(*this)),
                std::to_string(m_waitingBytes->GetBytes() >> 20), m_comingUrl });
    }
    return false;
}

bool ScriptNode::HoldForCode(int64_t bytes, HeldBytes& held)
{
    if (bytes == 0)
        return true;
    if (m_waitingAccount)
        return m_waitingAccount->TryHold(*m_waitingBytes, bytes, held);
    held = HeldBytes(*m_waitingBytes, bytes);
    return true;
}

void ScriptNode::HandleEvent(Event& event)
{
    if (event.eventIn == kSetUrlEventIn) {
        GenericNode::SetFieldCopy(kUrlField, *event.value);
        ReloadImplementation();
        return;
    }
    if (m_implementation)
        CallImplementation([this, &event] { m_implementation->ProcessEvent(event); });
}

void ScriptNode::NoteUrlAssigned(int32_t index)
{
    if (index == kUrlField && m_callDepth > 0)
        m_reloadPending = true;
}

void ScriptNode::SetField(int32_t index, std::unique_ptr<FieldValue> value)
{
    const NodeType* type = GetNodeType();
    if (!type || index < 0 || index >= type->GetFieldCount())
        return;
    GenericNode::SetField(index, std::move(value));
    NoteUrlAssigned(index);
}

void ScriptNode::SetFieldCopy(int32_t index, const FieldValue& value)
{
    const NodeType* type = GetNodeType();
    if (!type || index < 0 || index >= type->GetFieldCount())
        return;
    GenericNode::SetFieldCopy(index, value);
    NoteUrlAssigned(index);
}

} // namespace orbisk
