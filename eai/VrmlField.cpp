#include "eai/VrmlField.h"

#include "core/FieldValue.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/String.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlClassTable.h"

#include <new>

namespace orbisk {

const VrmlClassEntry& GetVrmlClassRow(size_t row)
{
    return GetVrmlClassTable()[row];
}

template <typename Interface>
template <typename Level>
void* VrmlFieldObject<Interface>::FindInChain(const IID& iid)
{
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
    if (iid == IVrmlProxy::kIid)
        return static_cast<IVrmlProxy*>(this);
    return nullptr;
}

template <typename Interface> HRESULT VrmlFieldObject<Interface>::GetType(int32_t* type)
{
    const RefPtr<FieldProxyLink> link = GetLink();
    if (!link)
        return S_FALSE;
    if (!type)
        return E_POINTER;
    *type = link->GetFieldType();
    return S_OK;
}

// Observers come with the engine's eventOut notices to the host.
template <typename Interface>
HRESULT VrmlFieldObject<Interface>::Advise(IVrmlEventOutObserver*, VARIANT*)
{
    return NotBuilt();
}

template <typename Interface> HRESULT VrmlFieldObject<Interface>::Unadvise(IVrmlEventOutObserver*)
{
    return NotBuilt();
}

template <typename Interface> HRESULT VrmlFieldObject<Interface>::Clone(IVrmlField** field)
{
    if (!field)
        return E_POINTER;
    *field = nullptr;
    const RefPtr<FieldProxyLink> link = GetLink();
    if (!link)
        return S_FALSE;
    const FieldObjectFactory* factory = GetFieldObjectFactory();
    const RefPtr<FieldProxyLink> clone = link->Clone();
    if (!factory || !clone)
        return S_FALSE;
    RefPtr<IVrmlField> object
        = kReadOnly ? factory->CreateConstField(clone.Get()) : factory->CreateField(clone.Get());
    if (!object)
        return S_FALSE;
    *field = object.Detach();
    return S_OK;
}

template <typename Interface> HRESULT VrmlFieldObject<Interface>::ToString(BSTR* s)
{
    const RefPtr<FieldProxyLink> link = GetLink();
    if (!link)
        return S_FALSE;
    if (!s)
        return E_POINTER;
    *s = StringToBstr(link->ToString());
    return *s ? S_OK : E_OUTOFMEMORY;
}

template <typename Interface> HRESULT VrmlFieldObject<Interface>::Set(VrmlBoundObject* object)
{
    if (!object || object->GetBoundKind() != VrmlBoundKind::FieldProxy)
        return E_INVALIDARG;
    RefPtr<FieldProxyLink> link(static_cast<FieldProxyLink*>(object));
    // The previous link is released outside the lock.
    {
        std::lock_guard guard(m_lock);
        std::swap(m_link, link);
    }
    return S_OK;
}

template <typename Interface> HRESULT VrmlFieldObject<Interface>::Get(VrmlBoundObject** object)
{
    if (!object)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *object = m_link.Get();
    return S_OK;
}

namespace {

HRESULT ReadSize(const RefPtr<FieldProxyLink>& link, int32_t* size)
{
    if (!link)
        return S_FALSE;
    if (!size)
        return E_POINTER;
    const std::unique_ptr<FieldValue> value = link->ReadValue();
    const auto* multiple = dynamic_cast<const MultiFieldValue*>(value.get());
    *size = multiple ? multiple->GetCount() : 0;
    return S_OK;
}

// The current value as its core class, or null when there is none of that class to read.
template <typename Value> std::unique_ptr<Value> ReadAs(FieldProxyLink& link)
{
    std::unique_ptr<FieldValue> value = link.ReadValue();
    auto* typed = dynamic_cast<Value*>(value.get());
    if (!typed)
        return nullptr;
    value.release();
    return std::unique_ptr<Value>(typed);
}

// Reads one scalar: 0 (false, empty) when the proxy has no readable value.
template <typename Value, typename Out, typename Convert>
HRESULT GetScalar(const RefPtr<FieldProxyLink>& link, Out* out, Convert convert)
{
    if (!link)
        return S_FALSE;
    if (!out)
        return E_POINTER;
    const std::unique_ptr<Value> value = ReadAs<Value>(*link);
    *out = value ? convert(value->GetValue()) : Out {};
    return S_OK;
}

HRESULT Send(const RefPtr<FieldProxyLink>& link, std::unique_ptr<FieldValue> value)
{
    if (!link)
        return S_FALSE;
    (void)link->SendValue(std::move(value));
    return S_OK;
}

constexpr auto kSame = [](auto value) { return value; };
constexpr auto kToVariantBool = [](bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; };

HRESULT GetText(const RefPtr<FieldProxyLink>& link, BSTR* s)
{
    if (!link)
        return S_FALSE;
    if (!s)
        return E_POINTER;
    const std::unique_ptr<SFString> value = ReadAs<SFString>(*link);
    *s = value
        ? StringToBstr(std::string_view(value->GetValue().Data(), value->GetValue().Length()))
        : nullptr;
    return S_OK;
}

} // namespace

template <typename Interface> HRESULT VrmlMFieldObject<Interface>::GetSize(int32_t* size)
{
    return ReadSize(this->GetLink(), size);
}

template <typename Interface> HRESULT VrmlConstMFieldObject<Interface>::GetSize(int32_t* size)
{
    return ReadSize(this->GetLink(), size);
}

HRESULT VrmlSFBool::GetValue(VARIANT_BOOL* b)
{
    return GetScalar<SFBool>(GetLink(), b, kToVariantBool);
}
HRESULT VrmlSFBool::SetValue(VARIANT_BOOL b)
{
    return Send(GetLink(), NewSFBool(b != 0));
}
HRESULT VrmlConstSFBool::GetValue(VARIANT_BOOL* b)
{
    return GetScalar<SFBool>(GetLink(), b, kToVariantBool);
}

HRESULT VrmlSFFloat::GetValue(float* f)
{
    return GetScalar<SFFloat>(GetLink(), f, kSame);
}
HRESULT VrmlSFFloat::SetValue(float f)
{
    return Send(GetLink(), std::make_unique<SFFloat>(f));
}
HRESULT VrmlConstSFFloat::GetValue(float* f)
{
    return GetScalar<SFFloat>(GetLink(), f, kSame);
}

HRESULT VrmlSFInt32::GetValue(int32_t* i)
{
    return GetScalar<SFInt32>(GetLink(), i, kSame);
}
HRESULT VrmlSFInt32::SetValue(int32_t i)
{
    return Send(GetLink(), std::make_unique<SFInt32>(i));
}
HRESULT VrmlConstSFInt32::GetValue(int32_t* i)
{
    return GetScalar<SFInt32>(GetLink(), i, kSame);
}

HRESULT VrmlSFTime::GetValue(double* time)
{
    return GetScalar<SFTime>(GetLink(), time, kSame);
}
HRESULT VrmlSFTime::SetValue(double time)
{
    return Send(GetLink(), std::make_unique<SFTime>(time));
}
HRESULT VrmlConstSFTime::GetValue(double* time)
{
    return GetScalar<SFTime>(GetLink(), time, kSame);
}

HRESULT VrmlSFString::GetValue(BSTR* s)
{
    return GetText(GetLink(), s);
}
HRESULT VrmlSFString::SetValue(BSTR s)
{
    // A string that does not convert, or a null one, is the empty string.
    return Send(GetLink(), std::make_unique<SFString>(BstrToString(s).c_str()));
}
HRESULT VrmlConstSFString::GetValue(BSTR* s)
{
    return GetText(GetLink(), s);
}

#define ORBISK_VRML_FIELD_CREATOR(name, interface, row)                                            \
    IUnknown* Create##name(IUnknown* outer)                                                        \
    {                                                                                              \
        name* object = new (std::nothrow) name(outer);                                             \
        if (!object)                                                                               \
            return nullptr;                                                                        \
        IUnknown* inner = object->GetNonDelegatingUnknown();                                       \
        inner->AddRef();                                                                           \
        return inner;                                                                              \
    }
ORBISK_VRML_FIELD_CLASSES(ORBISK_VRML_FIELD_CREATOR)

} // namespace orbisk
