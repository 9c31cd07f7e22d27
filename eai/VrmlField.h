#pragma once

#include "bridge/FieldProxy.h"
#include "eai/FieldProxyLink.h"
#include "eai/VrmlObjectBase.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/sys/RefPtr.h"

#include <mutex>
#include <type_traits>

namespace orbisk {

// The field objects of the authoring interface: one class per field type and flavour (writable
// or read-only), each a typed face over the one field proxy bound to it through IVrmlProxy. The
// object holds no value: every read and write goes through the proxy. Any thread.
//
// VrmlFieldObject gives every field class its IVrmlField methods, the binding and the interface
// lookup: the class's own interface and those it derives from (so a read-only object also answers
// IVrmlConstField and IVrmlField), then IVrmlProxy. The typed methods come from a few templates,
// one per shape of value (a scalar, a vector of floats, an image, a node, a list of each), stacked
// as a getter layer and, for the writable flavour, a setter layer.
template <typename Interface> class VrmlFieldObject : public VrmlObject<Interface, IVrmlProxy> {
public:
    static constexpr bool kReadOnly = std::is_base_of_v<IVrmlConstField, Interface>;

    HRESULT GetType(int32_t* type) override;
    // A null observer gives E_POINTER. Advising one observer again keeps one subscription and
    // takes the new user data.
    HRESULT Advise(IVrmlEventOutObserver* eventOutObserver, VARIANT* userData) override;
    // S_OK when the observer was advised on this object; it is never called again afterwards,
    // also when it unadvises itself inside its callback.
    HRESULT Unadvise(IVrmlEventOutObserver* eventOutObserver) override;
    HRESULT Clone(IVrmlField** field) override;
    HRESULT ToString(BSTR* s) override;

    // Only a field proxy binds a field object; any other kind is refused with E_INVALIDARG.
    HRESULT Set(VrmlBoundObject* object) override;
    // The bound proxy without a new reference; null when none is bound.
    HRESULT Get(VrmlBoundObject** object) override;

protected:
    VrmlFieldObject(IUnknown* outer, const VrmlClassEntry& entry)
        : VrmlObject<Interface, IVrmlProxy>(outer, entry)
    {
    }

    void* FindInterface(const IID& iid) override;

    RefPtr<FieldProxy> GetLink() const
    {
        std::lock_guard guard(m_lock);
        return m_link;
    }
    // The bound proxy as its typed class; null when none is bound or it is of another type.
    template <typename Typed> RefPtr<Typed> GetTyped() const
    {
        const RefPtr<FieldProxy> link = GetLink();
        return RefPtr<Typed>(FieldProxyCast<Typed>(link.Get()));
    }

private:
    template <typename Level> void* FindInChain(const IID& iid);

    mutable std::mutex m_lock;
    RefPtr<FieldProxy> m_link;
};

// The multiple-value bases add the element count and, writable, the clear and delete edits.
template <typename Interface> class VrmlMFieldObject : public VrmlFieldObject<Interface> {
public:
    HRESULT GetSize(int32_t* size) override;
    HRESULT Clear() override;
    // S_OK whatever the index: a scene field applies the edit later; a negative one is dropped.
    HRESULT Delete(int32_t index) override;

protected:
    using VrmlFieldObject<Interface>::VrmlFieldObject;
};

template <typename Interface> class VrmlConstMFieldObject : public VrmlFieldObject<Interface> {
public:
    HRESULT GetSize(int32_t* size) override;

protected:
    using VrmlFieldObject<Interface>::VrmlFieldObject;
};

template <typename Interface>
using VrmlFieldBaseFor
    = std::conditional_t<std::is_base_of_v<IVrmlMField, Interface>, VrmlMFieldObject<Interface>,
        std::conditional_t<std::is_base_of_v<IVrmlConstMField, Interface>,
            VrmlConstMFieldObject<Interface>, VrmlFieldObject<Interface>>>;

template <typename Interface>
inline constexpr bool kVrmlReadOnly = std::is_base_of_v<IVrmlConstField, Interface>;

// The writable flavour stacks the setter layer on the getter layer.
template <typename Interface, typename Getters, typename Setters>
using VrmlFlavour = std::conditional_t<kVrmlReadOnly<Interface>, Getters, Setters>;

// Single scalars: SFBool, SFFloat, SFInt32, SFTime.
template <typename Interface, typename Proxy, typename T>
class VrmlSFScalarGet : public VrmlFieldBaseFor<Interface> {
public:
    // 0 (false) when there is no readable value.
    HRESULT GetValue(T* value) override;

protected:
    using VrmlFieldBaseFor<Interface>::VrmlFieldBaseFor;
};
template <typename Interface, typename Proxy, typename T>
class VrmlSFScalarSet : public VrmlSFScalarGet<Interface, Proxy, T> {
public:
    HRESULT SetValue(T value) override;

protected:
    using VrmlSFScalarGet<Interface, Proxy, T>::VrmlSFScalarGet;
};
template <typename Interface, typename Proxy, typename T>
using VrmlSFScalar = VrmlFlavour<Interface, VrmlSFScalarGet<Interface, Proxy, T>,
    VrmlSFScalarSet<Interface, Proxy, T>>;

// SFString.
template <typename Interface> class VrmlSFStringGet : public VrmlFieldBaseFor<Interface> {
public:
    // A null string when there is no readable value.
    HRESULT GetValue(BSTR* s) override;

protected:
    using VrmlFieldBaseFor<Interface>::VrmlFieldBaseFor;
};
template <typename Interface> class VrmlSFStringSet : public VrmlSFStringGet<Interface> {
public:
    // A null string, or one that does not convert, sets the empty string.
    HRESULT SetValue(BSTR s) override;

protected:
    using VrmlSFStringGet<Interface>::VrmlSFStringGet;
};
template <typename Interface>
using VrmlSFString_
    = VrmlFlavour<Interface, VrmlSFStringGet<Interface>, VrmlSFStringSet<Interface>>;

// SFColor, SFRotation, SFVec2f, SFVec3f: components as floats.
template <typename Interface, typename Proxy>
class VrmlSFVectorGet : public VrmlFieldBaseFor<Interface> {
public:
    using ProxyType = Proxy;
    static constexpr size_t kWidth = std::tuple_size_v<typename Proxy::Element>;
    // Writes min(kWidth, values.size()) components; leaves the array as it is without a readable
    // value.
    HRESULT GetValue(std::span<float> values) override;

protected:
    using VrmlFieldBaseFor<Interface>::VrmlFieldBaseFor;
    // One component; 0 without a readable value.
    HRESULT Component(size_t index, float* out);
};
template <typename Base> class VrmlXyGet : public Base {
public:
    HRESULT GetX(float* x) override { return this->Component(0, x); }
    HRESULT GetY(float* y) override { return this->Component(1, y); }

protected:
    using Base::Base;
};
template <typename Base> class VrmlXyzGet : public VrmlXyGet<Base> {
public:
    HRESULT GetZ(float* z) override { return this->Component(2, z); }

protected:
    using VrmlXyGet<Base>::VrmlXyGet;
};
template <typename Base> class VrmlXyzaGet : public VrmlXyzGet<Base> {
public:
    HRESULT GetAngle(float* angle) override { return this->Component(3, angle); }

protected:
    using VrmlXyzGet<Base>::VrmlXyzGet;
};
template <typename Base> class VrmlRgbGet : public Base {
public:
    HRESULT GetRed(float* r) override { return this->Component(0, r); }
    HRESULT GetGreen(float* g) override { return this->Component(1, g); }
    HRESULT GetBlue(float* b) override { return this->Component(2, b); }

protected:
    using Base::Base;
};
// The setter of each width; values are passed on as given (no clamping or normalising).
template <typename Base> class VrmlSFVectorSetter : public Base {
protected:
    using Base::Base;
    HRESULT Send(const typename Base::ProxyType::Element& element);
};
template <typename Base> class VrmlSet2 : public VrmlSFVectorSetter<Base> {
public:
    HRESULT SetValue(float a, float b) override { return this->Send({ a, b }); }

protected:
    using VrmlSFVectorSetter<Base>::VrmlSFVectorSetter;
};
template <typename Base> class VrmlSet3 : public VrmlSFVectorSetter<Base> {
public:
    HRESULT SetValue(float a, float b, float c) override { return this->Send({ a, b, c }); }

protected:
    using VrmlSFVectorSetter<Base>::VrmlSFVectorSetter;
};
template <typename Base> class VrmlSet4 : public VrmlSFVectorSetter<Base> {
public:
    HRESULT SetValue(float a, float b, float c, float d) override
    {
        return this->Send({ a, b, c, d });
    }

protected:
    using VrmlSFVectorSetter<Base>::VrmlSFVectorSetter;
};
template <typename Interface, typename Proxy, template <typename> class Names,
    template <typename> class Setter>
using VrmlSFVector = VrmlFlavour<Interface, Names<VrmlSFVectorGet<Interface, Proxy>>,
    Setter<Names<VrmlSFVectorGet<Interface, Proxy>>>>;

// SFImage: the image is read once per call, so its sizes and pixels always agree.
template <typename Interface> class VrmlSFImageGet : public VrmlFieldBaseFor<Interface> {
public:
    HRESULT GetWidth(int32_t* width) override;
    HRESULT GetHeight(int32_t* height) override;
    HRESULT GetComponents(int32_t* components) override;
    // Copies at most pixels.size() bytes, in stored order; the array is left as it is without an
    // image.
    HRESULT GetPixels(std::span<uint8_t> pixels) override;

protected:
    using VrmlFieldBaseFor<Interface>::VrmlFieldBaseFor;
    HRESULT Dimension(int32_t ImageFieldProxy::Image::*member, int32_t* out);
};
template <typename Interface> class VrmlSFImageSet : public VrmlSFImageGet<Interface> {
public:
    // ILLEGALARGUMENT, sending nothing, unless components is 1 to 4 and pixels holds at least
    // width x height x components bytes (only those are read).
    HRESULT SetValue(int32_t width, int32_t height, int32_t components,
        std::span<const uint8_t> pixels) override;

protected:
    using VrmlSFImageGet<Interface>::VrmlSFImageGet;
};
template <typename Interface>
using VrmlSFImage_ = VrmlFlavour<Interface, VrmlSFImageGet<Interface>, VrmlSFImageSet<Interface>>;

// SFNode.
template <typename Interface> class VrmlSFNodeGet : public VrmlFieldBaseFor<Interface> {
public:
    // A new node object each call; null for no node.
    HRESULT GetValue(IVrmlBaseNode** node) override;

protected:
    using VrmlFieldBaseFor<Interface>::VrmlFieldBaseFor;
};
template <typename Interface> class VrmlSFNodeSet : public VrmlSFNodeGet<Interface> {
public:
    // S_FALSE for an object that is no node object of this library; ILLEGALARGUMENT for a node
    // of another browser; null clears the field.
    HRESULT SetValue(IVrmlBaseNode* node) override;

protected:
    using VrmlSFNodeGet<Interface>::VrmlSFNodeGet;
};
template <typename Interface>
using VrmlSFNode_ = VrmlFlavour<Interface, VrmlSFNodeGet<Interface>, VrmlSFNodeSet<Interface>>;

// Lists of numbers: MFFloat, MFInt32, MFTime and the vector lists, exchanged as flat runs of
// scalars (kWidth per element).
template <typename Interface, typename Proxy>
class VrmlMFArrayGet : public VrmlFieldBaseFor<Interface> {
public:
    using ProxyType = Proxy;
    using Item = typename Proxy::Item;
    using Element = typename Proxy::Element;
    static constexpr size_t kWidth = std::tuple_size_v<Element>;
    // Copies at most values.size() scalars: a value that grew since the caller's GetSize never
    // overflows the caller's array.
    HRESULT GetValue(std::span<Item> values) override;

protected:
    using VrmlFieldBaseFor<Interface>::VrmlFieldBaseFor;
    // The proxy's element; outputs are written only when kOk.
    HRESULT Element1(int32_t index, std::span<Item* const> outputs, bool zeroFirst);
};
template <typename Base> class VrmlGet1Of1 : public Base {
public:
    // 0 when the index is out of range or there is no readable value.
    HRESULT Get1Value(int32_t index, typename Base::Item* value) override
    {
        typename Base::Item* outputs[] = { value };
        return this->Element1(index, outputs, true);
    }

protected:
    using Base::Base;
};
template <typename Base> class VrmlGet1Of2 : public Base {
public:
    HRESULT Get1Value(int32_t index, float* a, float* b) override
    {
        float* outputs[] = { a, b };
        return this->Element1(index, outputs, false);
    }

protected:
    using Base::Base;
};
template <typename Base> class VrmlGet1Of3 : public Base {
public:
    HRESULT Get1Value(int32_t index, float* a, float* b, float* c) override
    {
        float* outputs[] = { a, b, c };
        return this->Element1(index, outputs, false);
    }

protected:
    using Base::Base;
};
template <typename Base> class VrmlGet1Of4 : public Base {
public:
    HRESULT Get1Value(int32_t index, float* a, float* b, float* c, float* d) override
    {
        float* outputs[] = { a, b, c, d };
        return this->Element1(index, outputs, false);
    }

protected:
    using Base::Base;
};
// The writers of every width: the whole value and the one-element edits. Indexes are passed on:
// an index outside the value is dealt with where the edit is applied.
template <typename Base> class VrmlMFArrayWriter : public Base {
public:
    using Item = typename Base::Item;
    using Element = typename Base::Element;
    // size counts scalars; it may not exceed values.size() (E_INVALIDARG, nothing sent); 0 or
    // less empties the value.
    HRESULT SetValue(int32_t size, std::span<const Item> values) override;

protected:
    using Base::Base;
    HRESULT Edit(int32_t editOp, int32_t index, const Element& element);
};
template <typename Base> class VrmlEdit1 : public VrmlMFArrayWriter<Base> {
public:
    using Item = typename Base::Item;
    HRESULT Set1Value(int32_t index, Item a) override
    {
        return this->Edit(MultiFieldValue::kSetOne, index, { a });
    }
    HRESULT AddValue(Item a) override { return this->Edit(MultiFieldValue::kAppend, -1, { a }); }
    HRESULT InsertValue(int32_t index, Item a) override
    {
        return this->Edit(MultiFieldValue::kInsert, index, { a });
    }

protected:
    using VrmlMFArrayWriter<Base>::VrmlMFArrayWriter;
};
template <typename Base> class VrmlEdit2 : public VrmlMFArrayWriter<Base> {
public:
    HRESULT Set1Value(int32_t index, float a, float b) override
    {
        return this->Edit(MultiFieldValue::kSetOne, index, { a, b });
    }
    HRESULT AddValue(float a, float b) override
    {
        return this->Edit(MultiFieldValue::kAppend, -1, { a, b });
    }
    HRESULT InsertValue(int32_t index, float a, float b) override
    {
        return this->Edit(MultiFieldValue::kInsert, index, { a, b });
    }

protected:
    using VrmlMFArrayWriter<Base>::VrmlMFArrayWriter;
};
template <typename Base> class VrmlEdit3 : public VrmlMFArrayWriter<Base> {
public:
    HRESULT Set1Value(int32_t index, float a, float b, float c) override
    {
        return this->Edit(MultiFieldValue::kSetOne, index, { a, b, c });
    }
    HRESULT AddValue(float a, float b, float c) override
    {
        return this->Edit(MultiFieldValue::kAppend, -1, { a, b, c });
    }
    HRESULT InsertValue(int32_t index, float a, float b, float c) override
    {
        return this->Edit(MultiFieldValue::kInsert, index, { a, b, c });
    }

protected:
    using VrmlMFArrayWriter<Base>::VrmlMFArrayWriter;
};
template <typename Base> class VrmlEdit4 : public VrmlMFArrayWriter<Base> {
public:
    HRESULT Set1Value(int32_t index, float a, float b, float c, float d) override
    {
        return this->Edit(MultiFieldValue::kSetOne, index, { a, b, c, d });
    }
    HRESULT AddValue(float a, float b, float c, float d) override
    {
        return this->Edit(MultiFieldValue::kAppend, -1, { a, b, c, d });
    }
    HRESULT InsertValue(int32_t index, float a, float b, float c, float d) override
    {
        return this->Edit(MultiFieldValue::kInsert, index, { a, b, c, d });
    }

protected:
    using VrmlMFArrayWriter<Base>::VrmlMFArrayWriter;
};
template <typename Interface, typename Proxy, template <typename> class Get1,
    template <typename> class Edit>
using VrmlMFArray = VrmlFlavour<Interface, Get1<VrmlMFArrayGet<Interface, Proxy>>,
    Edit<Get1<VrmlMFArrayGet<Interface, Proxy>>>>;

// MFString.
template <typename Interface> class VrmlMFStringGet : public VrmlFieldBaseFor<Interface> {
public:
    // Fills at most values.size() entries with new strings (the caller's to free).
    HRESULT GetValue(std::span<BSTR> values) override;
    // *s is null unless S_OK with a readable value.
    HRESULT Get1Value(int32_t index, BSTR* s) override;

protected:
    using VrmlFieldBaseFor<Interface>::VrmlFieldBaseFor;
};
template <typename Interface> class VrmlMFStringSet : public VrmlMFStringGet<Interface> {
public:
    // size may not exceed values.size() (E_INVALIDARG); null strings are empty ones.
    HRESULT SetValue(int32_t size, std::span<const BSTR> values) override;
    HRESULT Set1Value(int32_t index, BSTR s) override;
    HRESULT AddValue(BSTR s) override;
    HRESULT InsertValue(int32_t index, BSTR s) override;

protected:
    using VrmlMFStringGet<Interface>::VrmlMFStringGet;
};
template <typename Interface>
using VrmlMFString_
    = VrmlFlavour<Interface, VrmlMFStringGet<Interface>, VrmlMFStringSet<Interface>>;

// MFNode.
template <typename Interface> class VrmlMFNodeGet : public VrmlFieldBaseFor<Interface> {
public:
    // Fills at most values.size() entries with new node objects (null for empty elements), each
    // with one reference for the caller.
    HRESULT GetValue(std::span<IVrmlBaseNode*> values) override;
    HRESULT Get1Value(int32_t index, IVrmlBaseNode** node) override;

protected:
    using VrmlFieldBaseFor<Interface>::VrmlFieldBaseFor;
};
template <typename Interface> class VrmlMFNodeSet : public VrmlMFNodeGet<Interface> {
public:
    // size < 0 gives S_FALSE, a size beyond values.size() E_INVALIDARG, a null element
    // ILLEGALARGUMENT, an object that is no node object S_FALSE, a node of another browser
    // ILLEGALARGUMENT; nothing is sent then.
    HRESULT SetValue(int32_t size, std::span<IVrmlBaseNode* const> values) override;
    HRESULT SetValueFromMFNode(IVrmlMFNode* values) override;
    HRESULT SetValueFromConstMFNode(IVrmlConstMFNode* values) override;
    HRESULT Set1Value(int32_t index, IVrmlBaseNode* node) override;
    HRESULT AddValue(IVrmlBaseNode* node) override;
    HRESULT InsertValue(int32_t index, IVrmlBaseNode* node) override;

protected:
    using VrmlMFNodeGet<Interface>::VrmlMFNodeGet;
    HRESULT Edit(int32_t editOp, int32_t index, IVrmlBaseNode* node);
    HRESULT SetFrom(IUnknown* values);
};
template <typename Interface>
using VrmlMFNode_ = VrmlFlavour<Interface, VrmlMFNodeGet<Interface>, VrmlMFNodeSet<Interface>>;

// class, its interface, its row in the class table, its implementation.
#define ORBISK_VRML_BASE_FIELD_CLASSES(C)                                                          \
    C(VrmlField, IVrmlField, 0, (VrmlFieldBaseFor<IVrmlField>))                                    \
    C(VrmlMField, IVrmlMField, 1, (VrmlFieldBaseFor<IVrmlMField>))                                 \
    C(VrmlConstField, IVrmlConstField, 2, (VrmlFieldBaseFor<IVrmlConstField>))                     \
    C(VrmlConstMField, IVrmlConstMField, 3, (VrmlFieldBaseFor<IVrmlConstMField>))
#define ORBISK_VRML_SF_CLASSES(C, Const)                                                           \
    C(Vrml##Const##SFBool, IVrml##Const##SFBool, (SFBoolProxy),                                    \
        (VrmlSFScalar<IVrml##Const##SFBool, SFBoolProxy, VARIANT_BOOL>))                           \
    C(Vrml##Const##SFColor, IVrml##Const##SFColor, (SFColorProxy),                                 \
        (VrmlSFVector<IVrml##Const##SFColor, SFColorProxy, VrmlRgbGet, VrmlSet3>))                 \
    C(Vrml##Const##SFFloat, IVrml##Const##SFFloat, (SFFloatProxy),                                 \
        (VrmlSFScalar<IVrml##Const##SFFloat, SFFloatProxy, float>))                                \
    C(Vrml##Const##SFImage, IVrml##Const##SFImage, (SFImageProxy),                                 \
        (VrmlSFImage_<IVrml##Const##SFImage>))                                                     \
    C(Vrml##Const##SFInt32, IVrml##Const##SFInt32, (SFInt32Proxy),                                 \
        (VrmlSFScalar<IVrml##Const##SFInt32, SFInt32Proxy, int32_t>))                              \
    C(Vrml##Const##SFNode, IVrml##Const##SFNode, (SFNodeProxy),                                    \
        (VrmlSFNode_<IVrml##Const##SFNode>))                                                       \
    C(Vrml##Const##SFRotation, IVrml##Const##SFRotation, (SFRotationProxy),                        \
        (VrmlSFVector<IVrml##Const##SFRotation, SFRotationProxy, VrmlXyzaGet, VrmlSet4>))          \
    C(Vrml##Const##SFString, IVrml##Const##SFString, (SFStringProxy),                              \
        (VrmlSFString_<IVrml##Const##SFString>))                                                   \
    C(Vrml##Const##SFTime, IVrml##Const##SFTime, (SFTimeProxy),                                    \
        (VrmlSFScalar<IVrml##Const##SFTime, SFTimeProxy, double>))                                 \
    C(Vrml##Const##SFVec2f, IVrml##Const##SFVec2f, (SFVec2fProxy),                                 \
        (VrmlSFVector<IVrml##Const##SFVec2f, SFVec2fProxy, VrmlXyGet, VrmlSet2>))                  \
    C(Vrml##Const##SFVec3f, IVrml##Const##SFVec3f, (SFVec3fProxy),                                 \
        (VrmlSFVector<IVrml##Const##SFVec3f, SFVec3fProxy, VrmlXyzGet, VrmlSet3>))
#define ORBISK_VRML_MF_CLASSES(C, Const)                                                           \
    C(Vrml##Const##MFColor, IVrml##Const##MFColor, (MFColorProxy),                                 \
        (VrmlMFArray<IVrml##Const##MFColor, MFColorProxy, VrmlGet1Of3, VrmlEdit3>))                \
    C(Vrml##Const##MFFloat, IVrml##Const##MFFloat, (MFFloatProxy),                                 \
        (VrmlMFArray<IVrml##Const##MFFloat, MFFloatProxy, VrmlGet1Of1, VrmlEdit1>))                \
    C(Vrml##Const##MFInt32, IVrml##Const##MFInt32, (MFInt32Proxy),                                 \
        (VrmlMFArray<IVrml##Const##MFInt32, MFInt32Proxy, VrmlGet1Of1, VrmlEdit1>))                \
    C(Vrml##Const##MFNode, IVrml##Const##MFNode, (MFNodeProxy),                                    \
        (VrmlMFNode_<IVrml##Const##MFNode>))                                                       \
    C(Vrml##Const##MFRotation, IVrml##Const##MFRotation, (MFRotationProxy),                        \
        (VrmlMFArray<IVrml##Const##MFRotation, MFRotationProxy, VrmlGet1Of4, VrmlEdit4>))          \
    C(Vrml##Const##MFString, IVrml##Const##MFString, (MFStringProxy),                              \
        (VrmlMFString_<IVrml##Const##MFString>))                                                   \
    C(Vrml##Const##MFTime, IVrml##Const##MFTime, (MFTimeProxy),                                    \
        (VrmlMFArray<IVrml##Const##MFTime, MFTimeProxy, VrmlGet1Of1, VrmlEdit1>))                  \
    C(Vrml##Const##MFVec2f, IVrml##Const##MFVec2f, (MFVec2fProxy),                                 \
        (VrmlMFArray<IVrml##Const##MFVec2f, MFVec2fProxy, VrmlGet1Of2, VrmlEdit2>))                \
    C(Vrml##Const##MFVec3f, IVrml##Const##MFVec3f, (MFVec3fProxy),                                 \
        (VrmlMFArray<IVrml##Const##MFVec3f, MFVec3fProxy, VrmlGet1Of3, VrmlEdit3>))
// class, its interface, its bridge proxy, its implementation.
#define ORBISK_VRML_TYPED_FIELD_CLASSES(C)                                                         \
    ORBISK_VRML_SF_CLASSES(C, )                                                                    \
    ORBISK_VRML_SF_CLASSES(C, Const) ORBISK_VRML_MF_CLASSES(C, ) ORBISK_VRML_MF_CLASSES(C, Const)

namespace detail {
template <typename T> struct VrmlUnparenthesized;
template <typename T> struct VrmlUnparenthesized<void(T)> {
    using Type = T;
};
} // namespace detail

// The class-table row of a class-table name, found once.
const VrmlClassEntry& GetVrmlClassRow(size_t row);
const VrmlClassEntry& GetVrmlClassRowOf(std::string_view className);

#define ORBISK_VRML_BASE_FIELD_CLASS(name, interface, row, Impl)                                   \
    class name final : public detail::VrmlUnparenthesized<void Impl>::Type {                       \
    public:                                                                                        \
        explicit name(IUnknown* outer)                                                             \
            : detail::VrmlUnparenthesized<void Impl>::Type(outer, GetVrmlClassRow(row))            \
        {                                                                                          \
        }                                                                                          \
    };
ORBISK_VRML_BASE_FIELD_CLASSES(ORBISK_VRML_BASE_FIELD_CLASS)
#undef ORBISK_VRML_BASE_FIELD_CLASS

#define ORBISK_VRML_TYPED_FIELD_CLASS(name, interface, Proxy, Impl)                                \
    class name final : public detail::VrmlUnparenthesized<void Impl>::Type {                       \
    public:                                                                                        \
        explicit name(IUnknown* outer);                                                            \
    };
ORBISK_VRML_TYPED_FIELD_CLASSES(ORBISK_VRML_TYPED_FIELD_CLASS)
#undef ORBISK_VRML_TYPED_FIELD_CLASS

// The class-table creators: an object for an outer object (null: one of its own), as its
// nondelegating unknown with one reference; null when memory is short.
#define ORBISK_VRML_FIELD_CREATOR(name, interface, ...) IUnknown* Create##name(IUnknown* outer);
ORBISK_VRML_BASE_FIELD_CLASSES(ORBISK_VRML_FIELD_CREATOR)
ORBISK_VRML_TYPED_FIELD_CLASSES(ORBISK_VRML_FIELD_CREATOR)
#undef ORBISK_VRML_FIELD_CREATOR

} // namespace orbisk
