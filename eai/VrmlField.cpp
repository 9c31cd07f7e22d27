/*
 * Turns calls on the COM field interfaces into reads and writes of the one field proxy bound to
 * each object, and turns the proxy's BridgeStatus back into an HRESULT. Set binds a proxy under
 * m_lock; later calls take their own counted reference first, so a rebinding on another thread
 * cannot destroy the proxy in mid-call. Values are converted on the way: BSTR to std::string,
 * VARIANT_BOOL to a truth value, node objects to node proxies. How much of a write's status
 * reaches the caller differs between the families of methods. The macros at the end stamp out the
 * concrete classes and their creators from these templates.
 */
#include "eai/VrmlField.h"

#include "bridge/NodeProxy.h"
#include "core/String.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlClassTable.h"
#include "eai/VrmlObserver.h"

#include <algorithm>
#include <new>
#include <vector>

namespace orbisk {

// The row is not range-checked. The four base field classes pass the fixed rows 0 to 3 from their
// class list, so the start of the table has to stay in that order.
const VrmlClassEntry& GetVrmlClassRow(size_t row)
{
    return GetVrmlClassTable()[row];
}

const VrmlClassEntry& GetVrmlClassRowOf(std::string_view className)
{
    const VrmlClassEntry* entry = FindVrmlClass(className);
    // Every field class has its row; the table is checked against the classes at compile time.
    return entry ? *entry : GetVrmlClassRow(0);
}

// Gives null for a null object, for one without IVrmlProxy and for one bound to something other
// than a field proxy, so callers need a single test.
RefPtr<FieldProxy> FieldProxyOf(IUnknown* object)
{
    if (!object)
        return nullptr;
    void* binding = nullptr;
    if (Failed(object->QueryInterface(IVrmlProxy::kIid, &binding)))
        return nullptr;
    VrmlBoundObject* bound = nullptr;
    const HRESULT got = static_cast<IVrmlProxy*>(binding)->Get(&bound);
    // The object keeps what it binds while the reference taken here is alive.
    RefPtr<FieldProxy> proxy(Succeeded(got) ? BridgeCast<FieldProxy>(bound) : nullptr);
    // Get hands out its pointer without a reference, so this release has to come after proxy has
    // taken its own.
    static_cast<IVrmlProxy*>(binding)->Release();
    return proxy;
}

namespace {

// What a node argument stands for: S_FALSE for an object that is no bound object of this library
// (or is bound to something that is no node); S_OK with the node proxy, or with none for an
// unbound node object.
HRESULT UnwrapNode(IUnknown* object, RefPtr<NodeProxy>& node)
{
    // Cleared first, so that every early return leaves the caller with no node instead of an old
    // one.
    node = nullptr;
    void* binding = nullptr;
    if (!object || Failed(object->QueryInterface(IVrmlProxy::kIid, &binding)))
        return S_FALSE;
    VrmlBoundObject* bound = nullptr;
    HRESULT result = static_cast<IVrmlProxy*>(binding)->Get(&bound);
    if (Succeeded(result) && bound) {
        node = BridgeCast<NodeProxy>(bound);
        if (!node)
            result = S_FALSE;
    }
    static_cast<IVrmlProxy*>(binding)->Release();
    // A failing Get is folded into S_FALSE, so callers compare with S_OK; a test with Succeeded
    // would let S_FALSE through.
    return Failed(result) ? S_FALSE : result;
}

// A node object for a node proxy, with one reference for the caller; null for none.
IVrmlBaseNode* NodeObjectFor(NodeProxy* node)
{
    // Without a factory the result is null too, which looks the same to the caller as an empty
    // node.
    const FieldObjectFactory* factory = GetFieldObjectFactory();
    if (!node || !factory)
        return nullptr;
    return factory->CreateNode(node).Detach();
}

// The result of a write whose other statuses are not reported (an index is checked where the edit
// is applied): a value that could not go because the field's node or the engine went is a
// failure.
HRESULT WriteResult(BridgeStatus status)
{
    // For example, kOutOfRange comes out as S_OK, while kNoEngine goes through StatusToHResult.
    const bool lost = status == BridgeStatus::kNoAnswer || status == BridgeStatus::kNoEngine;
    return lost ? StatusToHResult(static_cast<int32_t>(status)) : S_OK;
}

// The result of a read: one that nobody answered (the field's node, its browser or the engine
// went) fails instead of answering S_OK with nothing written.
HRESULT ReadResult(BridgeStatus status)
{
    return status == BridgeStatus::kOk ? S_OK : StatusToHResult(static_cast<int32_t>(status));
}

// A field of a node whose browser or engine went fails before it does anything on its own (hands
// out its type, a copy of itself or an observer's subscription).
HRESULT ReachResult(const FieldProxy& link)
{
    const BridgeStatus reach = link.Reach();
    return reach == BridgeStatus::kOk ? S_OK : StatusToHResult(static_cast<int32_t>(reach));
}

// Shared by the writable and the read-only list objects, which have no common list base. It works
// on the untyped link, because the count does not depend on the element type.
HRESULT SizeOf(const RefPtr<FieldProxy>& link, int32_t* size)
{
    if (!link)
        return S_FALSE;
    if (!size)
        return E_POINTER;
    const auto* multiple = dynamic_cast<const MFieldProxy*>(link.Get());
    // IVrmlProxy accepts any field proxy, so a single-value one can be bound to a list object; it
    // counts as a list of size 0.
    if (!multiple) {
        *size = 0;
        return S_OK;
    }
    // The size is stored before the status is examined, so *size is overwritten even when the call
    // then fails.
    BridgeStatus read = BridgeStatus::kOk;
    *size = multiple->GetSize(&read);
    return ReadResult(read);
}

} // namespace

// Drops the HRESULT of UnwrapNode: an unbound node object and an object that is no node both give
// null here. Callers that must tell them apart use UnwrapNode itself.
RefPtr<NodeProxy> NodeProxyOf(IUnknown* object)
{
    RefPtr<NodeProxy> node;
    UnwrapNode(object, node);
    return node;
}

// The common frame.

template <typename Interface>
template <typename Level>
void* VrmlFieldObject<Interface>::FindInChain(const IID& iid)
{
    // Walks from the object's own interface through each Level::Base, comparing one iid per level,
    // and ends with null at IDispatch. The constexpr test is what stops the recursion: with a
    // plain if, the compiler would still instantiate the next step for IDispatch::Base.
    if constexpr (std::is_same_v<Level, IDispatch>) {
        return nullptr;
    } else {
        if (iid == Level::kIid)
            return static_cast<Level*>(this);
        return FindInChain<typename Level::Base>(iid);
    }
}

template <typename Interface> void* VrmlFieldObject<Interface>::FindInterface(const IID& iid)
{
    if (void* found = FindInChain<Interface>(iid))
        return found;
    // IVrmlProxy is a base apart from the Interface chain, so the cast selects that subobject
    // before the pointer becomes a void*. Returning plain this would give the caller the wrong
    // vtable. No reference is added here.
    if (iid == IVrmlProxy::kIid)
        return static_cast<IVrmlProxy*>(this);
    return nullptr;
}

// The binding is tested before the argument, so an unbound object answers S_FALSE even for a null
// pointer. Most getters here keep this order. *type is written only on S_OK.
template <typename Interface> HRESULT VrmlFieldObject<Interface>::GetType(int32_t* type)
{
    const RefPtr<FieldProxy> link = GetLink();
    if (!link)
        return S_FALSE;
    if (!type)
        return E_POINTER;
    if (const HRESULT reached = ReachResult(*link); reached != S_OK)
        return reached;
    *type = link->GetEaiType();
    return S_OK;
}

template <typename Interface>
HRESULT VrmlFieldObject<Interface>::Advise(
    IVrmlEventOutObserver* eventOutObserver, VARIANT* userData)
{
    const RefPtr<FieldProxy> link = GetLink();
    if (!link)
        return S_FALSE;
    if (!eventOutObserver)
        return E_POINTER;
    if (const HRESULT reached = ReachResult(*link); reached != S_OK)
        return reached;
    // Advise and Unadvise both name the object by its IVrmlField pointer. Keep the two casts
    // alike, or the subscription would be looked up under another address than it was made with.
    // userData is passed on without a null check.
    return AdviseFieldObserver(static_cast<IVrmlField*>(this), *link, eventOutObserver, userData);
}

template <typename Interface>
HRESULT VrmlFieldObject<Interface>::Unadvise(IVrmlEventOutObserver* eventOutObserver)
{
    const RefPtr<FieldProxy> link = GetLink();
    if (!link)
        return S_FALSE;
    if (!eventOutObserver)
        return E_POINTER;
    // When the field cannot be reached, this returns before UnadviseFieldObserver is called, so
    // the failure code means nothing was unsubscribed here.
    if (const HRESULT reached = ReachResult(*link); reached != S_OK)
        return reached;
    return UnadviseFieldObserver(static_cast<IVrmlField*>(this), *link, eventOutObserver);
}

// Unlike the getters above, the argument is checked first, because *field is cleared before
// anything else can fail. Each later exit other than S_OK therefore leaves it null.
template <typename Interface> HRESULT VrmlFieldObject<Interface>::Clone(IVrmlField** field)
{
    if (!field)
        return E_POINTER;
    *field = nullptr;
    const RefPtr<FieldProxy> link = GetLink();
    if (!link)
        return S_FALSE;
    if (const HRESULT reached = ReachResult(*link); reached != S_OK)
        return reached;
    const FieldObjectFactory* factory = GetFieldObjectFactory();
    // The proxy is cloned first and a new object is then wrapped around the copy, so the clone
    // does not share this object's binding.
    const RefPtr<FieldProxy> clone = link->Clone();
    if (!factory || !clone)
        return S_FALSE;
    // kReadOnly is known at compile time from Interface; it keeps the flavour, so cloning a
    // read-only object cannot yield a writable one.
    RefPtr<IVrmlField> object
        = kReadOnly ? factory->CreateConstField(clone.Get()) : factory->CreateField(clone.Get());
    if (!object)
        return S_FALSE;
    *field = object.Detach();
    return S_OK;
}

// *s is written only after the read has succeeded; a failed read leaves the caller's variable as
// it was. The new string belongs to the caller.
template <typename Interface> HRESULT VrmlFieldObject<Interface>::ToString(BSTR* s)
{
    const RefPtr<FieldProxy> link = GetLink();
    if (!link)
        return S_FALSE;
    if (!s)
        return E_POINTER;
    BridgeStatus read = BridgeStatus::kOk;
    const std::string text = link->ToString(&read);
    if (const HRESULT result = ReadResult(read); result != S_OK)
        return result;
    *s = StringToBstr(text);
    return *s ? S_OK : E_OUTOFMEMORY;
}

// A refused object leaves the earlier binding in place, and a null link is never stored, so an
// object that has been bound once stays bound to some proxy.
template <typename Interface> HRESULT VrmlFieldObject<Interface>::Set(VrmlBoundObject* object)
{
    RefPtr<FieldProxy> link(BridgeCast<FieldProxy>(object));
    if (!link)
        return E_INVALIDARG;
    // The previous proxy is released outside the lock.
    {
        // After the swap, link holds the previous proxy and drops it when the method returns. If
        // dropping the last reference led back into this object under the lock, GetLink would
        // block for good, since std::mutex is not recursive.
        std::lock_guard guard(m_lock);
        std::swap(m_link, link);
    }
    return S_OK;
}

// An unbound object answers S_OK with a null pointer, so callers must test the pointer as well as
// the result, as UnwrapNode does.
template <typename Interface> HRESULT VrmlFieldObject<Interface>::Get(VrmlBoundObject** object)
{
    if (!object)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *object = m_link.Get();
    return S_OK;
}

template <typename Interface> HRESULT VrmlMFieldObject<Interface>::GetSize(int32_t* size)
{
    // The base class depends on the template parameter, so its members are found only through
    // this->; a bare GetLink() would not compile.
    return SizeOf(this->GetLink(), size);
}

template <typename Interface> HRESULT VrmlConstMFieldObject<Interface>::GetSize(int32_t* size)
{
    return SizeOf(this->GetLink(), size);
}

template <typename Interface> HRESULT VrmlMFieldObject<Interface>::Clear()
{
    const RefPtr<FieldProxy> link = this->GetLink();
    if (!link)
        return S_FALSE;
    auto* multiple = dynamic_cast<MFieldProxy*>(link.Get());
    // A bound proxy that is no list has nothing to clear, and the call succeeds without doing
    // anything. Delete treats that case the same way.
    return multiple ? WriteResult(multiple->Clear()) : S_OK;
}

template <typename Interface> HRESULT VrmlMFieldObject<Interface>::Delete(int32_t index)
{
    const RefPtr<FieldProxy> link = this->GetLink();
    if (!link)
        return S_FALSE;
    auto* multiple = dynamic_cast<MFieldProxy*>(link.Get());
    return multiple ? WriteResult(multiple->Delete(index)) : S_OK;
}

// Typed methods. Each starts from the bound proxy as its typed class: none bound (or one of
// another type, which only a caller of IVrmlProxy can bind) gives S_FALSE and writes nothing.

namespace {

// VARIANT_TRUE is -1, so a plain cast of true would give 1 and fail a caller's comparison with
// VARIANT_TRUE. The other scalar types are simply cast.
template <typename T, typename E> T ToInterface(E element)
{
    if constexpr (std::is_same_v<T, VARIANT_BOOL>)
        return element ? VARIANT_TRUE : VARIANT_FALSE;
    else
        return static_cast<T>(element);
}

// Any non-zero VARIANT_BOOL counts as true, so a caller that passes 1 instead of VARIANT_TRUE (-1)
// is still understood.
template <typename E, typename T> E FromInterface(T value)
{
    if constexpr (std::is_same_v<T, VARIANT_BOOL>)
        return value != 0;
    else
        return static_cast<E>(value);
}

} // namespace

template <typename Interface, typename Proxy, typename T>
HRESULT VrmlSFScalarGet<Interface, Proxy, T>::GetValue(T* value)
{
    const RefPtr<Proxy> proxy = this->template GetTyped<Proxy>();
    if (!proxy)
        return S_FALSE;
    if (!value)
        return E_POINTER;
    // The value is stored whatever the status turns out to be, so after a failure *value holds
    // what the proxy returned, not its earlier content.
    BridgeStatus read = BridgeStatus::kOk;
    *value = ToInterface<T>(proxy->GetValue(&read));
    return ReadResult(read);
}

// Element is taken from the return type of the proxy's getter; decltype does not evaluate the
// call, so no read takes place. Statuses other than a lost node or engine come back as S_OK.
template <typename Interface, typename Proxy, typename T>
HRESULT VrmlSFScalarSet<Interface, Proxy, T>::SetValue(T value)
{
    const RefPtr<Proxy> proxy = this->template GetTyped<Proxy>();
    if (!proxy)
        return S_FALSE;
    using Element = decltype(proxy->GetValue());
    return WriteResult(proxy->SetValue(FromInterface<Element>(value)));
}

template <typename Interface> HRESULT VrmlSFStringGet<Interface>::GetValue(BSTR* s)
{
    const RefPtr<SFStringProxy> proxy = this->template GetTyped<SFStringProxy>();
    if (!proxy)
        return S_FALSE;
    if (!s)
        return E_POINTER;
    BridgeStatus read = BridgeStatus::kOk;
    // An empty optional means there was no text to read and becomes a null BSTR, which stays
    // distinct from a value that is present.
    const std::optional<std::string> text = proxy->GetValue(&read);
    *s = text ? StringToBstr(*text) : nullptr;
    return ReadResult(read);
}

template <typename Interface> HRESULT VrmlSFStringSet<Interface>::SetValue(BSTR s)
{
    const RefPtr<SFStringProxy> proxy = this->template GetTyped<SFStringProxy>();
    if (!proxy)
        return S_FALSE;
    return WriteResult(proxy->SetValue(BstrToString(s)));
}

template <typename Interface, typename Proxy>
HRESULT VrmlSFVectorGet<Interface, Proxy>::GetValue(std::span<float> values)
{
    const RefPtr<Proxy> proxy = this->template GetTyped<Proxy>();
    if (!proxy)
        return S_FALSE;
    BridgeStatus read = BridgeStatus::kOk;
    // With three components, an array of 2 gets the first two, and an array of 5 gets three with
    // its last two entries untouched.
    if (const std::optional<typename Proxy::Element> element = proxy->ReadValue(&read))
        std::copy_n(element->begin(), std::min(values.size(), kWidth), values.begin());
    return ReadResult(read);
}

// Serves the named getters (GetX, GetRed and so on). index is not checked, so it has to stay below
// kWidth: GetAngle asks for 3, which needs an element of four floats. This GetValue returns an
// element rather than an optional, so it can be indexed without testing for a value first.
template <typename Interface, typename Proxy>
HRESULT VrmlSFVectorGet<Interface, Proxy>::Component(size_t index, float* out)
{
    const RefPtr<Proxy> proxy = this->template GetTyped<Proxy>();
    if (!proxy)
        return S_FALSE;
    if (!out)
        return E_POINTER;
    BridgeStatus read = BridgeStatus::kOk;
    *out = proxy->GetValue(&read)[index];
    return ReadResult(read);
}

// The SetValue of each width packs its floats into one element and ends here, so all components
// travel in a single write.
template <typename Base>
HRESULT VrmlSFVectorSetter<Base>::Send(const typename Base::ProxyType::Element& element)
{
    const auto proxy = this->template GetTyped<typename Base::ProxyType>();
    if (!proxy)
        return S_FALSE;
    return WriteResult(proxy->SetValue(element));
}

// One body for the three size getters, with the wanted number chosen by a pointer to member. Each
// call reads the image afresh, so a width and a height from two calls can belong to different
// images if the field changed in between.
template <typename Interface>
HRESULT VrmlSFImageGet<Interface>::Dimension(int32_t ImageFieldProxy::Image::*member, int32_t* out)
{
    const RefPtr<SFImageProxy> proxy = this->template GetTyped<SFImageProxy>();
    if (!proxy)
        return S_FALSE;
    if (!out)
        return E_POINTER;
    BridgeStatus read = BridgeStatus::kOk;
    const std::optional<ImageFieldProxy::Image> image = proxy->GetValue(&read);
    *out = image ? (*image).*member : 0;
    return ReadResult(read);
}

template <typename Interface> HRESULT VrmlSFImageGet<Interface>::GetWidth(int32_t* width)
{
    return Dimension(&ImageFieldProxy::Image::width, width);
}

template <typename Interface> HRESULT VrmlSFImageGet<Interface>::GetHeight(int32_t* height)
{
    return Dimension(&ImageFieldProxy::Image::height, height);
}

template <typename Interface> HRESULT VrmlSFImageGet<Interface>::GetComponents(int32_t* components)
{
    return Dimension(&ImageFieldProxy::Image::components, components);
}

template <typename Interface>
HRESULT VrmlSFImageGet<Interface>::GetPixels(std::span<uint8_t> pixels)
{
    const RefPtr<SFImageProxy> proxy = this->template GetTyped<SFImageProxy>();
    if (!proxy)
        return S_FALSE;
    BridgeStatus read = BridgeStatus::kOk;
    const std::optional<ImageFieldProxy::Image> image = proxy->GetValue(&read);
    // An array that is too small gets the start of the data and still S_OK: a 4 x 4 image with 3
    // components has 48 bytes, and an array of 40 receives the first 40.
    if (image)
        std::copy_n(
            image->pixels.begin(), std::min(pixels.size(), image->pixels.size()), pixels.begin());
    return ReadResult(read);
}

template <typename Interface>
HRESULT VrmlSFImageSet<Interface>::SetValue(
    int32_t width, int32_t height, int32_t components, std::span<const uint8_t> pixels)
{
    const RefPtr<SFImageProxy> proxy = this->template GetTyped<SFImageProxy>();
    if (!proxy)
        return S_FALSE;
    // A width or height of 0 is accepted and leads to an empty pixel run, but components must be 1
    // to 4 even then.
    if (width < 0 || height < 0 || components < 1 || components > 4)
        return ILLEGALARGUMENT;
    // Pixels first: their count fits in 64 bits, and one more than the bytes given is refused
    // before anything is multiplied further.
    const int64_t pixelCount = static_cast<int64_t>(width) * height;
    // Two sides of 2147483647 multiply to about 4.6e18, which fits in int64_t, but four times that
    // would not. Once the count is known not to exceed the bytes given, multiplying by at most 4
    // stays in range.
    if (pixelCount > static_cast<int64_t>(pixels.size()))
        return ILLEGALARGUMENT;
    // A 2 x 2 image with 3 components needs 12 bytes: 11 bytes pass the first test (4 pixels) and
    // are refused by the second, while 16 pass both and only the first 12 are sent.
    const int64_t bytes = pixelCount * components;
    if (bytes > static_cast<int64_t>(pixels.size()))
        return ILLEGALARGUMENT;
    const BridgeStatus status
        = proxy->SetValue(width, height, components, pixels.first(static_cast<std::size_t>(bytes)));
    // Every status other than kOk becomes ILLEGALARGUMENT, also a lost node or engine, which the
    // scalar setters report through StatusToHResult.
    return status == BridgeStatus::kOk ? S_OK : ILLEGALARGUMENT;
}

template <typename Interface> HRESULT VrmlSFNodeGet<Interface>::GetValue(IVrmlBaseNode** node)
{
    // Cleared before the binding is tested, so a caller that releases whatever it got back finds
    // null after S_FALSE or a failed read.
    if (node)
        *node = nullptr;
    const RefPtr<SFNodeProxy> proxy = this->template GetTyped<SFNodeProxy>();
    if (!proxy)
        return S_FALSE;
    if (!node)
        return E_POINTER;
    BridgeStatus read = BridgeStatus::kOk;
    const RefPtr<NodeProxy> value = proxy->GetValue(&read);
    if (const HRESULT result = ReadResult(read); result != S_OK)
        return result;
    *node = NodeObjectFor(value.Get());
    return S_OK;
}

template <typename Interface> HRESULT VrmlSFNodeSet<Interface>::SetValue(IVrmlBaseNode* node)
{
    const RefPtr<SFNodeProxy> proxy = this->template GetTyped<SFNodeProxy>();
    if (!proxy)
        return S_FALSE;
    RefPtr<NodeProxy> value;
    // Null is let through before UnwrapNode, which would answer S_FALSE for it. A node object with
    // nothing bound passes as S_OK with no node, and so has the same effect as null.
    if (node && UnwrapNode(node, value) != S_OK)
        return S_FALSE;
    // The status is translated directly instead of through WriteResult, so that a refused node is
    // reported to the caller.
    return StatusToHResult(static_cast<int32_t>(proxy->SetValue(value.Get())));
}

template <typename Interface, typename Proxy>
HRESULT VrmlMFArrayGet<Interface, Proxy>::GetValue(std::span<Item> values)
{
    const RefPtr<Proxy> proxy = this->template GetTyped<Proxy>();
    if (!proxy)
        return S_FALSE;
    // The proxy's return value is dropped. S_OK tells the caller that the read was answered, not
    // that the whole array was filled.
    BridgeStatus read = BridgeStatus::kOk;
    (void)proxy->GetValue(values, &read);
    return ReadResult(read);
}

// outputs must not be longer than Element, since element[i] is read for each of them; the
// Get1Value layers pass one pointer per component.
template <typename Interface, typename Proxy>
HRESULT VrmlMFArrayGet<Interface, Proxy>::Element1(
    int32_t index, std::span<Item* const> outputs, bool zeroFirst)
{
    const RefPtr<Proxy> proxy = this->template GetTyped<Proxy>();
    if (!proxy)
        return S_FALSE;
    // All pointers are checked before any is written, so a null third pointer leaves the first two
    // targets untouched.
    for (Item* output : outputs)
        if (!output)
            return E_POINTER;
    // Only the one-scalar lists ask for this. When no element comes back, an MFFloat caller finds
    // 0, while an MFVec2f caller keeps its old a and b.
    if (zeroFirst)
        for (Item* output : outputs)
            *output = Item {};
    Element element;
    const BridgeStatus status = proxy->Get1Value(index, element);
    if (status == BridgeStatus::kOk)
        for (size_t i = 0; i < outputs.size(); ++i)
            *outputs[i] = element[i];
    return StatusToHResult(static_cast<int32_t>(status));
}

template <typename Base>
HRESULT VrmlMFArrayWriter<Base>::SetValue(int32_t size, std::span<const Item> values)
{
    const auto proxy = this->template GetTyped<typename Base::ProxyType>();
    if (!proxy)
        return S_FALSE;
    // The sign is tested before the cast, because -1 as size_t would be a huge count. Here -1
    // becomes 0 and empties the list.
    const std::size_t count = size > 0 ? static_cast<std::size_t>(size) : 0;
    if (count > values.size())
        return E_INVALIDARG;
    // Only the first count scalars are sent: a size of 6 on a list of three-float elements means
    // two elements. Any status but kOk is reported as ILLEGALARGUMENT.
    return proxy->SetValue(values.first(count)) == BridgeStatus::kOk ? S_OK : ILLEGALARGUMENT;
}

template <typename Base>
HRESULT VrmlMFArrayWriter<Base>::Edit(int32_t editOp, int32_t index, const Element& element)
{
    const auto proxy = this->template GetTyped<typename Base::ProxyType>();
    if (!proxy)
        return S_FALSE;
    switch (editOp) {
    case MultiFieldValue::kSetOne:
        return WriteResult(proxy->Set1Value(index, element));
    case MultiFieldValue::kAppend:
        return WriteResult(proxy->AddValue(element));
    // Takes kInsert, and any other code as well; a new edit code needs its own case above, or it
    // would insert.
    default:
        return WriteResult(proxy->InsertValue(index, element));
    }
}

template <typename Interface> HRESULT VrmlMFStringGet<Interface>::GetValue(std::span<BSTR> values)
{
    const RefPtr<MFStringProxy> proxy = this->template GetTyped<MFStringProxy>();
    if (!proxy)
        return S_FALSE;
    // The proxy fills std::strings, so a buffer as long as the caller's array is needed in
    // between; its length is also what limits the read.
    std::vector<std::string> texts(values.size());
    BridgeStatus read = BridgeStatus::kOk;
    const int32_t count = proxy->GetValue(texts, &read);
    // Relies on the proxy returning no more than texts.size(). Entries from count on keep their
    // content, and the ones written are overwritten without being freed, so the array should not
    // own strings on entry.
    for (int32_t i = 0; i < count; ++i)
        values[i] = StringToBstr(texts[i]);
    return ReadResult(read);
}

template <typename Interface> HRESULT VrmlMFStringGet<Interface>::Get1Value(int32_t index, BSTR* s)
{
    const RefPtr<MFStringProxy> proxy = this->template GetTyped<MFStringProxy>();
    if (!proxy)
        return S_FALSE;
    if (!s)
        return E_POINTER;
    *s = nullptr;
    std::string text;
    const BridgeStatus status = proxy->Get1Value(index, text);
    if (status == BridgeStatus::kOk)
        *s = StringToBstr(text);
    return StatusToHResult(static_cast<int32_t>(status));
}

// size counts strings here. Zero or a negative size sends an empty list.
template <typename Interface>
HRESULT VrmlMFStringSet<Interface>::SetValue(int32_t size, std::span<const BSTR> values)
{
    const RefPtr<MFStringProxy> proxy = this->template GetTyped<MFStringProxy>();
    if (!proxy)
        return S_FALSE;
    const std::size_t count = size > 0 ? static_cast<std::size_t>(size) : 0;
    if (count > values.size())
        return E_INVALIDARG;
    // The BSTRs are converted into strings of our own before the single write, so the proxy does
    // not work on the caller's memory.
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        texts.push_back(BstrToString(values[i]));
    return proxy->SetValue(texts) == BridgeStatus::kOk ? S_OK : ILLEGALARGUMENT;
}

// index is passed on unchecked, and a status such as kOutOfRange is answered with S_OK by
// WriteResult. InsertValue does the same.
template <typename Interface> HRESULT VrmlMFStringSet<Interface>::Set1Value(int32_t index, BSTR s)
{
    const RefPtr<MFStringProxy> proxy = this->template GetTyped<MFStringProxy>();
    if (!proxy)
        return S_FALSE;
    return WriteResult(proxy->Set1Value(index, BstrToString(s)));
}

template <typename Interface> HRESULT VrmlMFStringSet<Interface>::AddValue(BSTR s)
{
    const RefPtr<MFStringProxy> proxy = this->template GetTyped<MFStringProxy>();
    if (!proxy)
        return S_FALSE;
    return WriteResult(proxy->AddValue(BstrToString(s)));
}

template <typename Interface> HRESULT VrmlMFStringSet<Interface>::InsertValue(int32_t index, BSTR s)
{
    const RefPtr<MFStringProxy> proxy = this->template GetTyped<MFStringProxy>();
    if (!proxy)
        return S_FALSE;
    return WriteResult(proxy->InsertValue(index, BstrToString(s)));
}

template <typename Interface>
HRESULT VrmlMFNodeGet<Interface>::GetValue(std::span<IVrmlBaseNode*> values)
{
    const RefPtr<MFNodeProxy> proxy = this->template GetTyped<MFNodeProxy>();
    if (!proxy)
        return S_FALSE;
    // Holds a reference to each node until its object has been made, whatever happens to the field
    // in the meantime.
    std::vector<RefPtr<NodeProxy>> nodes(values.size());
    BridgeStatus read = BridgeStatus::kOk;
    const int32_t count = proxy->GetValue(nodes, &read);
    // Checked before any object is created, so a failed read leaves the array untouched and gives
    // the caller nothing to release.
    if (const HRESULT result = ReadResult(read); result != S_OK)
        return result;
    for (int32_t i = 0; i < count; ++i)
        values[i] = NodeObjectFor(nodes[i].Get());
    return S_OK;
}

template <typename Interface>
HRESULT VrmlMFNodeGet<Interface>::Get1Value(int32_t index, IVrmlBaseNode** node)
{
    // The same order as for a single node: the output is null from the start, and stays so when
    // the index names no element.
    if (node)
        *node = nullptr;
    const RefPtr<MFNodeProxy> proxy = this->template GetTyped<MFNodeProxy>();
    if (!proxy)
        return S_FALSE;
    if (!node)
        return E_POINTER;
    RefPtr<NodeProxy> value;
    const BridgeStatus status = proxy->Get1Value(index, value);
    if (status == BridgeStatus::kOk)
        *node = NodeObjectFor(value.Get());
    return StatusToHResult(static_cast<int32_t>(status));
}

template <typename Interface>
HRESULT VrmlMFNodeSet<Interface>::SetValue(int32_t size, std::span<IVrmlBaseNode* const> values)
{
    const RefPtr<MFNodeProxy> proxy = this->template GetTyped<MFNodeProxy>();
    // A negative size is refused with S_FALSE here, whereas the lists of numbers and strings take
    // it as an empty list. A size of 0 goes on and sends no nodes.
    if (!proxy || size < 0)
        return S_FALSE;
    if (static_cast<std::size_t>(size) > values.size())
        return E_INVALIDARG;
    // held owns the references and nodes carries the plain pointers the proxy takes. held must
    // outlive the SetValue call below, or those pointers could dangle.
    std::vector<RefPtr<NodeProxy>> held(static_cast<std::size_t>(size));
    std::vector<NodeProxy*> nodes(held.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
        // Tested apart from UnwrapNode, which would give S_FALSE for null. The whole list is
        // unwrapped before anything is sent, so a bad third element leaves the field as it was.
        if (!values[i])
            return ILLEGALARGUMENT;
        if (UnwrapNode(values[i], held[i]) != S_OK)
            return S_FALSE;
        nodes[i] = held[i].Get();
    }
    return StatusToHResult(static_cast<int32_t>(proxy->SetValue(nodes)));
}

// Copies from another list object, writable or read-only. The two interfaces differ, but only the
// proxy behind IVrmlProxy matters, so both public methods pass their argument as an IUnknown.
// Null, or an object bound to anything but an MFNode proxy, gives S_FALSE.
template <typename Interface> HRESULT VrmlMFNodeSet<Interface>::SetFrom(IUnknown* values)
{
    const RefPtr<MFNodeProxy> proxy = this->template GetTyped<MFNodeProxy>();
    if (!proxy)
        return S_FALSE;
    // Kept in a RefPtr because list below is a plain pointer into it and is used until the write
    // has returned.
    const RefPtr<FieldProxy> other = FieldProxyOf(values);
    const auto* list = FieldProxyCast<MFNodeProxy>(other.Get());
    if (!list)
        return S_FALSE;
    return StatusToHResult(static_cast<int32_t>(proxy->SetValueFromMFNode(*list)));
}

template <typename Interface>
HRESULT VrmlMFNodeSet<Interface>::SetValueFromMFNode(IVrmlMFNode* values)
{
    return SetFrom(values);
}

template <typename Interface>
HRESULT VrmlMFNodeSet<Interface>::SetValueFromConstMFNode(IVrmlConstMFNode* values)
{
    return SetFrom(values);
}

template <typename Interface>
HRESULT VrmlMFNodeSet<Interface>::Edit(int32_t editOp, int32_t index, IVrmlBaseNode* node)
{
    const RefPtr<MFNodeProxy> proxy = this->template GetTyped<MFNodeProxy>();
    if (!proxy)
        return S_FALSE;
    RefPtr<NodeProxy> value;
    // As with a single node, null is accepted and passed on as no node; what that means for a list
    // is left to the proxy.
    if (node && UnwrapNode(node, value) != S_OK)
        return S_FALSE;
    BridgeStatus status;
    switch (editOp) {
    case MultiFieldValue::kSetOne:
        status = proxy->Set1Value(index, value.Get());
        break;
    case MultiFieldValue::kAppend:
        status = proxy->AddValue(value.Get());
        break;
    // The default also guarantees that status is set on every path through the switch.
    default:
        status = proxy->InsertValue(index, value.Get());
        break;
    }
    // An index outside the value is dealt with where the edit is applied.
    return status == BridgeStatus::kOutOfRange ? S_OK
                                               : StatusToHResult(static_cast<int32_t>(status));
}

template <typename Interface>
HRESULT VrmlMFNodeSet<Interface>::Set1Value(int32_t index, IVrmlBaseNode* node)
{
    return Edit(MultiFieldValue::kSetOne, index, node);
}

template <typename Interface> HRESULT VrmlMFNodeSet<Interface>::AddValue(IVrmlBaseNode* node)
{
    // The -1 only fills the parameter: the append case does not read index.
    return Edit(MultiFieldValue::kAppend, -1, node);
}

template <typename Interface>
HRESULT VrmlMFNodeSet<Interface>::InsertValue(int32_t index, IVrmlBaseNode* node)
{
    return Edit(MultiFieldValue::kInsert, index, node);
}

// The classes.

#define ORBISK_VRML_TYPED_FIELD_CONSTRUCTOR(name, interface, Proxy, Impl)                          \
    name::name(IUnknown* outer)                                                                    \
        : detail::VrmlUnparenthesized<void Impl>::Type(outer, RowOf##name())                       \
    {                                                                                              \
    }
// One lookup function per typed class. substr(4) cuts the leading "Vrml" to get the table name, so
// VrmlConstSFBool looks up "ConstSFBool"; a class name without that prefix would look up the wrong
// row. The function-local static makes the search run once, even with several threads creating
// objects.
#define ORBISK_VRML_TYPED_FIELD_ROW(name, interface, Proxy, Impl)                                  \
    const VrmlClassEntry& RowOf##name()                                                            \
    {                                                                                              \
        static const VrmlClassEntry& row = GetVrmlClassRowOf(std::string_view(#name).substr(4));   \
        return row;                                                                                \
    }
namespace {
// Expanded before the constructors, which call these functions by name.
ORBISK_VRML_TYPED_FIELD_CLASSES(ORBISK_VRML_TYPED_FIELD_ROW)
} // namespace
// Impl arrives in parentheses because its template arguments contain commas that the preprocessor
// would split on. Written after void it forms a function type, from which VrmlUnparenthesized
// takes the parameter as the real base class. The template bodies are defined in this file, so a
// new field class has to be in the class lists to have its methods generated here.
ORBISK_VRML_TYPED_FIELD_CLASSES(ORBISK_VRML_TYPED_FIELD_CONSTRUCTOR)
#undef ORBISK_VRML_TYPED_FIELD_ROW
#undef ORBISK_VRML_TYPED_FIELD_CONSTRUCTOR

#define ORBISK_VRML_FIELD_CREATOR(name, interface, ...)                                            \
    IUnknown* Create##name(IUnknown* outer)                                                        \
    {                                                                                              \
        name* object = new (std::nothrow) name(outer);                                             \
        if (!object)                                                                               \
            return nullptr;                                                                        \
        IUnknown* inner = object->GetNonDelegatingUnknown();                                       \
        inner->AddRef();                                                                           \
        return inner;                                                                              \
    }
ORBISK_VRML_BASE_FIELD_CLASSES(ORBISK_VRML_FIELD_CREATOR)
ORBISK_VRML_TYPED_FIELD_CLASSES(ORBISK_VRML_FIELD_CREATOR)
#undef ORBISK_VRML_FIELD_CREATOR

} // namespace orbisk
