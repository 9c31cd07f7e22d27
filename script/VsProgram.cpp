/*
 * Runs the functions of a script and carries values between its variables and the fields and
 * events of its Script node. A call clears the property flags, runs the function and then sends
 * the properties flagged as assigned to the node. Meanwhile a variable's name is looked up in the
 * open with scopes, the node's interface, the program's own properties and the global object, in
 * that order. Interface values are converted at their first read and kept until the flags are
 * cleared again. CompileScript makes the program from the script's text.
 */
#include "script/VsProgram.h"

#include "core/FieldDecl.h"
#include "core/FieldSlot.h"
#include "core/FieldTypes.h"
#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "core/ScriptNodeType.h"
#include "runtime/BrowserContext.h"
#include "script/ScriptMachine.h"
#include "script/VsCycleCollector.h"
#include "script/VsException.h"
#include "script/VsFieldValues.h"
#include "script/VsFunction.h"
#include "script/VsGlobal.h"
#include "script/VsLexer.h"
#include "script/VsLibrary.h"
#include "script/VsParser.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace orbisk {

namespace {

thread_local VsProgram* t_currentProgram = nullptr;
// Incremented before it is read, so the first program has serial 1.
std::atomic<uint64_t> s_programCount { 0 };

// What a name of the Script node's interface stands for.
struct Declaration {
    enum Kind { kNone, kField, kEventIn, kEventOut } kind = kNone;
    FieldDecl* decl = nullptr;
};

// A Script of many fields and events costs each look among them what it walks, about an
// instruction's time a name; real scripts have fewer than kFreeDeclarations, whose look the
// instruction covers.
constexpr int32_t kFreeDeclarations = 16;

// Looks through fields, then eventOuts, then eventIns, and charges for the names passed on the
// way. With 10 fields, the eventOut at index 5 counts 10 + 5 + 1 = 16 and is charged, while the
// field at index 3 counts 4 and is free. A miss counts all three lists. Without a node or its type
// nothing is found or charged.
Declaration FindDeclaration(const Node* node, std::string_view name)
{
    const NodeType* type = node ? node->GetNodeType() : nullptr;
    if (!type)
        return {};
    Declaration found;
    int32_t walked = type->GetFieldCount() + type->GetEventOutCount() + type->GetEventInCount();
    if (FieldDecl* field = type->FindField(name)) {
        found = { Declaration::kField, field };
        walked = field->GetIndex() + 1;
    } else if (FieldDecl* eventOut = type->FindEventOut(name)) {
        found = { Declaration::kEventOut, eventOut };
        walked = type->GetFieldCount() + eventOut->GetIndex() + 1;
    } else if (FieldDecl* eventIn = type->FindEventIn(name)) {
        found = { Declaration::kEventIn, eventIn };
        walked = type->GetFieldCount() + type->GetEventOutCount() + eventIn->GetIndex() + 1;
    }
    if (walked >= kFreeDeclarations)
        ScriptMachine::ChargeWork(walked);
    return found;
}

} // namespace

VsProgram::VsProgram(Node* scriptNode, BrowserKey browser)
    : m_scriptNode(scriptNode)
    , m_browser(browser)
    , m_stepBudget(ScriptMachine::kMaxStepsPerCall)
    , m_heap(new VsHeap(BrowserContext::AccountOf(browser)))
    , m_global(VsGlobal::OfCurrentWorld(browser))
    , m_serial(++s_programCount)
{
}

VsProgram::~VsProgram()
{
    // Current must not go on answering a program that is gone.
    if (t_currentProgram == this)
        t_currentProgram = nullptr;
    m_global->ForgetProgram(this);
    // Functions that outlive the program (a value stored elsewhere) no longer reach it.
    for (VsFunction* function : m_functions)
        function->ForgetProgram();
    // The list holds plain pointers, so it is walked and emptied before the values below are
    // dropped, which can delete the functions.
    m_functions.clear();
    std::vector<VsValue> dropping;
    // The object values leave the properties and scopes first, so that they are dropped together
    // while the heap still exists; the base destructor then finds undefined in their place.
    TakeObjectValues(dropping);
    for (VsValue& scope : m_scopes)
        dropping.push_back(std::move(scope));
    m_scopes.clear();
    VsCycleCollector::Drop(dropping, m_heap.Get());
}

VsProgram* VsProgram::Current()
{
    return t_currentProgram;
}

void VsProgram::SetCurrent(VsProgram* program)
{
    t_currentProgram = program;
}

void VsProgram::RemoveFunction(VsFunction* function)
{
    m_functions.erase(
        std::remove(m_functions.begin(), m_functions.end(), function), m_functions.end());
}

int32_t VsProgram::GetScriptNodeLine() const
{
    return m_scriptNode ? ScriptNodeType::SourceLineOf(*m_scriptNode) : 0;
}

VsObject* VsProgram::NewInstance() const
{
    // The copy serves the same node with a heap and a serial of its own. The unique_ptr frees it
    // if the copying throws; after that the caller owns it.
    auto copy = std::make_unique<VsProgram>(m_scriptNode, m_browser);
    CopyMethods(*copy);
    return copy.release();
}

void VsProgram::SetElement(int32_t index, const VsValue& value)
{
    VsValue::SetOwnerNode(value, this);
    VsObject::SetElement(index, value);
}

void VsProgram::SetProperty(std::string_view name, const VsValue& value)
{
    if (!m_scopes.empty()) {
        // Inside with (o), an assignment to a free name is o's, whether or not o has it.
        m_scopes.back().GetObject()->SetProperty(name, value);
        return;
    }
    // The name is stored whether or not the node declares it; one that belongs to an eventIn is
    // refused later, in SendAssignedEventOuts. The kAssigned flag set below makes the value read
    // back as written and marks it for sending.
    const VsValue resolved = VsValue::ResolveOwner(value);
    VsValue::SetOwnerNode(resolved, this);
    VsProperty* property = FindProperty(name);
    if (property) {
        StoreValue(*property, resolved);
    } else {
        AddProperty(name, resolved);
        // AddProperty appends, so the new property is the last element.
        property = FindElement(GetPropertyCount() - 1);
    }
    property->flags = VsProperty::kAssigned;
}

// Answers the script's copy of a node value and converts it at the first read after the flags were
// cleared. Later reads in that call get the kept value, so changes the script made inside it are
// not overwritten. Such a change turns kMirrorsNode into kAssigned through ChildChanged, and the
// value is sent. A null engineValue leaves the earlier value, or undefined.
VsValue VsProgram::FieldProperty(std::string_view name, const FieldValue* engineValue)
{
    VsProperty* property = FindProperty(name);
    if (property && property->flags != VsProperty::kStale)
        return property->value;
    VsValue value = property ? property->value : VsValue();
    if (engineValue)
        FieldToVsValue(this, engineValue->GetType(), engineValue, value);
    VsValue::SetOwnerNode(value, this);
    if (!property) {
        AddProperty(name, value);
        property = FindElement(GetPropertyCount() - 1);
    } else {
        StoreValue(*property, value);
    }
    property->flags = VsProperty::kMirrorsNode;
    return property->value;
}

VsValue VsProgram::GetProperty(std::string_view name)
{
    // The innermost scope is asked first. Undefined counts as not found, so an outer scope or the
    // program can still answer.
    for (auto scope = m_scopes.rbegin(); scope != m_scopes.rend(); ++scope) {
        VsValue value = scope->GetObject()->GetProperty(name);
        if (!value.IsUndefined())
            return value;
    }
    const Declaration declaration = FindDeclaration(m_scriptNode, name);
    switch (declaration.kind) {
    case Declaration::kField:
        return FieldProperty(name, m_scriptNode->GetField(declaration.decl->GetIndex()));
    case Declaration::kEventIn:
        throw VsException(kVsErrReadEventIn, name);
    case Declaration::kEventOut: {
        // What the script assigned in this event reads back before it is sent.
        const VsProperty* own = FindProperty(name);
        if (own && own->flags == VsProperty::kAssigned)
            return own->value;
        const int32_t index = declaration.decl->GetIndex();
        // An eventOut becomes readable once this program has sent it. An index beyond the end of
        // m_sentEventOuts was not sent yet.
        const bool sent = index >= 0 && index < static_cast<int32_t>(m_sentEventOuts.size())
            && m_sentEventOuts[index];
        const FieldSlot* slot = sent ? m_scriptNode->GetFieldSlot(index) : nullptr;
        if (!slot)
            throw VsException(kVsErrEventOutUnavailable, name);
        return FieldProperty(name, slot->GetValue());
    }
    case Declaration::kNone:
        break;
    }
    // An own property that holds undefined does not hide the global of the same name.
    VsValue own = VsObject::GetProperty(name);
    if (!own.IsUndefined())
        return own;
    return m_global->GetProperty(name);
}

VsValue VsProgram::FindMethod(std::string_view name)
{
    // Values that are not functions are passed over, so a variable does not hide a global function
    // of its name from calls.
    for (auto scope = m_scopes.rbegin(); scope != m_scopes.rend(); ++scope) {
        VsValue method = scope->GetObject()->FindMethod(name);
        if (method.IsFunction())
            return method;
    }
    // The program's own functions, not the Script node's interface of the same names.
    const VsProperty* own = FindProperty(name);
    if (own && own->value.IsFunction())
        return own->value;
    return m_global->FindMethod(name);
}

void VsProgram::ChildChanged(VsObject* child)
{
    // The child does not say which property holds it, so they are searched. A write such as
    // color.r = 1 changes the object without passing SetProperty for color; this flag gets it
    // sent.
    for (int32_t i = 0; i < GetPropertyCount(); ++i) {
        VsProperty* property = FindElement(i);
        if (property->value.GetObject() == child) {
            property->flags = VsProperty::kAssigned;
            return;
        }
    }
}

void VsProgram::PushScope(const VsValue& object)
{
    m_scopes.push_back(object);
}

void VsProgram::PopScope()
{
    if (!m_scopes.empty())
        m_scopes.pop_back();
}

void VsProgram::TruncateScopes(int32_t depth)
{
    // The depth must not be negative, or the loop would go on with an empty stack. A depth at or
    // above the present one changes nothing.
    while (GetScopeDepth() > depth)
        m_scopes.pop_back();
}

void VsProgram::ClearAssignedFlags()
{
    // This clears kMirrorsNode as well as kAssigned, so the next read of a field converts the
    // node's present value again.
    for (int32_t i = 0; i < GetPropertyCount(); ++i)
        FindElement(i)->flags = VsProperty::kStale;
}

void VsProgram::SendAssignedEventOuts()
{
    const VsCurrentProgram current(this);
    // Values go out in the order in which the properties were first made, not in the order of
    // assignment. An error ends the pass, and what went out before it stays sent. The flags stay
    // set until the next call clears them.
    for (int32_t i = 0; i < GetPropertyCount(); ++i) {
        const VsProperty* property = FindElement(i);
        if (property->flags != VsProperty::kAssigned)
            continue;
        const Declaration declaration = FindDeclaration(m_scriptNode, property->name.View());
        if (declaration.kind == Declaration::kNone)
            continue;
        // SetProperty lets a write to an eventIn through; it becomes an error here, after the
        // function has returned.
        if (declaration.kind == Declaration::kEventIn)
            throw VsException(kVsErrWriteEventIn, property->name.View());
        const int32_t type = declaration.decl->GetFieldType();
        std::unique_ptr<FieldValue> value = VsValueToField(type, property->value);
        if (!value)
            throw VsException(
                kVsErrCannotConvert, property->value.TypeName(), GetFieldTypeInfo(type).name);
        const int32_t index = declaration.decl->GetIndex();
        if (declaration.kind == Declaration::kField) {
            m_scriptNode->SetField(index, std::move(value));
            continue;
        }
        // The list grows as far as the index needs, with false in the new places: if index 4 is
        // the first sent, it has five entries and the last is true.
        if (index >= static_cast<int32_t>(m_sentEventOuts.size()))
            m_sentEventOuts.resize(index + 1);
        m_sentEventOuts[index] = true;
        m_scriptNode->SetEventOut(index, *value, EventCascade::Current);
    }
}

void VsProgram::CallHandler(std::string_view name, const VsValue& arguments)
{
    const VsCurrentProgram current(this);
    VsValue thisValue;
    // Borrowed, as an owning value could be the last one and would delete the program when it
    // goes.
    thisValue.SetObjectBorrowed(this);
    // Cleared before the call, so that what is sent afterwards was assigned in this call.
    ClearAssignedFlags();
    VsValue result;
    CallMethod(result, name, thisValue, arguments);
    SendAssignedEventOuts();
    CollectCycles();
}

void VsProgram::CollectCycles()
{
    // Only between calls: a call that runs holds what it works on by its values, but its routines
    // also reach objects through plain pointers.
    if (ScriptMachine::IsCallRunning() || !m_heap->HasGrownSinceCollection())
        return;
    // A collection skipped above is not lost: the heap counts as grown until MarkCollected, so a
    // later call can make it.
    VsCycleCollector::Collect(*m_heap);
    m_heap->MarkCollected();
}

void VsProgram::Initialize()
{
    CallHandler("initialize", VsValue(new VsObject));
}

void VsProgram::Shutdown()
{
    CallHandler("shutdown", VsValue(new VsObject));
}

void VsProgram::EventsProcessed()
{
    CallHandler("eventsProcessed", VsValue(new VsObject));
}

int32_t VsProgram::ProcessEvent(int32_t functionIndex, const FieldValue& value, double timeStamp)
{
    // An index of -1 means that there is no function to run; eventsProcessed is then not called
    // either.
    if (functionIndex == -1)
        return -1;
    const VsCurrentProgram current(this);
    // Element 0 is the event's value and element 1 its time stamp. The unique_ptr frees the object
    // if the conversion throws; argumentsValue owns it from then on.
    auto arguments = std::make_unique<VsArguments>();
    VsValue eventValue;
    FieldToVsValue(this, value.GetType(), &value, eventValue);
    arguments->AppendElement(eventValue);
    arguments->AppendElement(VsValue(timeStamp));
    const VsValue argumentsValue(arguments.release());
    ClearAssignedFlags();
    VsValue result;
    CallMethodByIndex(result, functionIndex, argumentsValue);
    // This must come before EventsProcessed, which starts by clearing the flags: the other way
    // round, what the event's function assigned would not be sent.
    SendAssignedEventOuts();
    EventsProcessed();
    return 0;
}

std::unique_ptr<VsProgram> CompileScript(
    std::string_view text, Node* scriptNode, BrowserKey browser)
{
    auto program = std::make_unique<VsProgram>(scriptNode, browser);
    // Declared after the program, so it is undone first, before an error deletes the program.
    const VsCurrentProgram current(program.get());
    try {
        VsLexer lexer;
        lexer.SetInput(text);
        VsParser parser(lexer, *program);
        parser.Parse();
    } catch (const VsException& error) {
        // The caller gets null and the browser the message. Functions compiled before the error go
        // with the program, so a script is not run in part.
        error.Report(browser);
        return nullptr;
    } catch (const std::bad_alloc&) {
        VsException(kVsErrNoMemory).Report(browser);
        return nullptr;
    }
    return program;
}

} // namespace orbisk
