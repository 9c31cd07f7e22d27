/*
 * Gives COM hosts their handles on one scene node. A handle keeps a bound NodeProxy that Set swaps
 * under a lock; a call that needs the node first takes its own reference through ReachNode, then
 * asks the proxy and turns the BridgeStatus into an HRESULT. VrmlNode remembers the field objects
 * it has made in two caches, one writable and one read-only, while VrmlScriptNode makes a new one
 * for each call. A handle must be bound before use, which the two create functions at the end do;
 * until then ReachNode answers S_FALSE.
 */
#include "eai/VrmlNode.h"

#include "bridge/BridgeRecords.h"
#include "bridge/FieldProxy.h"
#include "core/Vec3f.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlBrowserHost.h"
#include "eai/VrmlObjectLookup.h"
#include "eai/VrmlRecordObjects.h"
#include "platform/com/ComQuery.h"
#include "platform/com/Variant.h"
#include "runtime/BrowserApi.h"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

namespace orbisk {

namespace {

// A query that nobody answered (the node's browser or the engine went) fails: its outputs are
// zeros, not an answer.
HRESULT AnswerResult(BridgeStatus status)
{
    return status == BridgeStatus::kOk ? S_OK : StatusToHResult(static_cast<int32_t>(status));
}

// The output is cleared before anything can fail, so an error leaves no stale pointer behind. On
// success the caller owns the BSTR and must free it. Text that comes with a status other than kOk
// is dropped.
HRESULT TextOut(const std::string& text, BridgeStatus status, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (status != BridgeStatus::kOk)
        return AnswerResult(status);
    *out = StringToBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The user data a host stores on a node: one VARIANT, shared by every node object of the node
// and cleared when the last holder lets go.
struct UserData {
    // VariantCopy clears its destination first, so the value needs a valid type tag before
    // SetUserData copies into it.
    UserData() { VariantInit(&value); }
    ~UserData() { (void)VariantClear(&value); }
    // A bitwise copy would give two owners of the same string or interface pointer, and both would
    // clear it. Sharing goes through a shared_ptr instead.
    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;
    VARIANT value;
};

} // namespace

template <typename Primary, typename... Others>
HRESULT VrmlBaseNodeObject<Primary, Others...>::ReachNode(RefPtr<NodeProxy>& node) const
{
    // The reference taken here keeps the proxy alive for the rest of the call, even if another
    // thread binds a different node meanwhile.
    node = GetNodeProxy();
    if (!node)
        return S_FALSE;
    const BridgeStatus reach = node->GetBrowser().Reach();
    return reach == BridgeStatus::kOk ? S_OK : StatusToHResult(static_cast<int32_t>(reach));
}

template <typename Primary, typename... Others>
HRESULT VrmlBaseNodeObject<Primary, Others...>::GetType(BSTR* nodeType)
{
    RefPtr<NodeProxy> node;
    // Compared with S_OK rather than tested for failure: S_FALSE counts as success in COM, yet
    // here it means that node is null and must not be used.
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    BridgeStatus status = BridgeStatus::kOk;
    const std::string name = node->GetTypeName(&status);
    return TextOut(name, status, nodeType);
}

// The two node classes differ in the caller they pass on: VrmlNode gives null, VrmlScriptNode its
// own node. Detach leaves the new object's reference with the host, who releases it.
template <typename Primary, typename... Others>
HRESULT VrmlBaseNodeObject<Primary, Others...>::GetBrowser(IVrmlBrowser** browser)
{
    if (!browser)
        return E_POINTER;
    *browser = nullptr;
    RefPtr<NodeProxy> node;
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    // A Script node's object is its COM script's: the browser object it hands out is the
    // script's.
    NodeProxy* caller = std::is_same_v<Primary, IVrmlScriptNode> ? node.Get() : nullptr;
    *browser = CreateVrmlBrowser(node->GetBrowser().GetPort(), caller).Detach();
    return *browser ? S_OK : S_FALSE;
}

template <typename Primary, typename... Others>
HRESULT VrmlBaseNodeObject<Primary, Others...>::ToString(BSTR* string)
{
    RefPtr<NodeProxy> node;
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    BridgeStatus status = BridgeStatus::kOk;
    const std::string text = node->ToString(&status);
    return TextOut(text, status, string);
}

template <typename Primary, typename... Others>
HRESULT VrmlBaseNodeObject<Primary, Others...>::Set(VrmlBoundObject* object)
{
    // The cast gives null both for a null object and for one of another kind. The test below tells
    // them apart, so that null can unbind while a wrong kind leaves the binding as it was.
    NodeProxy* node = BridgeCast<NodeProxy>(object);
    if (object && !node)
        return E_INVALIDARG;
    // Declared before the lock so that it is destroyed after it: the old proxy's reference is
    // dropped once m_lock is free, and whatever its release runs cannot meet the held lock.
    RefPtr<NodeProxy> previous;
    std::lock_guard lock(m_lock);
    previous = std::exchange(m_node, RefPtr<NodeProxy>(node));
    return S_OK;
}

// Hands out the plain pointer without adding a reference, and null with S_OK when nothing is
// bound. Code that needs the proxy to outlast a rebinding takes it from GetNodeProxy.
template <typename Primary, typename... Others>
HRESULT VrmlBaseNodeObject<Primary, Others...>::Get(VrmlBoundObject** object)
{
    if (!object)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *object = m_node.Get();
    return S_OK;
}

// The template's members are defined in this source, so other sources can link to them only
// through these two instantiations. A node class with another interface list needs its own line
// here.
template class VrmlBaseNodeObject<IVrmlNode, IVrmlNodeInfo, IVrmlNodeUserData, IVrmlNodeTransform>;
template class VrmlBaseNodeObject<IVrmlScriptNode>;

// VrmlNode

VrmlNode::VrmlNode(IUnknown* outer)
    : VrmlBaseNodeObject(outer, VrmlClassRow("Node"))
{
}

// Defined here, where FieldProxy is a complete type: destroying the caches releases field proxies,
// and the class's header only declares that type.
VrmlNode::~VrmlNode() = default;

// An interface missing from this list cannot be queried, even if the class derives from it.
// IUnknown and the IDispatch fallback are handled by the nondelegating unknown.
void* VrmlNode::FindInterface(const IID& iid)
{
    return FindInterfaceOf<IVrmlNode, IVrmlNodeInfo, IVrmlNodeUserData, IVrmlNodeTransform,
        IVrmlBaseNode, IVrmlProxy>(this, iid);
}

// Finds the field's proxy by name and access kind, then returns the one field object kept for that
// proxy. readOnly picks both the cache and the factory call, so a proxy reached in both ways gets
// two separate objects. An unknown field, a missing factory or an object without the Out interface
// gives S_FALSE and a null output.
template <typename Out>
HRESULT VrmlNode::LookUpField(BSTR name, FieldAccessKind access, bool readOnly, Out** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    RefPtr<NodeProxy> node;
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    RefPtr<FieldProxy> proxy = node->GetField(BstrToString(name), access);
    const FieldObjectFactory* factory = GetFieldObjectFactory();
    if (!proxy || !factory)
        return S_FALSE;
    RefPtr<IVrmlField> object;
    {
        // Held from the search through the insertion. Otherwise two threads asking for the same
        // field could each make an object, and observers set on one would not be on the object
        // later calls return.
        std::lock_guard lock(m_cacheLock);
        auto& cache = readOnly ? m_readOnly : m_writable;
        auto found = cache.find(proxy.Get());
        if (found != cache.end()) {
            object = found->second.object;
        } else {
            object = readOnly ? factory->CreateConstField(proxy.Get())
                              : factory->CreateField(proxy.Get());
            // The entry's reference to the proxy keeps its address from being reused, which a key
            // made of a bare pointer depends on. A failed creation is not stored, so the next call
            // tries again.
            if (object)
                cache.emplace(proxy.Get(), Entry { proxy, object });
        }
    }
    // The query gives the caller a reference of its own, apart from the one the cache keeps.
    RefPtr<Out> typed = QueryAs<Out>(object.Get());
    *out = typed.Detach();
    return *out ? S_OK : S_FALSE;
}

HRESULT VrmlNode::GetEventIn(BSTR fieldName, IVrmlField** field)
{
    return LookUpField(fieldName, FieldAccessKind::kEventIn, false, field);
}

HRESULT VrmlNode::GetEventOut(BSTR fieldName, IVrmlConstField** field)
{
    return LookUpField(fieldName, FieldAccessKind::kEventOut, true, field);
}

HRESULT VrmlNode::GetExposedField(BSTR fieldName, IVrmlField** field)
{
    return LookUpField(fieldName, FieldAccessKind::kExposedField, false, field);
}

HRESULT VrmlNode::GetDefinition(IVrmlNodeDefinition** definition)
{
    if (!definition)
        return E_POINTER;
    *definition = nullptr;
    RefPtr<NodeProxy> node;
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    RefPtr<FieldDefinitionList> list(new FieldDefinitionList());
    // A query without an answer returns its error here, before a definition object exists. S_FALSE
    // further down means instead that the object could not be made or bound.
    if (const HRESULT answered = AnswerResult(node->GetDefinition(*list)); answered != S_OK)
        return answered;
    RefPtr<VrmlNodeDefinition> object(new (std::nothrow) VrmlNodeDefinition(nullptr));
    if (!object || Failed(object->Set(list.Get())))
        return S_FALSE;
    *definition = object.Detach();
    return S_OK;
}

HRESULT VrmlNode::GetContents(
    std::span<const BSTR> names, int32_t count, IVrmlNodeContents** contents)
{
    if (!contents)
        return E_POINTER;
    *contents = nullptr;
    RefPtr<NodeProxy> node;
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    // For example, a count of 2 with three names asks for the first two, while a count of 3 with
    // two names is refused. The sign is tested before the cast to an unsigned size.
    if (count < 0 || static_cast<size_t>(count) > names.size())
        return E_INVALIDARG;
    std::vector<std::optional<std::string>> asked;
    asked.reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        // A null name keeps its place as an empty optional, so the entries stay at the same
        // positions as the caller's names.
        if (names[i])
            asked.emplace_back(BstrToString(names[i]));
        else
            asked.emplace_back(std::nullopt);
    }
    RefPtr<NodeContentsList> list = node->GetContents(asked);
    // GetContents reports no status of its own, so a null list is taken as a query without an
    // answer.
    if (!list)
        return AnswerResult(BridgeStatus::kNoAnswer);
    RefPtr<VrmlNodeContents> object(new (std::nothrow) VrmlNodeContents(nullptr));
    if (!object || Failed(object->Set(list.Get())))
        return S_FALSE;
    *contents = object.Detach();
    return S_OK;
}

// The caller must pass an initialised VARIANT, because its old content is cleared before the copy.
// When the node is not reached, the caller's value stays untouched.
HRESULT VrmlNode::GetUserData(VARIANT* data)
{
    if (!data)
        return E_POINTER;
    RefPtr<NodeProxy> node;
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    (void)VariantClear(data);
    // This copy of the holder shares ownership, so the value outlives a SetUserData from another
    // thread during the copy below. The cast gives null when nothing of this type is stored, and
    // data then stays empty.
    const std::any held = node->GetUserData();
    if (const auto* userData = std::any_cast<std::shared_ptr<UserData>>(&held))
        (void)VariantCopy(data, &(*userData)->value);
    return S_OK;
}

HRESULT VrmlNode::SetUserData(VARIANT* data)
{
    RefPtr<NodeProxy> node;
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    // Each call stores a new holder instead of writing into the old one, which a reader may still
    // be copying. Null data stores an empty VARIANT, which reads back like no user data.
    auto userData = std::make_shared<UserData>();
    if (data)
        (void)VariantCopy(&userData->value, data);
    node->SetUserData(std::move(userData));
    return S_OK;
}

HRESULT VrmlNode::GetBoundingBox(float* cx, float* cy, float* cz, float* sx, float* sy, float* sz)
{
    // All six pointers are required and checked before the query, so no call writes only part of
    // the box.
    if (!cx || !cy || !cz || !sx || !sy || !sz)
        return E_POINTER;
    RefPtr<NodeProxy> node;
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    NodeBox box;
    // The outputs are written whatever the status is; the HRESULT alone tells a real box from one
    // that was not answered.
    const BridgeStatus status = node->GetBoundingBox(box);
    *cx = box.centre.x;
    *cy = box.centre.y;
    *cz = box.centre.z;
    *sx = box.size.x;
    *sy = box.size.y;
    *sz = box.size.z;
    return AnswerResult(status);
}

HRESULT VrmlNode::LocalToWorld(float lx, float ly, float lz, float* wx, float* wy, float* wz)
{
    if (!wx || !wy || !wz)
        return E_POINTER;
    RefPtr<NodeProxy> node;
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    Vec3f out;
    // The point is written back even without an answer, so callers must look at the result before
    // they use it.
    const BridgeStatus status = node->LocalToWorld(Vec3f(lx, ly, lz), out);
    *wx = out.x;
    *wy = out.y;
    *wz = out.z;
    return AnswerResult(status);
}

HRESULT VrmlNode::WorldToLocal(float wx, float wy, float wz, float* lx, float* ly, float* lz)
{
    if (!lx || !ly || !lz)
        return E_POINTER;
    RefPtr<NodeProxy> node;
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    Vec3f out;
    const BridgeStatus status = node->WorldToLocal(Vec3f(wx, wy, wz), out);
    *lx = out.x;
    *ly = out.y;
    *lz = out.z;
    return AnswerResult(status);
}

HRESULT VrmlNode::GetMatrix(std::span<float> matrix, int32_t global)
{
    RefPtr<NodeProxy> node;
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    // VARIANT_TRUE alone (all low 16 bits set) asks for the world's matrix; 1, like any other
    // value, asks for the node's own, as hosts written for the interface expect.
    const bool worldMatrix = (uint32_t(global) & 0xFFFFu) == 0xFFFFu;
    // Starts as zeros, so the copy below never reads unset values.
    std::array<float, 16> values {};
    const BridgeStatus status = node->GetMatrix(values, worldMatrix);
    // The shorter of the two lengths bounds the copy: an array of 12 gets the first 12 values, one
    // of 20 keeps its last 4 as they were, and an empty one gets nothing. A short array is not an
    // error.
    std::copy_n(values.begin(), std::min(matrix.size(), values.size()), matrix.begin());
    return AnswerResult(status);
}

// VrmlScriptNode

VrmlScriptNode::VrmlScriptNode(IUnknown* outer)
    : VrmlBaseNodeObject(outer, VrmlClassRow("ScriptNode"))
{
}

void* VrmlScriptNode::FindInterface(const IID& iid)
{
    return FindInterfaceOf<IVrmlScriptNode, IVrmlBaseNode, IVrmlProxy>(this, iid);
}

// Works like VrmlNode's look-up but without a cache or a read-only flavour, so two calls for one
// field give two objects, and the host must keep the one it puts observers on.
HRESULT VrmlScriptNode::Make(BSTR name, FieldAccessKind access, IVrmlField** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    RefPtr<NodeProxy> node;
    if (const HRESULT reached = ReachNode(node); reached != S_OK)
        return reached;
    const RefPtr<FieldProxy> proxy = node->GetField(BstrToString(name), access);
    const FieldObjectFactory* factory = GetFieldObjectFactory();
    if (!proxy || !factory)
        return S_FALSE;
    *out = factory->CreateField(proxy.Get()).Detach();
    return *out ? S_OK : S_FALSE;
}

HRESULT VrmlScriptNode::GetField(BSTR fieldName, IVrmlField** field)
{
    return Make(fieldName, FieldAccessKind::kField, field);
}

// Writable here, unlike VrmlNode::GetEventOut, because the script is the one that sends its node's
// eventOuts.
HRESULT VrmlScriptNode::GetEventOut(BSTR fieldName, IVrmlField** field)
{
    return Make(fieldName, FieldAccessKind::kEventOut, field);
}

HRESULT VrmlScriptNode::GetEventIn(BSTR fieldName, IVrmlField** field)
{
    return Make(fieldName, FieldAccessKind::kEventIn, field);
}

namespace {

RefPtr<IVrmlBaseNode> MakeNodeObject(NodeProxy* node)
{
    const RefPtr<IVrmlNode> made = CreateVrmlNodeObject(node);
    return RefPtr<IVrmlBaseNode>(made.Get());
}

} // namespace

void InstallNodeObjectMaker()
{
    SetNodeObjectMaker(&MakeNodeObject);
}

RefPtr<IVrmlNode> CreateVrmlNodeObject(NodeProxy* node)
{
    if (!node)
        return nullptr;
    // Null stands for no aggregating object, so the new object is its own controlling unknown.
    RefPtr<VrmlNode> object(new (std::nothrow) VrmlNode(nullptr));
    if (!object || Failed(object->Set(node)))
        return nullptr;
    // Takes a second reference through the interface; the local one goes at return, which leaves
    // the caller with exactly one.
    return RefPtr<IVrmlNode>(object.Get());
}

RefPtr<IVrmlScriptNode> CreateVrmlScriptNodeObject(NodeProxy* node)
{
    if (!node)
        return nullptr;
    RefPtr<VrmlScriptNode> object(new (std::nothrow) VrmlScriptNode(nullptr));
    if (!object || Failed(object->Set(node)))
        return nullptr;
    return RefPtr<IVrmlScriptNode>(object.Get());
}

} // namespace orbisk
