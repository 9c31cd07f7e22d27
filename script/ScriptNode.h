#pragma once

#include "core/GenericNode.h"
#include "core/NodeClass.h"
#include "core/WeighedNodes.h"
#include "platform/sys/RefPtr.h"
#include "runtime/LoadMessages.h"
#include "runtime/WorldState.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbisk {

class BrowserAccount;
class HeldByteCount;
class MFString;
class ScriptCodeTag;
class ScriptImplementation;
struct Event;

// A VRML Script node: it keeps the fields of its own interface as a generic node does and runs
// the code its url names. The first url entry that gives an implementation is used: inline
// "javascript:", "vrmlscript:" or "ecmascript:" text, or a script file fetched through the
// engine, run by the engine's own interpreter; or an entry for a script host ("jscript:",
// "vbscript:", "java:", "javabc:", "clsid:", a fetched class file), which the installed hosts
// make. An entry that does not load passes on to the next one; without any the node ignores its
// events, and when the code of an entry fetched from a URL never came, the console says so.
// A fetched entry's code comes as other media do, the world and its time going on meanwhile: until
// it has come the node's initialize waits for it, and so do the events it is sent, in order,
// weighed against the browser's scripts' memory as a script's own values and the nodes it makes are
// (the nodes they name, each once): at most VsHeap::kMaxBytes a node, within its browser's account
// and leaving that much of it to the running scripts (past that, what nobody else answers for is
// dropped with a console line). Each event that waited is handled after initialize as a step of its
// own, as though it came then, so that every answer it sends leaves. Once its browser's scripts
// have spent the processor time of a pass of the browser thread, the node's code is not called in
// that pass: its initialize and its events wait, in order, for the next
// (WorldState::AddWaitingWork). Browser thread, like every scene node.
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
    friend class ScriptCodeTag;

    // A fetched entry's code as it came: the entry as the url holds it, the URL it named, and
    // the bytes with their content-type code (none when it could not be had).
    struct FetchedCode {
        std::string entry;
        std::string url;
        std::unique_ptr<uint8_t[]> bytes;
        int32_t length = 0;
        int32_t contentType = 0;
    };

    // Every call into the implementation: the node is the world's current node meanwhile and is
    // held alive; a url the script assigned reloads the code after the outermost call.
    template <typename Work> void CallImplementation(Work&& work);
    void HandleEvent(Event& event);
    // Whether a call now waits for the next pass: work of the node waits already, or its
    // browser's scripts have spent this pass.
    bool MustWait() const;
    // Lists the node's waiting work with its world, once; nothing while its code is on its way,
    // which the world's time does not wait for. False when there is no world to list it with.
    bool ListWaiting();
    static void ResumeWaiting(Node& node);
    // Takes an event that came while the code is on its way into the node's charge; false when
    // it is dropped.
    bool KeepForCode(Event& event);
    // Charges bytes to what waits for the code, within the browser's account; false when they do
    // not fit.
    bool HoldForCode(int64_t bytes, HeldBytes& held);
    // Goes on from the url entry being tried: chooses the first that gives an implementation and
    // initializes it, or asks for an entry's code and returns until it has come.
    void CreateImplementation();
    // Inline text and the hosts' entries (never one whose code is fetched).
    std::unique_ptr<ScriptImplementation> MakeImplementation(std::string_view entry);
    std::unique_ptr<ScriptImplementation> MakeFetchedImplementation(const FetchedCode& code);
    // Asks the engine for the code an entry names; false when it cannot be asked.
    bool RequestCode(std::string_view entry);
    // The answer of the last request, on the browser thread with the browser selected.
    void OnCodeArrived(RawBytes& data);
    // Lets go of the code asked for, and starts again from the first entry.
    void ForgetCode();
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
    // The url entry being tried; a fetched entry's code on its way, and its answer until it is
    // chosen (the world lists it as a load until then).
    int32_t m_entryIndex = 0;
    bool m_codeComing = false;
    std::string m_comingEntry;
    std::string m_comingUrl;
    LoadWantHolder m_codeWant;
    PendingLoad m_codeLoad;
    std::optional<FetchedCode> m_fetched;
    // The first fetched entry whose code could not be had, for the report when none loads.
    std::string m_missingEntry;
    // What the events waiting for the code hold against the browser's scripts' memory, and how
    // many of the waiting events, from the front, waited for the code that came last.
    RefPtr<BrowserAccount> m_waitingAccount;
    RefPtr<HeldByteCount> m_waitingBytes;
    // The nodes that the waiting events name, each charged once, until the last has gone.
    WeighedNodes m_waitingNodes;
    size_t m_waitedForCode = 0;
    // Said once for each load: events were dropped while it came.
    bool m_droppedEvents = false;
};

} // namespace orbisk
