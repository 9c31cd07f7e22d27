#pragma once

#include "eai/FieldProxyLink.h"
#include "eai/VrmlObjectBase.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/sys/RefPtr.h"

#include <mutex>
#include <type_traits>

namespace orbisk {

// The field objects of the authoring interface: one class per field type and flavour (writable
// or read-only), each a typed face over the one field proxy link bound to it through IVrmlProxy.
// The object holds no value: every read and write goes through the link. Any thread.
//
// VrmlFieldObject gives every field class its IVrmlField methods, the binding and the interface
// lookup: the class's own interface and those it derives from (so a read-only object also answers
// IVrmlConstField and IVrmlField), then IVrmlProxy.
template <typename Interface> class VrmlFieldObject : public VrmlObject<Interface, IVrmlProxy> {
public:
    static constexpr bool kReadOnly = std::is_base_of_v<IVrmlConstField, Interface>;

    HRESULT GetType(int32_t* type) override;
    HRESULT Advise(IVrmlEventOutObserver* eventOutObserver, VARIANT* userData) override;
    HRESULT Unadvise(IVrmlEventOutObserver* eventOutObserver) override;
    HRESULT Clone(IVrmlField** field) override;
    HRESULT ToString(BSTR* s) override;

    // Only a field proxy binds a field object; any other kind is refused with E_INVALIDARG.
    HRESULT Set(VrmlBoundObject* object) override;
    // The bound link without a new reference; null when none is bound.
    HRESULT Get(VrmlBoundObject** object) override;

protected:
    VrmlFieldObject(IUnknown* outer, const VrmlClassEntry& entry)
        : VrmlObject<Interface, IVrmlProxy>(outer, entry)
    {
    }

    void* FindInterface(const IID& iid) override;

    RefPtr<FieldProxyLink> GetLink() const
    {
        std::lock_guard guard(m_lock);
        return m_link;
    }

    // The answer of a method whose behaviour is not built yet: S_FALSE without a link, as every
    // method answers unbound.
    HRESULT NotBuilt() const { return GetLink() ? E_NOTIMPL : S_FALSE; }

private:
    template <typename Level> void* FindInChain(const IID& iid);

    mutable std::mutex m_lock;
    RefPtr<FieldProxyLink> m_link;
};

// The multiple-value bases add the element count.
template <typename Interface> class VrmlMFieldObject : public VrmlFieldObject<Interface> {
public:
    HRESULT GetSize(int32_t* size) override;
    HRESULT Clear() override { return this->NotBuilt(); }
    HRESULT Delete(int32_t index) override { return this->NotBuilt(); }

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

// Each typed interface's own methods, answered as not built yet; the classes below override the
// ones they carry out.
#define ORBISK_VRML_NOT_BUILT_METHOD(method, id, params)                                           \
    HRESULT method params override                                                                 \
    {                                                                                              \
        return this->NotBuilt();                                                                   \
    }
#define ORBISK_VRML_NOT_BUILT(name)                                                                \
    template <typename Base> class VrmlNotBuilt_##name : public Base {                             \
    public:                                                                                        \
        ORBISK_VRML_METHODS_##name(ORBISK_VRML_NOT_BUILT_METHOD)                                   \
                                                                                                   \
            protected : using Base::Base;                                                          \
    };

// The four base classes add no interface methods of their own kind.
template <typename Base> using VrmlNotBuilt_IVrmlField = Base;
template <typename Base> using VrmlNotBuilt_IVrmlMField = Base;
template <typename Base> using VrmlNotBuilt_IVrmlConstField = Base;
template <typename Base> using VrmlNotBuilt_IVrmlConstMField = Base;

// class, its interface, its row in the class table.
#define ORBISK_VRML_BASE_FIELD_CLASSES(C)                                                          \
    C(VrmlField, IVrmlField, 0)                                                                    \
    C(VrmlMField, IVrmlMField, 1)                                                                  \
    C(VrmlConstField, IVrmlConstField, 2)                                                          \
    C(VrmlConstMField, IVrmlConstMField, 3)
#define ORBISK_VRML_TYPED_FIELD_CLASSES(C)                                                         \
    C(VrmlSFBool, IVrmlSFBool, 4)                                                                  \
    C(VrmlSFColor, IVrmlSFColor, 5)                                                                \
    C(VrmlSFFloat, IVrmlSFFloat, 6)                                                                \
    C(VrmlSFImage, IVrmlSFImage, 7)                                                                \
    C(VrmlSFInt32, IVrmlSFInt32, 8)                                                                \
    C(VrmlSFNode, IVrmlSFNode, 11)                                                                 \
    C(VrmlSFRotation, IVrmlSFRotation, 12)                                                         \
    C(VrmlSFString, IVrmlSFString, 13)                                                             \
    C(VrmlSFTime, IVrmlSFTime, 14)                                                                 \
    C(VrmlSFVec2f, IVrmlSFVec2f, 15)                                                               \
    C(VrmlSFVec3f, IVrmlSFVec3f, 16)                                                               \
    C(VrmlConstSFBool, IVrmlConstSFBool, 17)                                                       \
    C(VrmlConstSFColor, IVrmlConstSFColor, 18)                                                     \
    C(VrmlConstSFFloat, IVrmlConstSFFloat, 19)                                                     \
    C(VrmlConstSFImage, IVrmlConstSFImage, 20)                                                     \
    C(VrmlConstSFInt32, IVrmlConstSFInt32, 21)                                                     \
    C(VrmlConstSFNode, IVrmlConstSFNode, 22)                                                       \
    C(VrmlConstSFRotation, IVrmlConstSFRotation, 23)                                               \
    C(VrmlConstSFString, IVrmlConstSFString, 24)                                                   \
    C(VrmlConstSFTime, IVrmlConstSFTime, 25)                                                       \
    C(VrmlConstSFVec2f, IVrmlConstSFVec2f, 26)                                                     \
    C(VrmlConstSFVec3f, IVrmlConstSFVec3f, 27)                                                     \
    C(VrmlMFColor, IVrmlMFColor, 28)                                                               \
    C(VrmlMFFloat, IVrmlMFFloat, 29)                                                               \
    C(VrmlMFInt32, IVrmlMFInt32, 30)                                                               \
    C(VrmlMFNode, IVrmlMFNode, 31)                                                                 \
    C(VrmlMFRotation, IVrmlMFRotation, 32)                                                         \
    C(VrmlMFString, IVrmlMFString, 33)                                                             \
    C(VrmlMFTime, IVrmlMFTime, 34)                                                                 \
    C(VrmlMFVec2f, IVrmlMFVec2f, 35)                                                               \
    C(VrmlMFVec3f, IVrmlMFVec3f, 36)                                                               \
    C(VrmlConstMFColor, IVrmlConstMFColor, 37)                                                     \
    C(VrmlConstMFFloat, IVrmlConstMFFloat, 38)                                                     \
    C(VrmlConstMFInt32, IVrmlConstMFInt32, 39)                                                     \
    C(VrmlConstMFNode, IVrmlConstMFNode, 40)                                                       \
    C(VrmlConstMFRotation, IVrmlConstMFRotation, 41)                                               \
    C(VrmlConstMFString, IVrmlConstMFString, 42)                                                   \
    C(VrmlConstMFTime, IVrmlConstMFTime, 43)                                                       \
    C(VrmlConstMFVec2f, IVrmlConstMFVec2f, 44)                                                     \
    C(VrmlConstMFVec3f, IVrmlConstMFVec3f, 45)
#define ORBISK_VRML_FIELD_CLASSES(C)                                                               \
    ORBISK_VRML_BASE_FIELD_CLASSES(C) ORBISK_VRML_TYPED_FIELD_CLASSES(C)

#define ORBISK_VRML_FIELD_NOT_BUILT(name, interface, row) ORBISK_VRML_NOT_BUILT(interface)
ORBISK_VRML_TYPED_FIELD_CLASSES(ORBISK_VRML_FIELD_NOT_BUILT)
#undef ORBISK_VRML_FIELD_NOT_BUILT

const VrmlClassEntry& GetVrmlClassRow(size_t row);

// The classes whose typed methods are carried out declare them in VrmlField.cpp; the others
// answer every typed method with NotBuilt until their behaviour comes.
#define ORBISK_VRML_FIELD_CLASS(name, interface, row)                                              \
    class name final : public VrmlNotBuilt_##interface<VrmlFieldBaseFor<interface>> {              \
    public:                                                                                        \
        static constexpr size_t kClassRow = row;                                                   \
        explicit name(IUnknown* outer)                                                             \
            : VrmlNotBuilt_##interface<VrmlFieldBaseFor<interface>>(outer, GetVrmlClassRow(row)) { \
        } ORBISK_VRML_FIELD_METHODS_##name                                                         \
    };

#define ORBISK_VRML_FIELD_METHODS_VrmlField
#define ORBISK_VRML_FIELD_METHODS_VrmlMField
#define ORBISK_VRML_FIELD_METHODS_VrmlConstField
#define ORBISK_VRML_FIELD_METHODS_VrmlConstMField
#define ORBISK_VRML_FIELD_METHODS_VrmlSFBool                                                       \
    HRESULT GetValue(VARIANT_BOOL* b) override;                                                    \
    HRESULT SetValue(VARIANT_BOOL b) override;
#define ORBISK_VRML_FIELD_METHODS_VrmlSFColor
#define ORBISK_VRML_FIELD_METHODS_VrmlSFFloat                                                      \
    HRESULT GetValue(float* f) override;                                                           \
    HRESULT SetValue(float f) override;
#define ORBISK_VRML_FIELD_METHODS_VrmlSFImage
#define ORBISK_VRML_FIELD_METHODS_VrmlSFInt32                                                      \
    HRESULT GetValue(int32_t* i) override;                                                         \
    HRESULT SetValue(int32_t i) override;
#define ORBISK_VRML_FIELD_METHODS_VrmlSFNode
#define ORBISK_VRML_FIELD_METHODS_VrmlSFRotation
#define ORBISK_VRML_FIELD_METHODS_VrmlSFString                                                     \
    HRESULT GetValue(BSTR* s) override;                                                            \
    HRESULT SetValue(BSTR s) override;
#define ORBISK_VRML_FIELD_METHODS_VrmlSFTime                                                       \
    HRESULT GetValue(double* time) override;                                                       \
    HRESULT SetValue(double time) override;
#define ORBISK_VRML_FIELD_METHODS_VrmlSFVec2f
#define ORBISK_VRML_FIELD_METHODS_VrmlSFVec3f
#define ORBISK_VRML_FIELD_METHODS_VrmlConstSFBool HRESULT GetValue(VARIANT_BOOL* b) override;
#define ORBISK_VRML_FIELD_METHODS_VrmlConstSFColor
#define ORBISK_VRML_FIELD_METHODS_VrmlConstSFFloat HRESULT GetValue(float* f) override;
#define ORBISK_VRML_FIELD_METHODS_VrmlConstSFImage
#define ORBISK_VRML_FIELD_METHODS_VrmlConstSFInt32 HRESULT GetValue(int32_t* i) override;
#define ORBISK_VRML_FIELD_METHODS_VrmlConstSFNode
#define ORBISK_VRML_FIELD_METHODS_VrmlConstSFRotation
#define ORBISK_VRML_FIELD_METHODS_VrmlConstSFString HRESULT GetValue(BSTR* s) override;
#define ORBISK_VRML_FIELD_METHODS_VrmlConstSFTime HRESULT GetValue(double* time) override;
#define ORBISK_VRML_FIELD_METHODS_VrmlConstSFVec2f
#define ORBISK_VRML_FIELD_METHODS_VrmlConstSFVec3f
#define ORBISK_VRML_FIELD_METHODS_VrmlMFColor
#define ORBISK_VRML_FIELD_METHODS_VrmlMFFloat
#define ORBISK_VRML_FIELD_METHODS_VrmlMFInt32
#define ORBISK_VRML_FIELD_METHODS_VrmlMFNode
#define ORBISK_VRML_FIELD_METHODS_VrmlMFRotation
#define ORBISK_VRML_FIELD_METHODS_VrmlMFString
#define ORBISK_VRML_FIELD_METHODS_VrmlMFTime
#define ORBISK_VRML_FIELD_METHODS_VrmlMFVec2f
#define ORBISK_VRML_FIELD_METHODS_VrmlMFVec3f
#define ORBISK_VRML_FIELD_METHODS_VrmlConstMFColor
#define ORBISK_VRML_FIELD_METHODS_VrmlConstMFFloat
#define ORBISK_VRML_FIELD_METHODS_VrmlConstMFInt32
#define ORBISK_VRML_FIELD_METHODS_VrmlConstMFNode
#define ORBISK_VRML_FIELD_METHODS_VrmlConstMFRotation
#define ORBISK_VRML_FIELD_METHODS_VrmlConstMFString
#define ORBISK_VRML_FIELD_METHODS_VrmlConstMFTime
#define ORBISK_VRML_FIELD_METHODS_VrmlConstMFVec2f
#define ORBISK_VRML_FIELD_METHODS_VrmlConstMFVec3f

ORBISK_VRML_FIELD_CLASSES(ORBISK_VRML_FIELD_CLASS)
#undef ORBISK_VRML_FIELD_CLASS

// The class-table creators: an object for an outer object (null: one of its own), as its
// nondelegating unknown with one reference; null when memory is short.
#define ORBISK_VRML_FIELD_CREATOR(name, interface, row) IUnknown* Create##name(IUnknown* outer);
ORBISK_VRML_FIELD_CLASSES(ORBISK_VRML_FIELD_CREATOR)
#undef ORBISK_VRML_FIELD_CREATOR

} // namespace orbisk
