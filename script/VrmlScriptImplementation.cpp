#include "script/VrmlScriptImplementation.h"

#include "core/Event.h"
#include "core/FieldDecl.h"
#include "core/NodeType.h"
#include "script/ScriptNode.h"
#include "script/VsException.h"
#include "script/VsProgram.h"

namespace orbisk {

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
}

void VrmlScriptImplementation::Initialize()
{
    if (m_failed || !m_program)
        return;
    m_eventIns.clear();
    if (const NodeType* type = GetNode().GetNodeType()) {
        for (int32_t i = 0; i < type->GetEventInCount(); ++i) {
            const EventDecl* decl = type->GetEventInDecl(i);
            m_eventIns.push_back(
                { decl && decl->Name() ? m_program->FindFunctionIndex(decl->Name()) : -1,
                    decl ? decl->GetFieldType() : -1 });
        }
    }
    try {
        m_program->Initialize();
    } catch (const VsException& error) {
        Fail(error);
    }
}

void VrmlScriptImplementation::ProcessEvent(const Event& event)
{
    if (m_failed || !m_program || !event.value || event.eventIn < 0
        || event.eventIn >= static_cast<int32_t>(m_eventIns.size()))
        return;
    const EventIn& eventIn = m_eventIns[event.eventIn];
    if (eventIn.function == -1 || eventIn.fieldType != event.value->GetType())
        return;
    try {
        m_program->ProcessEvent(eventIn.function, *event.value, event.timeStamp);
    } catch (const VsException& error) {
        Fail(error);
    }
}

void VrmlScriptImplementation::Shutdown()
{
    if (!m_program)
        return;
    try {
        m_program->Shutdown();
    } catch (const VsException& error) {
        Fail(error);
    }
}

} // namespace orbisk
