#pragma once

#include "core/GenericNode.h"
#include "core/NodeClass.h"

#include <cstdint>
#include <memory>

namespace orbisk {

class MFString;
class ScriptImplementation;

// A VRML Script node: it keeps the fields of its own interface as a generic node does and runs
// the code its url names. The first url entry that gives an implementation is used: inline
// "javascript:", "vrmlscript:" or "ecmascript:" text, or a script file fetched through the
// engine, run by the engine's own interpreter; or an entry for a script host ("jscript:",
// "vbscript:", "java:", "javabc:", "clsid:", a fetched class file), which the installed hosts
// make. An entry that does not load passes on to the next one; without any the node ignores its
// events. Browser thread, like every scene node.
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
};

} // namespace orbisk
