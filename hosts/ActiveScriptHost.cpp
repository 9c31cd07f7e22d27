/*
 * Runs a Script node's JScript or VBScript source in an Active Scripting engine and stands between
 * the two. The host is the engine's site and also the global object "Script", whose member IDs are
 * computed from the node type's declarations. Events come in through ProcessEvent, which calls the
 * script function of the same name; eventOuts the script assigns are collected and sent after that
 * call. A script error marks the host failed, and the engine is closed once no call is running.
 * End cuts the tie to the node, after which members no longer resolve.
 */
#include "hosts/ActiveScriptHost.h"

#include "core/Event.h"
#include "core/FieldDecl.h"
#include "core/FieldSlot.h"
#include "core/FieldTypes.h"
#include "core/MessageIds.h"
#include "core/NodeType.h"
#include "core/ScriptNodeType.h"
#include "core/Url.h"
#include "hosts/ScriptFieldObject.h"
#include "platform/com/Bstr.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserWorkBudget.h"
#include "runtime/ConsoleReports.h"
#include "script/ScriptNode.h"

#include <array>
#include <string>
#include <utility>

namespace orbisk {

namespace {

// The field type names that make new values, in member order.
constexpr std::array<const char*, 16> kTypeNames = { "SFColor", "SFImage", "SFNode", "SFRotation",
    "SFVec2f", "SFVec3f", "MFColor", "MFFloat", "MFInt32", "MFNode", "MFRotation", "MFString",
    "MFTime", "MFVec2f", "MFVec3f", "VrmlMatrix" };
// The order is fixed by Resolve, which takes the first ID after the type names as toString and the
// next as trace.
constexpr const char* kGlobalMethods[] = { "toString", "trace" };

// The information word of a line that "trace" prints: shown, and the console brought up.
constexpr int32_t kTraceSeverity = kSeverityBringUp | kSeverityInfo;

// Searches the type table from kSFBool to kLastFieldType, both included; a name that is not there
// gives kNoFieldType.
int32_t TypeCodeOfName(std::string_view name)
{
    for (int32_t type = kSFBool; type <= kLastFieldType; ++type) {
        if (name == GetFieldTypeInfo(type).name)
            return type;
    }
    return kNoFieldType;
}

// Empty when the node has no source URL or the URL has no file name.
std::string SourceName(const ScriptNode& node)
{
    const Url* url = node.GetSourceUrl();
    const char* name = url ? url->GetFileName() : nullptr;
    return name ? name : "";
}

constexpr int32_t kScriptErrorSeverity = kSeverityBringUp | kSeverityScriptForm | kSeverityError;

} // namespace

ActiveScriptHost::ActiveScriptHost(
    ScriptNode& node, ActiveScriptLanguage language, BrowserKey browser)
    : m_node(&node)
    , m_browser(browser)
    , m_account(BrowserContext::AccountOf(browser))
    , m_engineClsid(
          language == ActiveScriptLanguage::JScript ? kJScriptEngineClsid : kVBScriptEngineClsid)
    , m_valueBudget(new ScriptValueBudget(m_account.Get()))
{
}

// False only when no engine can be made. The results of the later steps are dropped: an error in
// the script arrives through OnScriptError, and Start still returns true, with the engine already
// closed by CloseIfFailed.
bool ActiveScriptHost::Start(std::string_view source, const ActiveScriptLimits& limits)
{
    ActiveScriptLimits shared = limits;
    shared.callSeconds *= BrowserWorkBudget::GetTimeScale();
    // The heap callbacks use m_account without a check, so the host offers itself as heap share
    // only when there is an account.
    if (m_account)
        shared.heapShare = this;
    m_engine = CreateActiveScriptEngine(m_engineClsid, shared);
    if (!m_engine)
        return false;
    (void)m_engine->SetScriptSite(this);
    (void)m_engine->InitNew();
    const std::u16string code = ScriptTextToUtf16(source);
    (void)m_engine->ParseScriptText(code);
    (void)m_engine->AddNamedItem("Script", SCRIPTITEM_GLOBALMEMBERS);
    // Connecting can run the script's top-level code. The raised depth keeps a CloseIfFailed
    // reached from inside it from closing the engine while that code is still running.
    ++m_callDepth;
    (void)m_engine->SetScriptState(ScriptState::Connected);
    --m_callDepth;
    CloseIfFailed();
    return true;
}

bool ActiveScriptHost::TakeHeapBytes(std::size_t bytes)
{
    // Reached through heapShare, which Start sets only with an account. A false return tells the
    // engine that the browser's share is used up.
    return m_account->TryCharge(static_cast<int64_t>(bytes));
}

void ActiveScriptHost::GiveHeapBytes(std::size_t bytes)
{
    m_account->Refund(static_cast<int64_t>(bytes));
}

// Calls can nest: an error at depth 2 leaves the engine open while the inner and then the outer
// call return, and it is closed when the depth is back at 0.
void ActiveScriptHost::CloseIfFailed()
{
    // A script that failed keeps nothing: what it held goes back to the browser's account at
    // once, not when its world goes.
    if (m_failed && m_callDepth == 0)
        CloseEngine();
}

void ActiveScriptHost::CloseEngine()
{
    if (!m_engine)
        return;
    // The engine lets go of the item and of every object the script still holds.
    (void)m_engine->Close();
    // An empty m_engine marks the closed state, so a second CloseEngine does nothing.
    m_engine.reset();
}

ActiveScriptHost::~ActiveScriptHost() = default;

void* ActiveScriptHost::FindInterface(const IID& iid)
{
    return iid == IID_IDispatchEx ? static_cast<IDispatch*>(this) : ComObject::FindInterface(iid);
}

// Closing the engine drops its references to this host, which could be the last ones; the extra
// reference keeps the object alive until the members below are cleared. m_ended is set first so
// that a nested End returns at once. Assignments not yet sent are discarded.
void ActiveScriptHost::End()
{
    if (m_ended)
        return;
    m_ended = true;
    AddRef();
    CloseEngine();
    m_pending.clear();
    m_node = nullptr;
    Release();
}

NodeType* ActiveScriptHost::GetType() const
{
    return m_node ? m_node->GetNodeType() : nullptr;
}

// IDs start at 1 and run through fields, eventIns, eventOuts, type names and global methods. With
// 2 fields, 1 eventIn and 1 eventOut, the fields are 1 and 2, the eventIn 3, the eventOut 4, the
// 16 type names 5 to 20, toString 21 and trace 22.
DISPID ActiveScriptHost::FirstTypeNameId() const
{
    const NodeType* type = GetType();
    if (!type)
        return 1;
    return type->GetFieldCount() + type->GetEventInCount() + type->GetEventOutCount() + 1;
}

// The inverse of that numbering, giving an index within the member's own group. With the same
// counts, ID 4 is eventOut 4 - 2 - 1 - 1 = 0. IDs outside the range, and all IDs once the node is
// gone, give Member::None.
ActiveScriptHost::MemberRef ActiveScriptHost::Resolve(DISPID id) const
{
    const NodeType* type = GetType();
    if (!type || id < 1)
        return {};
    const int32_t fields = type->GetFieldCount();
    const int32_t eventIns = type->GetEventInCount();
    const int32_t eventOuts = type->GetEventOutCount();
    if (id <= fields)
        return { Member::Field, id - 1 };
    if (id <= fields + eventIns)
        return { Member::EventIn, id - fields - 1 };
    if (id <= fields + eventIns + eventOuts)
        return { Member::EventOut, id - fields - eventIns - 1 };
    const DISPID typeName = id - FirstTypeNameId();
    if (typeName < static_cast<DISPID>(kTypeNames.size()))
        return { Member::TypeName, typeName };
    if (typeName == static_cast<DISPID>(kTypeNames.size()))
        return { Member::ToString, 0 };
    if (typeName == static_cast<DISPID>(kTypeNames.size()) + 1)
        return { Member::Trace, 0 };
    return {};
}

HRESULT ActiveScriptHost::GetIDsOfNames(
    const IID&, char16_t** names, uint32_t count, LCID, DISPID* ids)
{
    if (!names || !ids)
        return E_POINTER;
    const NodeType* type = GetType();
    HRESULT result = S_OK;
    for (uint32_t n = 0; n < count; ++n) {
        // Each name gets its own result: one unknown name makes the call return
        // DISP_E_UNKNOWNNAME, but the others still receive their IDs.
        ids[n] = DISPID_UNKNOWN;
        const std::string name = DispatchNameToString(names[n]);
        if (!type) {
            result = DISP_E_UNKNOWNNAME;
            continue;
        }
        // Declarations are looked up first, so a field or event named like a type name or a global
        // method hides it.
        if (const FieldDecl* decl = type->FindDeclaration(name)) {
            const int32_t fields = type->GetFieldCount();
            // An event's index counts within its direction, so eventOuts are moved past the fields
            // and the eventIns; the + 1 is there because IDs start at 1.
            if (const EventDecl* event = AsEventDecl(const_cast<FieldDecl*>(decl)))
                ids[n] = (event->GetDirection() == kEventIn ? fields
                                                            : fields + type->GetEventInCount())
                    + event->GetIndex() + 1;
            else
                ids[n] = decl->GetIndex() + 1;
            continue;
        }
        bool found = false;
        for (size_t i = 0; i < kTypeNames.size() && !found; ++i) {
            if (name == kTypeNames[i]) {
                ids[n] = FirstTypeNameId() + static_cast<DISPID>(i);
                found = true;
            }
        }
        for (size_t i = 0; i < std::size(kGlobalMethods) && !found; ++i) {
            if (name == kGlobalMethods[i]) {
                ids[n] = FirstTypeNameId() + static_cast<DISPID>(kTypeNames.size() + i);
                found = true;
            }
        }
        if (!found)
            result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

IActiveScriptMembers::Kind ActiveScriptHost::GetMemberKind(DISPID id)
{
    switch (Resolve(id).kind) {
    case Member::None:
        return Kind::None;
    case Member::ToString:
    case Member::Trace:
        return Kind::Method;
    // Type names are properties too: Invoke makes the new value when the name is read.
    default:
        return Kind::Property;
    }
}

// Lists the names in ID order, so entry n belongs to ID n + 1.
void ActiveScriptHost::GetMemberNames(std::vector<std::string>& names)
{
    const NodeType* type = GetType();
    if (!type)
        return;
    for (int32_t i = 0; i < type->GetFieldCount(); ++i)
        names.emplace_back(type->GetFieldDecl(i)->Name());
    for (int32_t i = 0; i < type->GetEventInCount(); ++i)
        names.emplace_back(type->GetEventInDecl(i)->Name());
    for (int32_t i = 0; i < type->GetEventOutCount(); ++i)
        names.emplace_back(type->GetEventOutDecl(i)->Name());
    names.insert(names.end(), kTypeNames.begin(), kTypeNames.end());
    names.insert(names.end(), std::begin(kGlobalMethods), std::end(kGlobalMethods));
}

const FieldValue* ActiveScriptHost::CurrentEventOut(int32_t eventOut) const
{
    // What the script assigned in this call and has not gone out yet counts: a second component
    // written through a bound object keeps the first.
    for (const Pending& pending : m_pending) {
        if (pending.eventOut == eventOut)
            return pending.value.get();
    }
    const FieldSlot* slot = m_node ? m_node->GetFieldSlot(eventOut) : nullptr;
    return slot ? slot->GetValue() : nullptr;
}

HRESULT ActiveScriptHost::Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params,
    VARIANT* result, EXCEPINFO*, uint32_t*)
{
    // Stands in for missing parameters, so the code below can read cArgs without a null check.
    static DISPPARAMS s_none;
    if (!params)
        params = &s_none;
    if (result)
        (void)VariantClear(result);
    // A kind other than None means that Resolve found a node type, so type and m_node are not null
    // in the cases below.
    const MemberRef member = Resolve(id);
    NodeType* type = GetType();
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    switch (member.kind) {
    case Member::None:
        return DISP_E_MEMBERNOTFOUND;
    case Member::Field:
    case Member::EventIn:
    case Member::EventOut: {
        if (flags & DISPATCH_METHOD)
            return E_FAIL;
        // Scripts can neither read nor assign an eventIn; its value reaches them as a function
        // argument.
        if (member.kind == Member::EventIn && (put || (flags & DISPATCH_PROPERTYGET)))
            return E_FAIL;
        const FieldDecl* decl = member.kind == Member::Field ? type->GetFieldDecl(member.index)
                                                             : type->GetEventOutDecl(member.index);
        if (flags & DISPATCH_PROPERTYGET) {
            const FieldValue* value = member.kind == Member::Field ? m_node->GetField(member.index)
                                                                   : CurrentEventOut(member.index);
            // The host goes along as container with the ID as key. An object made for the value
            // can thus read and write the member through GetValue and SetValue.
            return FieldValueToScriptValue(this, decl->GetFieldType(), value,
                static_cast<IVrmlScriptValueContainer*>(this), id, result);
        }
        if (put) {
            if (params->cArgs != 1)
                return E_FAIL;
            // The value is converted to the declared field type first; if that fails, the member
            // keeps its old value.
            std::unique_ptr<FieldValue> value = ScriptValueToFieldValue(
                this, decl->GetFieldType(), params->rgvarg[params->cArgs - 1]);
            if (!value)
                return E_FAIL;
            SetValue(*value, id);
        }
        return S_OK;
    }
    case Member::TypeName: {
        if (!(flags & DISPATCH_PROPERTYGET))
            return E_FAIL;
        const int32_t typeCode = TypeCodeOfName(kTypeNames[static_cast<size_t>(member.index)]);
        const FieldTypeInfo& info = GetFieldTypeInfo(typeCode);
        // SFImage and types without a default maker cannot be created this way and end in E_FAIL.
        IDispatch* object = typeCode == kSFImage || !info.makeDefault
            ? nullptr
            : NewScriptFieldObject(this, info.makeDefault());
        if (!object)
            return E_FAIL;
        // The new object's reference passes to the caller with the result; if no result is wanted
        // it has to be released here.
        if (result) {
            result->vt = VT_DISPATCH;
            result->pdispVal = object;
        } else {
            object->Release();
        }
        return S_OK;
    }
    case Member::ToString:
        return E_FAIL;
    case Member::Trace:
        return Trace(params);
    }
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT ActiveScriptHost::Trace(DISPPARAMS* params)
{
    if (params->cArgs == 0)
        return E_FAIL;
    VARIANT text;
    VariantInit(&text);
    // Arguments are stored last first, so rgvarg[0] is the last one: trace("a", "b") prints b.
    if (!CoerceScriptValue(this, params->rgvarg[0], VT_BSTR, &text))
        return E_FAIL;
    const std::string line = BstrToString(text.bstrVal);
    (void)VariantClear(&text);
    // The line holds its bytes against the script's budget until the console has taken it.
    HeldBytes held;
    // Charged before posting: when the budget refuses, nothing is printed and the script gets
    // E_OUTOFMEMORY.
    if (!m_valueBudget->Hold(kPostedLineBytes + static_cast<int64_t>(line.size()), held))
        return E_OUTOFMEMORY;
    PostScriptLine(m_browser, kTraceSeverity, line, std::move(held));
    return S_OK;
}

// The caller gets a copy of its own, so changing it does not touch the node until it comes back
// through SetValue. Members other than fields and eventOuts give null.
std::unique_ptr<FieldValue> ActiveScriptHost::GetValue(int32_t key)
{
    if (!m_node)
        return nullptr;
    const MemberRef member = Resolve(key);
    const FieldValue* value = nullptr;
    if (member.kind == Member::Field)
        value = m_node->GetField(member.index);
    else if (member.kind == Member::EventOut)
        value = CurrentEventOut(member.index);
    return value ? value->Clone() : nullptr;
}

// Fields change in the node at once, while eventOuts wait for SendPending, so listeners do not run
// in the middle of the script's function.
void ActiveScriptHost::SetValue(const FieldValue& value, int32_t key)
{
    if (!m_node)
        return;
    const MemberRef member = Resolve(key);
    if (member.kind == Member::Field)
        m_node->SetFieldCopy(member.index, value);
    else if (member.kind == Member::EventOut)
        MakePending(member.index, value);
}

// One entry per eventOut, holding the last value at the place of the first assignment: A = 1, B =
// 2, A = 3 sends A with 3 and then B with 2.
void ActiveScriptHost::MakePending(int32_t eventOut, const FieldValue& value)
{
    for (Pending& pending : m_pending) {
        if (pending.eventOut == eventOut) {
            pending.value = value.Clone();
            return;
        }
    }
    m_pending.push_back({ eventOut, value.Clone() });
}

void ActiveScriptHost::SendPending()
{
    // Taken first: a listener may run code that assigns again.
    std::vector<Pending> pending = std::move(m_pending);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before listeners
    // can add to it.
    m_pending.clear();
    for (const Pending& send : pending) {
        // Checked on each round because a listener may end the host, which clears m_node; the
        // remaining values are then dropped.
        if (m_node)
            m_node->SetEventOut(send.eventOut, *send.value, EventCascade::Current);
    }
}

// Looks the function up by name in the engine's global object. A script that does not define it is
// no error: the lookup fails and nothing is called. The call's own result is discarded, since
// script errors arrive through OnScriptError.
void ActiveScriptHost::CallFunction(const char* name, DISPPARAMS* params)
{
    if (!IsRunning())
        return;
    IDispatch* global = nullptr;
    if (Failed(m_engine->GetScriptDispatch(&global)) || !global)
        return;
    std::u16string wide = ScriptTextToUtf16(name);
    char16_t* names[] = { wide.data() };
    DISPID id = DISPID_UNKNOWN;
    if (Succeeded(global->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) {
        VARIANT result;
        VariantInit(&result);
        DISPPARAMS none;
        ++m_callDepth;
        (void)global->Invoke(
            id, IID_NULL, 0, DISPATCH_METHOD, params ? params : &none, &result, nullptr, nullptr);
        --m_callDepth;
        (void)VariantClear(&result);
    }
    // The global object is released before CloseIfFailed, so this method holds nothing of the
    // engine's when it may be closed.
    global->Release();
    CloseIfFailed();
}

HRESULT ActiveScriptHost::Initialize()
{
    // S_OK whether or not the script defines the function. Values it assigns to eventOuts stay in
    // m_pending, as nothing is sent here.
    CallFunction("initialize", nullptr);
    return S_OK;
}

HRESULT ActiveScriptHost::ProcessEvent(const Event& event)
{
    const NodeType* type = GetType();
    const EventDecl* decl = type ? type->GetEventInDecl(event.eventIn) : nullptr;
    if (decl && IsRunning()) {
        std::array<VARIANT, 2> arguments;
        VariantInit(&arguments[0]);
        VariantInit(&arguments[1]);
        // Last argument first: the function receives (value, timestamp).
        arguments[0].vt = VT_R8;
        arguments[0].dblVal = event.timeStamp;
        // No container is given, so the argument is a value of its own and not bound to a member
        // of the node.
        if (Failed(FieldValueToScriptValue(
                this, decl->GetFieldType(), event.value.get(), nullptr, 0, &arguments[1]))) {
            // The event's value is more than the script's field objects may hold.
            (void)OnScriptError({ "Out of memory", 0 });
            CloseIfFailed();
            return S_OK;
        }
        DISPPARAMS params;
        params.rgvarg = arguments.data();
        params.cArgs = 2;
        CallFunction(decl->Name(), &params);
        (void)VariantClear(&arguments[0]);
        (void)VariantClear(&arguments[1]);
    }
    // Also reached when the event has no declaration or the engine is not running, so values left
    // over from earlier calls still go out.
    SendPending();
    return S_OK;
}

HRESULT ActiveScriptHost::Shutdown()
{
    CallFunction("shutdown", nullptr);
    return S_OK;
}

HRESULT ActiveScriptHost::GetItemInfo(std::string_view name, uint32_t mask, IUnknown** item)
{
    if (item) {
        *item = nullptr;
        // The name matches the item Start adds. The engine receives a reference of its own, hence
        // the AddRef; other names get a null item and still S_OK.
        if ((mask & SCRIPTINFO_IUNKNOWN) && name == "Script") {
            *item = static_cast<IDispatch*>(this);
            AddRef();
        }
    }
    return S_OK;
}

// Reports the first error only; later ones, and errors after End, are ignored. The engine may be
// in the middle of a call here, so it is just marked as failed and closing is left to
// CloseIfFailed.
HRESULT ActiveScriptHost::OnScriptError(const ActiveScriptError& error)
{
    if (m_failed || !m_node)
        return S_OK;
    m_failed = true;
    PostScriptErrorMessage(m_browser, SourceName(*m_node), kScriptErrorSeverity, error.line,
        ScriptNodeType::SourceLineOf(*m_node), kMsgActiveScriptError, { error.description });
    return S_OK;
}

// The returned host carries one reference for the caller. Null means that no engine could be made;
// a script with errors still gives a host.
IVrmlScriptHost* CreateActiveScriptHost(ScriptNode& node, std::string_view source,
    ActiveScriptLanguage language, BrowserKey browser, const ActiveScriptLimits& limits)
{
    auto* host = new ActiveScriptHost(node, language, browser);
    // The adapter's reference comes first: the engine takes and drops its own while it starts.
    host->AddRef();
    if (!host->Start(source, limits)) {
        // Drops the reference taken above, which deletes the host.
        host->Release();
        return nullptr;
    }
    return host;
}

} // namespace orbisk
