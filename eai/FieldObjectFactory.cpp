/*
 * Turns a field proxy into a COM field object, and a bridge status into an HRESULT with error
 * text. The proxy's type code selects a creator from a table, the new object is bound to the proxy
 * through IVrmlProxy, and only an object that took the binding is handed out as IVrmlField. Node
 * objects go another way, through a maker function installed at run time. One atomic flag decides
 * whether callers can reach the stateless factory, and the observer registry is created before
 * that flag is raised.
 */
#include "eai/FieldObjectFactory.h"

#include "eai/FieldProxyLink.h"
#include "eai/VrmlField.h"
#include "eai/VrmlObserver.h"
#include "platform/com/ErrorInfo.h"

#include <atomic>
#include <iterator>

namespace orbisk {

namespace {

struct FieldClasses {
    IUnknown* (*writable)(IUnknown* outer);
    IUnknown* (*readOnly)(IUnknown* outer);
};

// Indexed by type code; code 0 has no classes.
constexpr FieldClasses kFieldClasses[] = {
    { nullptr, nullptr },
    { &CreateVrmlSFBool, &CreateVrmlConstSFBool },
    { &CreateVrmlSFImage, &CreateVrmlConstSFImage },
    { &CreateVrmlSFTime, &CreateVrmlConstSFTime },
    { &CreateVrmlSFColor, &CreateVrmlConstSFColor },
    { &CreateVrmlMFColor, &CreateVrmlConstMFColor },
    { &CreateVrmlSFFloat, &CreateVrmlConstSFFloat },
    { &CreateVrmlMFFloat, &CreateVrmlConstMFFloat },
    { &CreateVrmlSFInt32, &CreateVrmlConstSFInt32 },
    { &CreateVrmlMFInt32, &CreateVrmlConstMFInt32 },
    { &CreateVrmlSFNode, &CreateVrmlConstSFNode },
    { &CreateVrmlMFNode, &CreateVrmlConstMFNode },
    { &CreateVrmlSFRotation, &CreateVrmlConstSFRotation },
    { &CreateVrmlMFRotation, &CreateVrmlConstMFRotation },
    { &CreateVrmlSFString, &CreateVrmlConstSFString },
    { &CreateVrmlMFString, &CreateVrmlConstMFString },
    { &CreateVrmlSFVec2f, &CreateVrmlConstSFVec2f },
    { &CreateVrmlMFVec2f, &CreateVrmlConstMFVec2f },
    { &CreateVrmlSFVec3f, &CreateVrmlConstSFVec3f },
    { &CreateVrmlMFVec3f, &CreateVrmlConstMFVec3f },
    { &CreateVrmlMFTime, &CreateVrmlConstMFTime },
};
// This checks only the number of rows. Their order must follow the type codes too, because Create
// uses the code directly as the index.
static_assert(std::size(kFieldClasses) == kLastVrmlFieldType + 1);

RefPtr<IVrmlField> Create(FieldProxyLink* proxy, bool readOnly)
{
    if (!proxy)
        return nullptr;
    const int32_t code = proxy->GetEaiType();
    // The code is signed, so the lower bound also keeps negative values away from the table.
    if (code <= UNKNOWNFIELDTYPE || code > kLastVrmlFieldType)
        return nullptr;
    const FieldClasses& classes = kFieldClasses[code];
    IUnknown* inner = (readOnly ? classes.readOnly : classes.writable)(nullptr);
    if (!inner)
        return nullptr;
    void* binding = nullptr;
    void* field = nullptr;
    // If either query or the binding fails, field stays null and the caller gets null, never an
    // unbound object.
    if (Succeeded(inner->QueryInterface(IVrmlProxy::kIid, &binding))) {
        const HRESULT bound = static_cast<IVrmlProxy*>(binding)->Set(proxy);
        static_cast<IVrmlProxy*>(binding)->Release();
        if (Succeeded(bound))
            (void)inner->QueryInterface(IVrmlField::kIid, &field);
    }
    // QueryInterface gave field a reference of its own. Dropping the creator's reference here
    // leaves exactly the one that Adopt takes over.
    inner->Release();
    return RefPtr<IVrmlField>::Adopt(static_cast<IVrmlField*>(field));
}

FieldObjectFactory g_factory;
std::atomic<bool> g_factoryExists { false };
std::atomic<NodeObjectMaker> g_nodeObjectMaker { nullptr };

} // namespace

RefPtr<IVrmlField> FieldObjectFactory::CreateField(FieldProxyLink* proxy) const
{
    return Create(proxy, false);
}

RefPtr<IVrmlField> FieldObjectFactory::CreateConstField(FieldProxyLink* proxy) const
{
    return Create(proxy, true);
}

void SetNodeObjectMaker(NodeObjectMaker maker)
{
    g_nodeObjectMaker.store(maker, std::memory_order_release);
}

RefPtr<IVrmlBaseNode> FieldObjectFactory::CreateNode(NodeProxy* node) const
{
    // The pointer is loaded once, so the null test and the call use the same maker even if another
    // is installed in between.
    const NodeObjectMaker maker = g_nodeObjectMaker.load(std::memory_order_acquire);
    return node && maker ? maker(node) : nullptr;
}

// The factory holds no state, so the one instance outlives every caller; only its visibility
// follows the controls.
void CreateFieldObjectFactory()
{
    // The registry comes first: a thread that reads the flag as true through the acquire load also
    // sees the registry's creation.
    CreateObserverRegistry();
    g_factoryExists.store(true, std::memory_order_release);
}

void DestroyFieldObjectFactory()
{
    DestroyObserverRegistry();
    g_factoryExists.store(false, std::memory_order_release);
}

const FieldObjectFactory* GetFieldObjectFactory()
{
    return g_factoryExists.load(std::memory_order_acquire) ? &g_factory : nullptr;
}

HRESULT StatusToHResult(int32_t status)
{
    // The cases are the raw numbers of BridgeStatus, which callers cast to int32_t, so renumbering
    // that enum means changing them.
    switch (status) {
    case 0:
        return S_OK;
    case 1:
        return FailWithVrmlText(ILLEGALARGUMENT, "The browser is not running.");
    case 3:
        return FailWithVrmlText(INVALIDNODE, "The browser did not carry out the request.");
    case 4:
        return FailWithVrmlText(ARRAYINDEXOUTOFBOUNDS, "An index or a size is out of range.");
    default:
        return FailWithVrmlText(ILLEGALARGUMENT,
            "A node belongs to another browser or is missing, or the browser did not answer "
            "or take the request.");
    }
}

HRESULT FailWithVrmlText(HRESULT code, std::string_view description)
{
    // IID_NULL names no particular interface as the source of the error.
    return FailWithText(code, IID_NULL, kVrmlLibraryName, description);
}

} // namespace orbisk
