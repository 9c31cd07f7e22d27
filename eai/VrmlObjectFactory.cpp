/*
 * Makes the values, nodes and node contents that a host creates through the browser object. The
 * field creators meet in MakeField, which builds a value proxy of the asked type, ties it to this
 * browser, lets the creator fill it and only then wraps it in a field object. Creators that can
 * refuse their arguments early clear the output themselves, because MakeField has not run yet.
 * Nodes are made by the browser's proxy from a contents object, which pairs field names with
 * values. Many bad arguments give S_FALSE, a success code in COM, so hosts must also look at the
 * output.
 */
#include "bridge/BridgeRecords.h"
#include "bridge/FieldProxy.h"
#include "bridge/NodeProxy.h"
#include "core/FieldValue.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlBrowser.h"
#include "eai/VrmlNode.h"
#include "eai/VrmlObjectLookup.h"
#include "eai/VrmlRecordObjects.h"

#include <limits>
#include <new>

namespace orbisk {

// The object factory of the browser object: free-standing values that belong to this browser,
// new scene nodes and node contents.

template <typename Out>
HRESULT VrmlBrowser::MakeField(
    int32_t eaiType, bool readOnly, Out** out, const std::function<HRESULT(FieldProxy&)>& fill)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Stops on S_FALSE as well as on errors, because the proxy is needed below as the value's
    // owner.
    RefPtr<BrowserProxy> proxy;
    if (const HRESULT ready = Ready(proxy); ready != S_OK)
        return ready;
    const FieldObjectFactory* factory = GetFieldObjectFactory();
    const RefPtr<FieldProxy> value = CreateFieldProxy(eaiType);
    // The order of the tests matters: the value is used only once it is known to exist. The
    // default is made for the proxy's own field type, so even a field that is never filled holds a
    // valid value.
    if (!factory || !value || !value->AttachValue(CreateDefaultFieldValue(value->GetFieldType())))
        return S_FALSE;
    // The value's nodes are this browser's, and it may go back into this browser's calls.
    value->SetOwner(proxy.Get());
    // Filling comes before the field object is made, so a refused value leaves nothing to undo and
    // the output stays null. Without a fill the default value stands.
    if (fill) {
        if (const HRESULT filled = fill(*value); filled != S_OK)
            return filled;
    }
    const RefPtr<IVrmlField> object
        = readOnly ? factory->CreateConstField(value.Get()) : factory->CreateField(value.Get());
    void* typed = nullptr;
    // The query checks that the factory's object really has the interface the caller asked for. It
    // also adds the reference that the caller receives, while the local one is dropped at return.
    if (!object || Failed(object->QueryInterface(Out::kIid, &typed)))
        return S_FALSE;
    *out = static_cast<Out*>(typed);
    return S_OK;
}

namespace {

// Typed must match the type code given to MakeField, because the cast's result is used without a
// test. The status of SetValue is not passed on; creators that report a refusal call SetValue
// themselves.
template <typename Typed, typename... A> HRESULT SetTo(FieldProxy& value, A&&... arguments)
{
    FieldProxyCast<Typed>(&value)->SetValue(std::forward<A>(arguments)...);
    return S_OK;
}

// The first size scalars of the array, in whole elements of width scalars; S_FALSE for a
// negative size or an array shorter than size (a null array is empty).
template <typename Typed, typename Item>
HRESULT SetScalars(FieldProxy& value, int32_t size, std::span<const Item> values)
{
    if (size < 0 || static_cast<size_t>(size) > values.size())
        return S_FALSE;
    const size_t width = Typed::kComponents;
    // Integer division drops an incomplete last element. With a width of 3, a size of 7 gives 7 /
    // 3 * 3 = 6, so two elements are stored and the seventh scalar is ignored; a size of 2 gives
    // an empty value.
    const size_t used = static_cast<size_t>(size) / width * width;
    return FieldProxyCast<Typed>(&value)->SetValue(values.first(used)) == BridgeStatus::kOk
        ? S_OK
        : ILLEGALARGUMENT;
}

} // namespace

// The code and the name in each row must belong together. The interface is deduced from the field
// parameter, so a mismatched row would fail the query in MakeField and return S_FALSE.
#define ORBISK_VRML_WRITABLE(Name, code)                                                           \
    HRESULT VrmlBrowser::CreateVrml##Name(IVrml##Name** field)                                     \
    {                                                                                              \
        return MakeField(code, false, field);                                                      \
    }
ORBISK_VRML_WRITABLE(SFBool, SFBOOL)
ORBISK_VRML_WRITABLE(SFColor, SFCOLOR)
ORBISK_VRML_WRITABLE(SFFloat, SFFLOAT)
ORBISK_VRML_WRITABLE(SFImage, SFIMAGE)
ORBISK_VRML_WRITABLE(SFInt32, SFINT32)
ORBISK_VRML_WRITABLE(SFNode, SFNODE)
ORBISK_VRML_WRITABLE(SFRotation, SFROTATION)
ORBISK_VRML_WRITABLE(SFString, SFSTRING)
ORBISK_VRML_WRITABLE(SFTime, SFTIME)
ORBISK_VRML_WRITABLE(SFVec2f, SFVEC2F)
ORBISK_VRML_WRITABLE(SFVec3f, SFVEC3F)
ORBISK_VRML_WRITABLE(MFColor, MFCOLOR)
ORBISK_VRML_WRITABLE(MFFloat, MFFLOAT)
ORBISK_VRML_WRITABLE(MFInt32, MFINT32)
ORBISK_VRML_WRITABLE(MFNode, MFNODE)
ORBISK_VRML_WRITABLE(MFRotation, MFROTATION)
ORBISK_VRML_WRITABLE(MFString, MFSTRING)
ORBISK_VRML_WRITABLE(MFTime, MFTIME)
ORBISK_VRML_WRITABLE(MFVec2f, MFVEC2F)
ORBISK_VRML_WRITABLE(MFVec3f, MFVEC3F)
#undef ORBISK_VRML_WRITABLE

HRESULT VrmlBrowser::CreateVrmlConstSFBool(int32_t b, IVrmlConstSFBool** field)
{
    // Any non-zero number counts as true, so both 1 and VARIANT_TRUE, which is -1, give true.
    return MakeField(
        SFBOOL, true, field, [&](FieldProxy& v) { return SetTo<SFBoolProxy>(v, b != 0); });
}

HRESULT VrmlBrowser::CreateVrmlConstSFColor(float r, float g, float b, IVrmlConstSFColor** field)
{
    return MakeField(SFCOLOR, true, field, [&](FieldProxy& v) {
        return SetTo<SFColorProxy>(v, SFColorProxy::Element { r, g, b });
    });
}

HRESULT VrmlBrowser::CreateVrmlConstSFFloat(float f, IVrmlConstSFFloat** field)
{
    return MakeField(
        SFFLOAT, true, field, [&](FieldProxy& v) { return SetTo<SFFloatProxy>(v, f); });
}

HRESULT VrmlBrowser::CreateVrmlConstSFImage(int32_t width, int32_t height, int32_t components,
    std::span<const uint8_t> pixels, IVrmlConstSFImage** field)
{
    // A null field is let through here and reported as E_POINTER by MakeField, if the image
    // arguments pass their checks first.
    if (field)
        *field = nullptr;
    // Missing pixels for an image that has an area give S_FALSE, and this is tested before the
    // number of components. An image with no width or no height needs no pixels and goes on.
    if (pixels.empty() && (width > 0 && height > 0))
        return S_FALSE;
    // Only whole images of 1 to 4 components whose bytes the caller's array holds.
    if (width < 0 || height < 0 || components < 1 || components > 4)
        return ILLEGALARGUMENT;
    // Computed in 64 bits: two sizes below 2^31 and at most 4 components stay below 2^64, so the
    // product cannot wrap and slip past the length test. A 2 by 3 image of 4 components needs 24
    // bytes; from an array of 30, the first 24 are used.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * uint64_t(components);
    if (bytes > pixels.size())
        return ILLEGALARGUMENT;
    return MakeField(SFIMAGE, true, field, [&](FieldProxy& v) {
        return FieldProxyCast<SFImageProxy>(&v)->SetValue(
                   width, height, components, pixels.first(static_cast<size_t>(bytes)))
                == BridgeStatus::kOk
            ? S_OK
            : ILLEGALARGUMENT;
    });
}

HRESULT VrmlBrowser::CreateVrmlConstSFInt32(int32_t i, IVrmlConstSFInt32** field)
{
    return MakeField(
        SFINT32, true, field, [&](FieldProxy& v) { return SetTo<SFInt32Proxy>(v, i); });
}

HRESULT VrmlBrowser::CreateVrmlConstSFNode(IVrmlBaseNode* node, IVrmlConstSFNode** field)
{
    // This reference keeps the node alive until the fill has stored it. With no node bound there
    // is nothing to hold, and the call ends with a null output.
    const RefPtr<NodeProxy> bound = BoundOf<NodeProxy>(node);
    if (!bound) {
        if (field)
            *field = nullptr;
        return field ? S_FALSE : E_POINTER;
    }
    return MakeField(SFNODE, true, field, [&](FieldProxy& v) {
        return FieldProxyCast<SFNodeProxy>(&v)->SetValue(bound.Get()) == BridgeStatus::kOk
            ? S_OK
            : ILLEGALARGUMENT;
    });
}

HRESULT VrmlBrowser::CreateVrmlConstSFRotation(
    float x, float y, float z, float angle, IVrmlConstSFRotation** field)
{
    return MakeField(SFROTATION, true, field, [&](FieldProxy& v) {
        return SetTo<SFRotationProxy>(v, SFRotationProxy::Element { x, y, z, angle });
    });
}

HRESULT VrmlBrowser::CreateVrmlConstSFString(BSTR s, IVrmlConstSFString** field)
{
    // COM code often treats a null BSTR as an empty string, but here it is refused with S_FALSE.
    // An empty constant needs a BSTR of length zero.
    if (!s) {
        if (field)
            *field = nullptr;
        return field ? S_FALSE : E_POINTER;
    }
    return MakeField(SFSTRING, true, field,
        [&](FieldProxy& v) { return SetTo<SFStringProxy>(v, BstrToString(s)); });
}

HRESULT VrmlBrowser::CreateVrmlConstSFTime(double time, IVrmlConstSFTime** field)
{
    return MakeField(
        SFTIME, true, field, [&](FieldProxy& v) { return SetTo<SFTimeProxy>(v, time); });
}

HRESULT VrmlBrowser::CreateVrmlConstSFVec2f(float x, float y, IVrmlConstSFVec2f** field)
{
    return MakeField(SFVEC2F, true, field, [&](FieldProxy& v) {
        return SetTo<SFVec2fProxy>(v, SFVec2fProxy::Element { x, y });
    });
}

HRESULT VrmlBrowser::CreateVrmlConstSFVec3f(float x, float y, float z, IVrmlConstSFVec3f** field)
{
    return MakeField(SFVEC3F, true, field, [&](FieldProxy& v) {
        return SetTo<SFVec3fProxy>(v, SFVec3fProxy::Element { x, y, z });
    });
}

// The lambda captures size and values by reference, which is sound because MakeField runs the fill
// before it returns and does not keep it. The size counts scalars, not elements: two elements of
// width 3 need a size of 6.
#define ORBISK_VRML_CONST_ARRAY(Name, code, Proxy, Item)                                           \
    HRESULT VrmlBrowser::CreateVrmlConst##Name(                                                    \
        int32_t size, std::span<const Item> values, IVrmlConst##Name** field)                      \
    {                                                                                              \
        return MakeField(                                                                          \
            code, true, field, [&](FieldProxy& v) { return SetScalars<Proxy>(v, size, values); }); \
    }
ORBISK_VRML_CONST_ARRAY(MFColor, MFCOLOR, MFColorProxy, float)
ORBISK_VRML_CONST_ARRAY(MFFloat, MFFLOAT, MFFloatProxy, float)
ORBISK_VRML_CONST_ARRAY(MFInt32, MFINT32, MFInt32Proxy, int32_t)
ORBISK_VRML_CONST_ARRAY(MFRotation, MFROTATION, MFRotationProxy, float)
ORBISK_VRML_CONST_ARRAY(MFTime, MFTIME, MFTimeProxy, double)
ORBISK_VRML_CONST_ARRAY(MFVec2f, MFVEC2F, MFVec2fProxy, float)
ORBISK_VRML_CONST_ARRAY(MFVec3f, MFVEC3F, MFVec3fProxy, float)
#undef ORBISK_VRML_CONST_ARRAY

HRESULT VrmlBrowser::CreateVrmlConstMFNode(
    int32_t size, std::span<IVrmlBaseNode* const> values, IVrmlConstMFNode** field)
{
    if (field)
        *field = nullptr;
    if (size < 0 || static_cast<size_t>(size) > values.size())
        return S_FALSE;
    // Owns the references, since the list passed to SetValue holds plain pointers. It must stay in
    // scope until MakeField returns.
    std::vector<RefPtr<NodeProxy>> held;
    for (IVrmlBaseNode* node : values.first(static_cast<size_t>(size))) {
        if (!node)
            return S_FALSE;
        // One null or unbound entry refuses the whole list, so a stored list never has gaps. A
        // size of 0 skips the loop and gives an empty list.
        held.push_back(BoundOf<NodeProxy>(node));
        if (!held.back())
            return S_FALSE;
    }
    std::vector<NodeProxy*> nodes;
    for (const RefPtr<NodeProxy>& node : held)
        nodes.push_back(node.Get());
    return MakeField(MFNODE, true, field, [&](FieldProxy& v) {
        return FieldProxyCast<MFNodeProxy>(&v)->SetValue(nodes) == BridgeStatus::kOk
            ? S_OK
            : ILLEGALARGUMENT;
    });
}

HRESULT VrmlBrowser::CreateVrmlConstMFString(
    int32_t size, std::span<const BSTR> values, IVrmlConstMFString** field)
{
    if (field)
        *field = nullptr;
    if (size < 0 || static_cast<size_t>(size) > values.size())
        return S_FALSE;
    std::vector<std::string> texts;
    // All strings are copied before the field is made, so a null entry ends the call before any
    // proxy exists.
    for (BSTR text : values.first(static_cast<size_t>(size))) {
        if (!text)
            return S_FALSE;
        texts.push_back(BstrToString(text));
    }
    return MakeField(MFSTRING, true, field, [&](FieldProxy& v) {
        return FieldProxyCast<MFStringProxy>(&v)->SetValue(texts) == BridgeStatus::kOk
            ? S_OK
            : ILLEGALARGUMENT;
    });
}

HRESULT VrmlBrowser::CreateVrmlNode(int32_t type, IVrmlNodeContents* contents, IVrmlNode** node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    RefPtr<BrowserProxy> proxy;
    if (const HRESULT ready = Ready(proxy); ready != S_OK)
        return ready;
    // A contents object is required even for a node without given fields; the caller then passes
    // one with a count of 0.
    const RefPtr<NodeContentsList> list = BoundOf<NodeContentsList>(contents);
    // Type indices count from 1; the browser component checks the upper end.
    if (!list || type < 1)
        return S_FALSE;
    // The proxy gives no reason for a null result, so a node that could not be made is reported as
    // S_FALSE.
    const RefPtr<NodeProxy> made = proxy->CreateNode(type, list.Get());
    if (!made)
        return S_FALSE;
    *node = GetNodeObject(made.Get()).Detach();
    return *node ? S_OK : S_FALSE;
}

HRESULT VrmlBrowser::CreateVrmlNodeContents(int32_t count, std::span<const BSTR> names,
    std::span<IVrmlField* const> fields, IVrmlNodeContents** contents)
{
    if (!contents)
        return E_POINTER;
    *contents = nullptr;
    RefPtr<BrowserProxy> proxy;
    // Only a failure stops here, unlike in the other creators: the contents are built without the
    // proxy, so an S_FALSE from Ready does not matter.
    if (const HRESULT ready = Ready(proxy); Failed(ready))
        return ready;
    // Both arrays must hold count entries. A count of 2 with three names and one field is refused,
    // and longer arrays have their extra entries ignored.
    if (count < 0 || static_cast<size_t>(count) > names.size()
        || static_cast<size_t>(count) > fields.size())
        return S_FALSE;
    std::vector<std::optional<std::string>> copied;
    std::vector<RefPtr<FieldProxy>> values;
    for (int32_t i = 0; i < count; ++i) {
        // Names and values are added in step, so entry i of one belongs to entry i of the other. A
        // null name keeps its place as an empty optional, but a missing value refuses the whole
        // call.
        RefPtr<FieldProxy> value = BoundOf<FieldProxy>(fields[i]);
        if (!value)
            return S_FALSE;
        values.push_back(std::move(value));
        copied.push_back(names[i] ? std::optional(BstrToString(names[i])) : std::nullopt);
    }
    // The object is made without an aggregating one, and RefPtr frees it if the code below is left
    // early.
    RefPtr<VrmlNodeContents> object(new (std::nothrow) VrmlNodeContents(nullptr));
    if (!object)
        return S_FALSE;
    (void)object->Set(new NodeContentsList(std::move(copied), std::move(values)));
    *contents = static_cast<IVrmlNodeContents*>(object.Detach());
    return S_OK;
}

// CreateVrmlFromString makes its result here too.
template HRESULT VrmlBrowser::MakeField<IVrmlConstMFNode>(
    int32_t, bool, IVrmlConstMFNode**, const std::function<HRESULT(FieldProxy&)>&);

} // namespace orbisk
