#pragma once

#include "core/DefEntry.h"
#include "core/ExternProtoBinding.h"
#include "core/NodeBuildFrame.h"
#include "core/NodeType.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orbisk {

class Node;
class ProtoInstance;
class SceneCode;
class Url;

// Both the node type that a PROTO or EXTERNPROTO declares (its declarations are the interface)
// and the scope of its body: DEF names, the types declared inside, the scene code that builds one
// instance, the counters that number DEF names and node slots, and the EXTERNPROTO binding. A
// world is built like one instance of its "#World" scope; "#Universe" holds the built-in types.
//
// Built on one compile job thread; read-only once complete.
class ProtoType : public NodeType {
public:
    explicit ProtoType(const char* name);
    ~ProtoType() override;

    // The declaration of that name; the compile component checks EXTERNPROTO interfaces with it.
    virtual FieldDecl* FindDeclarationInherited(std::string_view name) const;
    // An EXTERNPROTO's interface fits this PROTO when every one of its declarations is one of
    // this PROTO's, of the same type and kind.
    bool InterfaceFits(const ProtoType& externType) const;

    // Replaces the scene code by an empty one for the base URL.
    void ResetCode(Url* baseUrl);
    SceneCode* GetCode() const { return m_code.get(); }
    // A world scope runs its code once. Then the code goes, and with it the constant values it
    // points to, so the built scene does not keep them a second time; GetCode gives null after.
    void ReleaseCode();

    // A world whose statements run while it is read: forgets what the code that ran needed (its
    // frames, node slots, values and code words), so the rest of the world is written anew.
    void ForgetRunStatements();
    // The nodes that the statements which ran built: the top-level nodes and the DEF'd nodes by
    // DEF index, held until the world's instance takes them (TakeBuiltNodes).
    void KeepBuiltNodes(std::vector<RefPtr<Node>> body, std::vector<RefPtr<Node>> defs);
    bool HasBuiltNodes() const { return m_builtNodes != nullptr; }
    // Gives the kept nodes to instance, its body and DEF table, and answers the DEF'd nodes for
    // the caller to hold while the rest of the world runs (the DEF table does not count them).
    std::vector<RefPtr<Node>> GiveBuiltNodes(ProtoInstance& instance);

    // Gives the entry the next DEF index and enters it under its name; null is ignored.
    void DefineNode(DefEntry* entry);
    // A DEF name inside an interface default: it takes a DEF index (the default's nodes are built
    // by this scope's code) but is not found by name, since it is known only inside its value.
    void DefineValueNode(DefEntry* entry);
    void AddDefEntry(DefEntry* entry);
    // Types declared in this scope.
    void AddNodeType(NodeType* type);
    DefEntry* FindDefEntry(std::string_view name) const;
    NodeType* FindNodeType(std::string_view name) const;
    // The first PROTO declared here, which a library URL without a name answers; EXTERNPROTOs do
    // not count (a library naming itself would otherwise answer with the EXTERNPROTO).
    ProtoType* GetFirstProto() const;
    // Every type entered, in the order of their declarations (one replaced in lookups included).
    const std::vector<NodeType*>& GetDeclaredTypes() const { return m_typeOrder; }
    // Once the scope is complete: the number of DEF names, the size of every instance's DEF table.
    int32_t GetDefCount() const { return m_nextDefIndex; }

    // Node slots number the locals of the scope's code; slot 0 is the instance itself.
    int32_t AllocateNodeSlot() { return m_nextNodeSlot++; }
    int32_t GetNextNodeSlot() const { return m_nextNodeSlot; }

    // The frames of the nodes written directly in the body, in source order.
    void AddTopLevelFrame(NodeBuildFrame* frame)
    {
        m_topLevelFrames.push_back(frame);
        m_topLevelSlots.push_back(frame->GetSlot());
    }
    const std::vector<NodeBuildFrame*>& GetTopLevelFrames() const { return m_topLevelFrames; }
    // A USE written directly in the body: the node is a body node again at that place.
    void AddTopLevelUse(int32_t slot) { m_topLevelSlots.push_back(slot); }
    // The slots of the body nodes, new and used, in source order.
    const std::vector<int32_t>& GetTopLevelSlots() const { return m_topLevelSlots; }
    // The scope keeps every frame of the nodes that its code builds.
    NodeBuildFrame* AdoptFrame(std::unique_ptr<NodeBuildFrame> frame);

    // Slots of finished nodes that no node frame took, for the next node-valued field or default.
    void AddPendingNode(int32_t slot) { m_pendingNodes.push_back(slot); }
    std::vector<int32_t>& PendingNodes() { return m_pendingNodes; }

    // Constant values that the scope's code points to.
    FieldValue* KeepValue(std::unique_ptr<FieldValue> value);
    // The same, for code that runs once and takes the value back by the index returned.
    int32_t KeepValueToTake(std::unique_ptr<FieldValue> value);
    // The value kept at index, which the scope no longer holds; null when taken already.
    std::unique_ptr<FieldValue> TakeKeptValue(int32_t index);
    // Types held without a name (the type of each Script node).
    void KeepNodeType(NodeType* type);

    void AddExternProtoBinding(std::unique_ptr<ExternProtoBinding> binding);
    const std::vector<std::unique_ptr<ExternProtoBinding>>& GetExternProtoBindings() const
    {
        return m_bindings;
    }

    // The type that implements an EXTERNPROTO (held with a reference); null for a PROTO and for
    // an EXTERNPROTO that no library answered.
    void SetImplementation(NodeType* type);
    NodeType* GetImplementation() const { return m_implementation.Get(); }
    // Set once the declaration is known to be an EXTERNPROTO.
    void MarkExternal() { m_external = true; }
    bool IsExternal() const { return m_external; }
    // An EXTERNPROTO without an implementation: its instances are empty and keep their values.
    bool IsUnresolvedExternal() const { return m_external && !m_implementation; }

    // The library that the type came from, when it implements an EXTERNPROTO; empty otherwise.
    const String& GetLibraryUrl() const { return m_libraryUrl; }
    void SetLibraryUrl(const String& url) { m_libraryUrl = url; }

    // The registration table of the universe: the built-in types in registration order, 1-based.
    void RegisterType(NodeType* type) { m_registeredTypes.push_back(type); }
    NodeType* GetRegisteredType(int32_t index) const;
    int32_t GetRegisteredTypeCount() const
    {
        return static_cast<int32_t>(m_registeredTypes.size());
    }

private:
    int32_t m_nextDefIndex = 0;
    // The newest entry of each DEF name, in an open-addressed table of slots with the name's
    // hash: a world of many DEF names paid for a list, then for a map node, per name. A name
    // given twice replaces the older entry in lookups; that one stays alive in
    // m_replacedDefEntries.
    struct DefSlot {
        RefPtr<DefEntry> entry;
        std::size_t hash = 0;
    };
    DefSlot* FindDefSlot(std::string_view name, std::size_t hash) const;
    void GrowDefSlots();
    std::unique_ptr<DefSlot[]> m_defSlots;
    std::size_t m_defSlotCount = 0;
    std::size_t m_defNameCount = 0;
    std::vector<RefPtr<DefEntry>> m_replacedDefEntries;
    std::vector<RefPtr<DefEntry>> m_valueDefEntries;
    std::unordered_map<std::string, RefPtr<NodeType>> m_types;
    std::vector<NodeType*> m_typeOrder;
    std::unique_ptr<SceneCode> m_code;
    int32_t m_nextNodeSlot = 1;
    std::vector<NodeBuildFrame*> m_topLevelFrames;
    std::vector<int32_t> m_topLevelSlots;
    std::vector<std::unique_ptr<NodeBuildFrame>> m_frames;
    std::vector<int32_t> m_pendingNodes;
    std::vector<std::unique_ptr<FieldValue>> m_retainedValues;
    std::vector<RefPtr<NodeType>> m_retainedTypes;
    std::vector<std::unique_ptr<ExternProtoBinding>> m_bindings;
    struct BuiltNodes;
    std::unique_ptr<BuiltNodes> m_builtNodes;
    RefPtr<NodeType> m_implementation;
    bool m_external = false;
    String m_libraryUrl;
    std::vector<NodeType*> m_registeredTypes;
};

} // namespace orbisk
