/*
 * Keeps a process-wide list of the class ids that may serve as scripts, and drives one object of
 * such a class. Construction checks the list, makes the object through a built-in maker or COM,
 * and picks how to call it: through IVrmlScriptImplementation if the object has that, else by
 * member name through IDispatch. Each event then refills the event object kept for its eventIn
 * before the call. One lock guards the lists; a ClsidScript has none.
 */
#include "hosts/ClsidScript.h"

#include "bridge/BrowserProxy.h"
#include "bridge/FieldProxy.h"
#include "core/FieldValue.h"
#include "core/MessageIds.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlNode.h"
#include "eai/VrmlRecordObjects.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComModule.h"
#include "platform/com/ComQuery.h"
#include "platform/com/Variant.h"
#include "runtime/BrowserApi.h"
#include "runtime/ConsoleReports.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

std::mutex g_classesLock;
std::vector<CLSID> g_classes;
std::vector<std::pair<CLSID, BuiltInScriptMaker>> g_builtIns;

// Returns a copy of the maker, so that Create runs it after the lock is released. A maker that
// registered a class under the lock would block on the same mutex.
BuiltInScriptMaker FindBuiltIn(const CLSID& clsid)
{
    std::lock_guard lock(g_classesLock);
    for (const auto& [id, make] : g_builtIns)
        if (id == clsid)
            return make;
    return nullptr;
}

constexpr int32_t kScriptErrorSeverity = kSeverityBringUp | kSeverityScriptForm | kSeverityError;

// The member names an IDispatch-only object is driven by, in Member order.
constexpr const char16_t* kMemberNames[]
    = { u"Initialize", u"Shutdown", u"ProcessEvent", u"EventsProcessed" };

// A read-only field object over the proxy, as its IVrmlConstField.
RefPtr<IVrmlConstField> MakeConstField(FieldProxy* proxy)
{
    const FieldObjectFactory* factory = GetFieldObjectFactory();
    if (!factory || !proxy)
        return nullptr;
    const RefPtr<IVrmlField> field = factory->CreateConstField(proxy);
    return QueryAs<IVrmlConstField>(field.Get());
}

} // namespace

void RegisterScriptClass(const CLSID& clsid)
{
    std::lock_guard lock(g_classesLock);
    if (std::find(g_classes.begin(), g_classes.end(), clsid) == g_classes.end())
        g_classes.push_back(clsid);
}

// Leaves a built-in maker in its own list, but Create asks IsScriptClass first, so the class can
// no longer be made.
void UnregisterScriptClass(const CLSID& clsid)
{
    std::lock_guard lock(g_classesLock);
    std::erase(g_classes, clsid);
}

// Replaces an earlier maker for the same class; a null maker removes the class from both lists.
// Erasing first keeps a repeated registration from leaving duplicates.
void RegisterBuiltInScriptClass(const CLSID& clsid, BuiltInScriptMaker make)
{
    std::lock_guard lock(g_classesLock);
    std::erase_if(g_builtIns, [&](const auto& entry) { return entry.first == clsid; });
    std::erase(g_classes, clsid);
    if (make) {
        g_builtIns.emplace_back(clsid, make);
        g_classes.push_back(clsid);
    }
}

bool IsScriptClass(const CLSID& clsid)
{
    std::lock_guard lock(g_classesLock);
    return std::find(g_classes.begin(), g_classes.end(), clsid) != g_classes.end();
}

// The 32 digits and four hyphens make 36 characters; a braced id has 38 and is turned away before
// parsing.
std::optional<CLSID> ParseGuidString(std::string_view text)
{
    // The general parser also takes braces; a "clsid:" entry never has them.
    if (text.size() != 36)
        return std::nullopt;
    return ParseGuid(text);
}

ClsidScript::ClsidScript(const CLSID& clsid, ClsidScriptNodeInfo info)
    : m_info(std::move(info))
{
    // Zero is a valid DISPID (the default member), so unresolved members need this explicit
    // marker.
    m_members.fill(DISPID_UNKNOWN);
    if (!Create(clsid)) {
        // Create can fail late, with an interface already held, for instance when an event cannot
        // be built. Letting go of it here is what makes IsInert true.
        Release();
        PostScriptErrorMessage(m_info.browser, m_info.sourceName, kScriptErrorSeverity, 0,
            m_info.sourceLine, kMsgScriptClassFailed, { FormatGuid(clsid) });
    }
}

ClsidScript::~ClsidScript()
{
    Release();
}

void ClsidScript::Release()
{
    m_events.clear();
    m_implementation = nullptr;
    m_dispatch = nullptr;
    m_nodeObject = nullptr;
}

bool ClsidScript::Create(const CLSID& clsid)
{
    if (!IsScriptClass(clsid))
        return false;
    IUnknown* made = nullptr;
    if (const BuiltInScriptMaker make = FindBuiltIn(clsid))
        made = make();
    else if (Failed(
                 CoCreateInstance(clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(&made))))
        made = nullptr;
    if (!made)
        return false;
    // Adopt takes over the reference that came with the new object, so every return below gives it
    // back.
    const RefPtr<IUnknown> object = RefPtr<IUnknown>::Adopt(made);
    m_implementation = QueryAs<IVrmlScriptImplementation>(object.Get());
    if (!m_implementation) {
        m_dispatch = QueryAs<IDispatch>(object.Get());
        if (!m_dispatch)
            return false;
        for (int member = 0; member < kMemberCount; ++member) {
            // A BSTR, so that callees may read its length.
            BSTR name = SysAllocString(kMemberNames[member]);
            DISPID id = DISPID_UNKNOWN;
            // A name the object does not know is no failure: its id stays unknown and InvokeMember
            // skips that call.
            if (!name || Failed(m_dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id)))
                id = DISPID_UNKNOWN;
            SysFreeString(name);
            m_members[member] = id;
        }
    }
    m_nodeObject = CreateVrmlScriptNodeObject(m_info.node.Get());
    return m_nodeObject && BuildEvents();
}

bool ClsidScript::BuildEvents()
{
    m_events.clear();
    m_events.reserve(m_info.eventIns.size());
    // An event's position must equal its eventIn's index, as ProcessEvent looks it up that way.
    // One that cannot be made therefore fails the whole build instead of being left out.
    for (const ClsidScriptNodeInfo::EventIn& eventIn : m_info.eventIns) {
        RefPtr<VrmlEvent> event(new (std::nothrow) VrmlEvent(nullptr));
        RefPtr<IVrmlConstField> value
            = MakeConstField(CreateFieldProxy(FieldTypeToEaiType(eventIn.fieldType)).Get());
        if (!event || !value)
            return false;
        BSTR name = StringToBstr(eventIn.name);
        (void)event->SetName(name);
        SysFreeString(name);
        (void)event->SetValue(value.Detach());
        m_events.emplace_back(event.Get());
    }
    return true;
}

void ClsidScript::InvokeMember(Member member, IUnknown* argument)
{
    if (!m_dispatch || m_members[member] == DISPID_UNKNOWN)
        return;
    VARIANT argumentValue;
    argumentValue.vt = VT_UNKNOWN;
    argumentValue.punkVal = argument;
    DISPPARAMS params;
    // A null argument means a call without arguments, as for Shutdown and EventsProcessed.
    if (argument) {
        params.rgvarg = &argumentValue;
        params.cArgs = 1;
    }
    (void)m_dispatch->Invoke(
        m_members[member], IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

void ClsidScript::Initialize()
{
    // An inert script takes the else branch, where InvokeMember returns at once for lack of a
    // dispatch interface.
    if (m_implementation)
        (void)m_implementation->Initialize(m_nodeObject.Get());
    else
        InvokeMember(kInitialize, m_nodeObject.Get());
}

void ClsidScript::ProcessEvent(int32_t eventIn, double timeStamp, std::unique_ptr<FieldValue> value)
{
    // With three eventIns, indexes 0 to 2 pass and 3 is dropped. The sign is tested before the
    // cast, which would turn -1 into a huge index.
    if (IsInert() || eventIn < 0 || static_cast<size_t>(eventIn) >= m_events.size() || !value)
        return;
    IVrmlEvent* event = m_events[static_cast<size_t>(eventIn)].Get();
    // Time and value are set through the setter interface, on the same event object as last time,
    // so an object that keeps the event sees it change with the next one.
    RefPtr<IVrmlEventSetter> setter = QueryAs<IVrmlEventSetter>(event);
    RefPtr<IVrmlConstField> field = MakeConstField(
        CreateFieldProxyForValue(std::move(value), &m_info.node->GetBrowser()).Get());
    if (!setter || !field)
        return;
    (void)setter->SetTimeStamp(timeStamp);
    (void)setter->SetValue(field.Detach());
    if (m_implementation) {
        (void)m_implementation->ProcessEvent(event);
        (void)m_implementation->EventsProcessed();
    } else {
        // EventsProcessed follows each single event, not a batch, on both calling paths.
        InvokeMember(kProcessEvent, event);
        InvokeMember(kEventsProcessed, nullptr);
    }
}

void ClsidScript::Shutdown()
{
    // The object stays held after this call; the destructor releases it.
    if (m_implementation)
        (void)m_implementation->Shutdown();
    else
        InvokeMember(kShutdown, nullptr);
}

} // namespace orbisk
