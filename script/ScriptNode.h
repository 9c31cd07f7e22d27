#pragma once

#include "core/GenericNode.h"
#include "core/NodeClass.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace orbisk {

class MFString;
class ScriptImplementation;
struct Event;

// A VRML Script node: it keeps the fields of its own interface as a generic node does and runs
// the code its url names. The first url entry that gives an implementation is used: inline
// "javascript:", "vrmlscript:" or "ecmascript:" text, or a script file fetched through the
// engine, run by the engine's own interpreter; or an entry for a script host ("jscript:",
// "vbscript:", "java:", "javabc:", "clsid:", a fetched class file), which the installed hosts
// make. An entry that does not load passes on to the next one; without any the node ignores its
// events. Once its browser's scripts have spent the processor time of a pass of the browser
// thread, the node's code is not called in that pass: its initialize and its events wait, in
// order, for the next (WorldState::AddWaitingWork). Browser thread, like every scene node.
class ScriptNode final : public GenericNode {
    ORBISK_TYPE(ScriptNode, GenericNode)
public:
    ScriptNode();
    ~ScriptNode() override;

    static const NodeClassDescriptor kClass;

    // "set_url" replaces the implementation; the other eventIns go to it.
    void ProcessEvent(Event& event) override;
    // Indexes beyond the interface are ignored. A script that assigns its own url has its code
    // replaced once its call has returned.
    void SetField(int32_t index, std::unique_ptr<FieldValue> value) override;
    void SetFieldCopy(int32_t index, const FieldValue& value) override;
    // Gives every field its declaration's value first.
    void CreateFieldSlots() override;

    // Null when no url entry gave one.
    ScriptImplementation* GetScriptImplementation() const { return m_implementation.get(); }

protected:
    // Chooses and initializes the implementation, then initializes the nodes of its fields.
    void InitializeChildren() override;

private:
    // Every call into the implementation: the node is the world's current node meanwhile and is
    // held alive; a url the script assigned reloads the code after the outermost call.
    template <typename Work> void CallImplementation(Work&& work);
    void HandleEvent(Event& event);
    // Whether a call now waits for the next pass: work of the node waits already, or its
    // browser's scripts have spent this pass.
    bool MustWait() const;
    // Lists the node's waiting work with its world, once.
    void ListWaiting();
    static void ResumeWaiting(Node& node);
    void CreateImplementation();
    std::unique_ptr<ScriptImplementation> MakeImplementation(const char* entry);
    // Shuts the implementation down, chooses a new one from the stored url and sends
    // "url_changed".
    void ReloadImplementation();
    void NoteUrlAssigned(int32_t index);
    const MFString* GetUrl();

    std::unique_ptr<ScriptImplementation> m_implementation;
    // How deep calls into the implementation are nested now.
    int32_t m_callDepth = 0;
    bool m_reloadPending = false;
    bool m_reloading = false;
    // Work waiting for a later pass: the choice and initialize of the implementation, then
    // events; and the world (by its counter) that lists it, -1 for none.
    bool m_createWaiting = false;
    std::deque<std::unique_ptr<Event>> m_waiting;
    int32_t m_listedIn = -1;
};

} // namespace orbisk
