#pragma once

#include "core/CodeBuffer.h"
#include "core/SceneOps.h"
#include "core/Url.h"
#include "platform/sys/RefPtr.h"

namespace orbisk {

class DefEntry;
class FieldDecl;
class FieldValue;
class Node;
class NodeType;
class ProtoType;

// The program that builds one instance of a scope (a world or a PROTO body): it makes the nodes,
// sets their fields, binds DEF names, builds node values, adds routes and links IS declarations.
// Node slots are the locals of the unit; slot 0 is the instance being built. The code holds raw
// addresses of the scope's types, DEF entries and constants, so it must not outlive its scope.
class SceneCode : public CodeBuffer {
public:
    // Holds a reference to the base URL (may be null) that new nodes get as their source.
    explicit SceneCode(Url* baseUrl);

    Url* GetBaseUrl() const { return m_baseUrl.Get(); }

    // Opens the unit with an "alloc" whose count EndUnit fills in.
    void BeginUnit();
    // Closes the unit: "return", and the alloc count becomes the scope's next free node slot.
    void EndUnit(const ProtoType& scope);

    void EmitNewNode(NodeType* type, int32_t slot);
    void EmitClearLocal(int32_t slot);
    void EmitSetNodeDefaults(NodeType* type, int32_t slot);
    void EmitDefNode(DefEntry* entry, int32_t thisSlot, int32_t slot);
    void EmitUseNode(DefEntry* entry, int32_t thisSlot, int32_t slot);
    void EmitSetField(const FieldDecl* decl, int32_t valueSlot, int32_t slot);
    // The instance's pending values (a PROTO interface default given by node slots).
    void EmitSetFieldPlain(const FieldDecl* decl, int32_t valueSlot, int32_t slot);
    // value stays with the scope; the node gets a copy.
    void EmitSetDuplicateField(const FieldDecl* decl, const FieldValue* value, int32_t slot);
    // Code that runs once: the node takes the value the scope of local 0 keeps at keptIndex.
    void EmitSetTakenField(const FieldDecl* decl, int32_t keptIndex, int32_t slot);
    void EmitSetNodeInstances(const ProtoType& scope, int32_t thisSlot);
    // The same nodes added after the instance's body nodes: a world whose statements run in parts.
    void EmitAddNodeInstances(const ProtoType& scope, int32_t thisSlot);
    void EmitSetISField(const ProtoType& scope, int32_t thisSlot);
    // inOrOut 1 links the scope's interface eventIns, 0 its eventOuts.
    void EmitAddISEvent(const ProtoType& scope, int32_t inOrOut, int32_t thisSlot);
    void EmitNewSFNode(int32_t nodeSlot, int32_t valueSlot);
    void EmitNewMFNode(const int32_t* slots, int32_t count, int32_t valueSlot);
    void EmitAddRoute(DefEntry* from, int32_t outIndex, DefEntry* to, int32_t inIndex,
        int32_t thisSlot, int32_t queued);
    // Calls the body of type with the node in slot as its instance.
    void EmitProtoCall(ProtoType* type, int32_t slot);
    // A whole run for one new instance of type: a fresh local 0, the instance, the call, return.
    void EmitProtoInstance(ProtoType* type);
    // A run of type's code on an instance that exists already (held by the caller): local 0 is
    // the instance, the call, return.
    void EmitProtoRunOn(ProtoType* type, Node* instance);

    // Where the count of the current unit's "alloc" stands.
    int32_t GetUnitStart() const { return m_unitStart; }

private:
    void EmitPushLocal(int32_t slot);
    void EmitPushAddress(const void* address);
    void EmitNodeInstances(const ProtoType& scope, int32_t thisSlot, CodeWord procedure);

    RefPtr<Url> m_baseUrl;
    int32_t m_unitStart = 0;
};

} // namespace orbisk
