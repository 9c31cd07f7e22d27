/*
 * Keeps a script function's names, code and program link, and runs it on a fresh machine for each
 * Call. A function registers with its program on construction and unregisters on destruction,
 * unless ForgetProgram has cut the link. Native functions take the same path with no program and a
 * stub that calls their routine.
 */
#include "script/VsFunction.h"

#include "script/ScriptMachine.h"
#include "script/VsCode.h"
#include "script/VsProgram.h"

#include <algorithm>
#include <atomic>
#include <charconv>

namespace orbisk {

namespace {

// Never reused: an eventIn's function is found again by its index.
std::atomic<int32_t> g_functionCounter { 0 };

int32_t Find(const std::vector<String>& names, std::string_view name)
{
    const auto found = std::find_if(
        names.begin(), names.end(), [&](const String& each) { return each.View() == name; });
    return found == names.end() ? -1 : static_cast<int32_t>(found - names.begin());
}

} // namespace

VsFunction::VsFunction(std::string_view name, VsProgram* program)
    : m_name(name)
    , m_program(program)
    , m_index(++g_functionCounter)
    , m_code(std::make_unique<VsCode>())
{
    if (m_program)
        m_program->AddFunction(this);
}

VsFunction::~VsFunction()
{
    if (m_program)
        m_program->RemoveFunction(this);
}

VsObject* VsFunction::NewInstance() const
{
    auto copy = std::make_unique<VsFunction>(m_name.View(), m_program);
    // The copy has an index of its own, and the unique_ptr frees it should CopyMethods throw.
    CopyMethods(*copy);
    return copy.release();
}

void VsFunction::AddParameter(std::string_view name)
{
    m_parameters.emplace_back(name);
}

void VsFunction::AddLocal(std::string_view name)
{
    m_locals.emplace_back(name);
}

int32_t VsFunction::AddTemporary()
{
    // Taken before the name is added: with three locals the slot is 5 and the name "$5", which
    // IndexOfLocal then finds at position 3.
    const int32_t slot = GetLocalCount() + 2;
    char text[16] = "$";
    const auto end = std::to_chars(text + 1, text + sizeof text, slot).ptr;
    m_locals.emplace_back(text, static_cast<int>(end - text));
    return slot;
}

int32_t VsFunction::IndexOfName(std::string_view name) const
{
    if (name == "this")
        return 0;
    if (name == "arguments")
        return 1;
    // Parameter 0 gives 2 here and local 0 gives 2 in IndexOfLocal, so a caller must know which
    // lookup answered.
    const int32_t parameter = IndexOfParameter(name);
    return parameter < 0 ? -1 : parameter + 2;
}

int32_t VsFunction::IndexOfLocal(std::string_view name) const
{
    const int32_t local = Find(m_locals, name);
    return local < 0 ? -1 : local + 2;
}

int32_t VsFunction::IndexOfParameter(std::string_view name) const
{
    return Find(m_parameters, name);
}

VsValue& VsFunction::Call(VsValue& result, const VsValue& thisValue, const VsValue& arguments)
{
    ScriptMachine machine(m_program);
    // The push order matches IndexOfName's numbers: 0 for this, 1 for arguments.
    machine.PushValue(thisValue);
    machine.PushValue(arguments);
    machine.RunCall(*m_code);
    // Reached only when RunCall did not throw, so result keeps its old value after an error.
    result = machine.GetResult();
    return result;
}

VsNativeFunction::VsNativeFunction(std::string_view name, VsNativeRoutine routine)
    : VsFunction(name, nullptr)
    , m_routine(routine)
{
    GetCode().EmitNativeStub(routine);
}

VsObject* VsNativeFunction::NewInstance() const
{
    auto* copy = new VsNativeFunction(GetName().View(), m_routine);
    copy->m_numberForm = m_numberForm;
    return copy;
}

bool VsNativeFunction::SameFunction(const VsFunction* other) const
{
    // The routine decides, not the name or the object, so a copy from NewInstance counts as the
    // same function. IsA has to come before the cast.
    return other && other->IsA(kVsClassNativeFunction)
        && static_cast<const VsNativeFunction*>(other)->m_routine == m_routine;
}

} // namespace orbisk
