#pragma once

#include "bridge/NodeProxy.h"
#include "eai/VrmlObjectBase.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/sys/RefPtr.h"

#include <mutex>
#include <unordered_map>

namespace orbisk {

class FieldProxy;

// The host's handles on one scene node, over the node's proxy bound through IVrmlProxy: its type,
// its browser and its text (every node class), and the kinds' own members. Node objects do not
// wait for the world. Any thread.
template <typename Primary, typename... Others>
class VrmlBaseNodeObject : public VrmlObject<Primary, Others..., IVrmlProxy> {
public:
    HRESULT GetType(BSTR* nodeType) override;
    // A new browser object of the node's browser every time.
    HRESULT GetBrowser(IVrmlBrowser** browser) override;
    HRESULT ToString(BSTR* string) override;

    // A node proxy binds (null unbinds); any other kind is refused with E_INVALIDARG.
    HRESULT Set(VrmlBoundObject* object) override;
    HRESULT Get(VrmlBoundObject** object) override;

    RefPtr<NodeProxy> GetNodeProxy() const
    {
        std::lock_guard lock(m_lock);
        return m_node;
    }
    // What every method begins with: the bound node proxy; S_FALSE without one, the error of a
    // browser that is not running once the node's browser or its engine went.
    HRESULT ReachNode(RefPtr<NodeProxy>& node) const;

    // The class's extra primary operations.
    static constexpr const char* GetClassName() { return "BaseNode"; }
    static constexpr const IID& GetPrimaryIID() { return IVrmlBaseNode::kIid; }

protected:
    using VrmlObject<Primary, Others..., IVrmlProxy>::VrmlObject;

private:
    mutable std::mutex m_lock;
    RefPtr<NodeProxy> m_node;
};

// A scene node as hosts see it: one field object per eventIn, eventOut and exposedField (so that
// observers and writes go to the same object every time), user data shared by every node object
// of the node, its definition, contents, box and transforms.
class VrmlNode final
    : public VrmlBaseNodeObject<IVrmlNode, IVrmlNodeInfo, IVrmlNodeUserData, IVrmlNodeTransform> {
public:
    explicit VrmlNode(IUnknown* outer);
    ~VrmlNode() override;

    HRESULT GetEventIn(BSTR fieldName, IVrmlField** field) override;
    // A read-only object that reads the eventOut's current value and takes observers.
    HRESULT GetEventOut(BSTR fieldName, IVrmlConstField** field) override;
    HRESULT GetExposedField(BSTR fieldName, IVrmlField** field) override;

    HRESULT GetDefinition(IVrmlNodeDefinition** definition) override;
    // count names of the array (E_INVALIDARG when it holds fewer); a null name matches nothing.
    HRESULT GetContents(
        std::span<const BSTR> names, int32_t count, IVrmlNodeContents** contents) override;

    // An empty VARIANT when the node has no user data.
    HRESULT GetUserData(VARIANT* data) override;
    HRESULT SetUserData(VARIANT* data) override;

    // Zeros when the browser does not answer.
    HRESULT GetBoundingBox(
        float* cx, float* cy, float* cz, float* sx, float* sy, float* sz) override;
    HRESULT LocalToWorld(float lx, float ly, float lz, float* wx, float* wy, float* wz) override;
    HRESULT WorldToLocal(float wx, float wy, float wz, float* lx, float* ly, float* lz) override;
    // Writes at most the array's capacity of the 16 values, row by row; any non-zero global asks
    // for the world's matrix.
    HRESULT GetMatrix(std::span<float> matrix, int32_t global) override;

private:
    void* FindInterface(const IID& iid) override;
    template <typename Out>
    HRESULT LookUpField(BSTR name, FieldAccessKind access, bool readOnly, Out** out);

    // One per flavour: field proxy -> the field object made for it. The entry holds the proxy.
    struct Entry {
        RefPtr<FieldProxy> proxy;
        RefPtr<IVrmlField> object;
    };
    std::mutex m_cacheLock;
    std::unordered_map<const FieldProxy*, Entry> m_writable;
    std::unordered_map<const FieldProxy*, Entry> m_readOnly;
};

// A Script node as its script implementation sees it: its own fields, eventOuts and eventIns as
// writable field objects, a new one every call.
class VrmlScriptNode final : public VrmlBaseNodeObject<IVrmlScriptNode> {
public:
    explicit VrmlScriptNode(IUnknown* outer);

    HRESULT GetField(BSTR fieldName, IVrmlField** field) override;
    HRESULT GetEventOut(BSTR fieldName, IVrmlField** field) override;
    HRESULT GetEventIn(BSTR fieldName, IVrmlField** field) override;

private:
    void* FindInterface(const IID& iid) override;
    HRESULT Make(BSTR name, FieldAccessKind access, IVrmlField** out);
};

// A new node object bound to the node proxy (null for a null proxy), as its IVrmlNode with one
// reference: what SF and MF node values and pick results hand out. No cache is consulted.
RefPtr<IVrmlNode> CreateVrmlNodeObject(NodeProxy* node);
// Lets the field-object factory hand out node objects (SF and MF node values); the browser
// object installs it when it is made.
void InstallNodeObjectMaker();
// The same for a Script node's own view.
RefPtr<IVrmlScriptNode> CreateVrmlScriptNodeObject(NodeProxy* node);

} // namespace orbisk
