/*
 * Compiles a Script node's text as it is built, then passes the node's initialize, events and
 * shutdown on to the compiled program. Initialize has to run before events, since it fills the
 * table in which ProcessEvent finds the handler; with an empty table each event is dropped. Those
 * three calls into the program go through Guarded, which turns a script error or a failed
 * allocation into a console report and the failed state.
 */
#include "script/VrmlScriptImplementation.h"

#include "core/Event.h"
#include "core/FieldDecl.h"
#include "core/MessageIds.h"
#include "core/NodeType.h"
#include "script/ScriptNode.h"
#include "script/VsException.h"
#include "script/VsProgram.h"

#include <new>

namespace orbisk {

// m_program is declared ahead of m_failed, so the compile has its result by the time m_failed
// tests it; a null program means failed from the start.
VrmlScriptImplementation::VrmlScriptImplementation(
    ScriptNode& node, std::string_view source, BrowserKey browser)
    : ScriptImplementation(node)
    , m_program(CompileScript(source, &node, browser))
    , m_browser(browser)
    , m_failed(!m_program)
{
}

VrmlScriptImplementation::~VrmlScriptImplementation() = default;

void VrmlScriptImplementation::Fail(const VsException& error)
{
    m_failed = true;
    error.Report(m_browser);
    // A script stopped for its memory gives back what its values hold at once; its shutdown
    // would only start over on the same values.
    const int32_t id = error.GetMessageId();
    if (id == kVsErrOutOfMemory || id == kVsErrScriptsOutOfMemory || id == kVsErrStringTooLong
        || id == kVsErrNoMemory)
        m_program.reset();
}

template <typename Call> void VrmlScriptImplementation::Guarded(Call call)
{
    try {
        call();
    } catch (const VsException& error) {
        Fail(error);
    } catch (const std::bad_alloc&) {
        // What the failed call made is given back by now; the error names the script's node.
        VsProgram* previous = VsProgram::Current();
        VsProgram::SetCurrent(m_program.get());
        const VsException error(kVsErrNoMemory);
        // Put back before Fail, because Fail destroys m_program for this error.
        VsProgram::SetCurrent(previous);
        Fail(error);
    }
}

void VrmlScriptImplementation::Initialize()
{
    if (m_failed || !m_program)
        return;
    m_eventIns.clear();
    if (const NodeType* type = GetNode().GetNodeType()) {
        for (int32_t i = 0; i < type->GetEventInCount(); ++i) {
            // An eventIn without a declaration or a function still gets an entry, with -1, so that
            // positions in m_eventIns stay equal to eventIn indexes.
            const EventDecl* decl = type->GetEventInDecl(i);
            m_eventIns.push_back(
                { decl && decl->Name() ? m_program->FindFunctionIndex(decl->Name()) : -1,
                    decl ? decl->GetFieldType() : -1 });
        }
    }
    Guarded([&] { m_program->Initialize(); });
}

void VrmlScriptImplementation::ProcessEvent(const Event& event)
{
    if (m_failed || !m_program || !event.value || event.eventIn < 0
        || event.eventIn >= static_cast<int32_t>(m_eventIns.size()))
        return;
    const EventIn& eventIn = m_eventIns[event.eventIn];
    // A value of another type than the eventIn declares is dropped without an error.
    if (eventIn.function == -1 || eventIn.fieldType != event.value->GetType())
        return;
    Guarded([&] { m_program->ProcessEvent(eventIn.function, *event.value, event.timeStamp); });
}

void VrmlScriptImplementation::Shutdown()
{
    if (!m_program)
        return;
    Guarded([&] { m_program->Shutdown(); });
}

} // namespace orbisk
