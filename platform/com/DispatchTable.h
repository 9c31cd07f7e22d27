#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComTypes.h"
#include "platform/com/TypeInfo.h"
#include "platform/com/Variant.h"
#include "platform/sys/Api.h"

#include <array>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace orbisk {

// Late binding and type information from a table: each interface lists its methods by name and
// dispatch id, and each method's thunk and parameter types are made from the C++ method itself,
// so the types the thunk converts to and the ones the type information lists are the ones the
// interface declares.
using DispatchThunk = HRESULT (*)(
    IDispatch* instance, const DISPPARAMS& params, VARIANT* result, uint32_t* argumentError);

struct DispatchMethod {
    std::string_view name;
    DISPID id = DISPID_UNKNOWN;
    DispatchThunk thunk = nullptr;
    // Every C++ parameter, the one that becomes the return value included (PARAMFLAG_FRETVAL).
    std::span<const ELEMDESC> params;
    // The declaration's parameter list as written, "(BSTR fieldName, IVrmlField** field)".
    std::string_view declaration;
};

struct DispatchInterface {
    std::string_view name;
    const IID* iid = nullptr;
    // The interface this one derives from; null for one that derives from IDispatch itself.
    const DispatchInterface* base = nullptr;
    std::span<const DispatchMethod> methods;
};

// The method with that id, in the interface or the ones it derives from; null when none has it.
ORBISK_API const DispatchMethod* FindDispatchMethod(const DispatchInterface& table, DISPID id);

// The checks every GetIDsOfNames makes, with names[0] looked up by find (DISPID_UNKNOWN for
// none) as UTF-8 text: a name is read up to its terminating zero, as callers pass plain texts,
// not BSTRs. Further names get DISPID_UNKNOWN and the call DISP_E_UNKNOWNNAME.
[[nodiscard]] ORBISK_API HRESULT DispatchLookUpName(const IID& iid, char16_t** names,
    uint32_t count, DISPID* ids, const std::function<DISPID(std::string_view name)>& find);

// names[0] is a method name; further names would be parameter names, which the tables do not
// carry: they get DISPID_UNKNOWN and the call DISP_E_UNKNOWNNAME.
[[nodiscard]] ORBISK_API HRESULT DispatchGetIDsOfNames(
    const DispatchInterface& table, const IID& iid, char16_t** names, uint32_t count, DISPID* ids);

// The interface and the ones it derives from, bases' methods first: methods as a late-bound
// caller calls them, the return value as the result.
ORBISK_API TypeInfoDescription DescribeDispatchInterface(const DispatchInterface& table);
// IDispatch::GetTypeInfo of an object whose interface the table describes.
[[nodiscard]] ORBISK_API HRESULT DispatchGetTypeInfo(
    const DispatchInterface& table, uint32_t index, ITypeInfo** out);

// instance must be the object's interface that table describes. A call the dispatcher refuses
// (wrong count or type of arguments, no such member) sets the thread's error information.
[[nodiscard]] ORBISK_API HRESULT DispatchInvoke(const DispatchInterface& table, IDispatch* instance,
    DISPID id, const IID& iid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
    EXCEPINFO* exception, uint32_t* argumentError);

namespace dispatch {

// One argument of a call: Load reads it from the caller's variant, Get gives the method its
// parameter, Store writes an out-parameter back after a successful call. Out-parameters that are
// not the return value come as references (VT_BYREF) to a variant of their exact type or to a
// VARIANT; arrays as one-dimensional SAFEARRAYs of the element type, written in place and never
// past their count.
template <typename T> struct Arg;

// Interface pointers are asked for by their own IID: an object that does not answer it is
// refused, never taken for the type the method wants.
template <typename T>
concept ComInterface = std::is_base_of_v<IUnknown, T>;

inline VARIANT* Target(VARIANT& argument)
{
    if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal
        && !(argument.pvarVal->vt & VT_BYREF))
        return argument.pvarVal;
    return &argument;
}

template <typename T, VARTYPE Vt> struct ScalarIn {
    static constexpr bool kOut = false;
    static constexpr bool kRetval = false;
    static constexpr VARTYPE kVt = Vt;
    T value {};
    HRESULT Load(VARIANT& argument)
    {
        VARIANT converted;
        VariantInit(&converted);
        const HRESULT result = VariantChangeType(&converted, &argument, 0, Vt);
        if (Failed(result))
            return result == DISP_E_OVERFLOW ? result : DISP_E_TYPEMISMATCH;
        std::memcpy(&value, &converted.llVal, sizeof(T));
        return S_OK;
    }
    T Get() { return value; }
    void Store() { }
};

template <> struct Arg<int32_t> : ScalarIn<int32_t, VT_I4> {
};
template <> struct Arg<float> : ScalarIn<float, VT_R4> {
};
template <> struct Arg<double> : ScalarIn<double, VT_R8> {
};
template <> struct Arg<VARIANT_BOOL> : ScalarIn<VARIANT_BOOL, VT_BOOL> {
};

template <> struct Arg<BSTR> {
    static constexpr bool kOut = false;
    static constexpr bool kRetval = false;
    static constexpr VARTYPE kVt = VT_BSTR;
    VARIANT text;
    Arg() { VariantInit(&text); }
    Arg(const Arg&) = delete;
    ~Arg() { (void)VariantClear(&text); }
    HRESULT Load(VARIANT& argument)
    {
        const HRESULT result = VariantChangeType(&text, &argument, 0, VT_BSTR);
        return Failed(result) ? DISP_E_TYPEMISMATCH : S_OK;
    }
    BSTR Get() { return text.bstrVal; }
    void Store() { }
};

template <> struct Arg<VARIANT*> {
    static constexpr bool kOut = false;
    static constexpr bool kRetval = false;
    VARIANT* value = nullptr;
    HRESULT Load(VARIANT& argument)
    {
        value = Target(argument);
        return S_OK;
    }
    VARIANT* Get() { return value; }
    void Store() { }
};

template <ComInterface T> struct Arg<T*> {
    static constexpr bool kOut = false;
    static constexpr bool kRetval = false;
    T* object = nullptr;
    Arg() = default;
    Arg(const Arg&) = delete;
    ~Arg()
    {
        if (object)
            object->Release();
    }
    HRESULT Load(VARIANT& argument)
    {
        VARIANT value;
        VariantInit(&value);
        if (Failed(VariantCopyInd(&value, &argument)))
            return DISP_E_TYPEMISMATCH;
        HRESULT result = S_OK;
        if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) {
            void* asked = nullptr;
            if (value.punkVal && Failed(value.punkVal->QueryInterface(T::kIid, &asked)))
                result = DISP_E_TYPEMISMATCH;
            object = static_cast<T*>(asked);
        } else if (value.vt != VT_EMPTY && value.vt != VT_NULL) {
            result = DISP_E_TYPEMISMATCH;
        }
        (void)VariantClear(&value);
        return result;
    }
    T* Get() { return object; }
    void Store() { }
};

// A scalar or a string written by the method: the return value when it is the last parameter
// and the only one written, else a reference argument.
template <typename T, VARTYPE Vt> struct ScalarOut {
    static constexpr bool kOut = true;
    static constexpr bool kRetval = true;
    static constexpr VARTYPE kVt = Vt;
    T value {};
    VARIANT* target = nullptr;
    HRESULT Load(VARIANT& argument)
    {
        if (argument.vt == (VT_BYREF | Vt) && argument.byref) {
            target = &argument;
            return S_OK;
        }
        VARIANT* variant = Target(argument);
        if (variant == &argument)
            return DISP_E_TYPEMISMATCH;
        target = variant;
        return S_OK;
    }
    T* Get() { return &value; }
    T Take() { return std::exchange(value, T {}); }
    void Store()
    {
        if (target->vt == (VT_BYREF | Vt)) {
            T* slot = static_cast<T*>(target->byref);
            if constexpr (std::is_same_v<T, BSTR>)
                SysFreeString(*slot);
            *slot = Take();
        } else {
            StoreResult(target);
        }
    }
    void StoreResult(VARIANT* result)
    {
        if (!result)
            return;
        (void)VariantClear(result);
        result->vt = Vt;
        T taken = Take();
        std::memcpy(&result->llVal, &taken, sizeof(T));
    }
};

template <> struct Arg<int32_t*> : ScalarOut<int32_t, VT_I4> {
};
template <> struct Arg<float*> : ScalarOut<float, VT_R4> {
};
template <> struct Arg<double*> : ScalarOut<double, VT_R8> {
};
template <> struct Arg<VARIANT_BOOL*> : ScalarOut<VARIANT_BOOL, VT_BOOL> {
};
template <> struct Arg<BSTR*> : ScalarOut<BSTR, VT_BSTR> {
    Arg() = default;
    Arg(const Arg&) = delete;
    ~Arg() { SysFreeString(value); }
};

template <ComInterface T> struct Arg<T**> {
    static constexpr bool kOut = true;
    static constexpr bool kRetval = true;
    static constexpr VARTYPE kVt = std::is_base_of_v<IDispatch, T> ? VT_DISPATCH : VT_UNKNOWN;
    T* value = nullptr;
    VARIANT* target = nullptr;
    Arg() = default;
    Arg(const Arg&) = delete;
    ~Arg()
    {
        if (value)
            value->Release();
    }
    HRESULT Load(VARIANT& argument)
    {
        if (argument.vt == (VT_BYREF | kVt) && argument.byref) {
            target = &argument;
            return S_OK;
        }
        VARIANT* variant = Target(argument);
        if (variant == &argument)
            return DISP_E_TYPEMISMATCH;
        target = variant;
        return S_OK;
    }
    T** Get() { return &value; }
    void Store()
    {
        if (target->vt == (VT_BYREF | kVt)) {
            auto** slot = static_cast<IUnknown**>(target->byref);
            if (*slot)
                (*slot)->Release();
            *slot = Upcast(std::exchange(value, nullptr));
        } else {
            StoreResult(target);
        }
    }
    void StoreResult(VARIANT* result)
    {
        if (!result)
            return;
        (void)VariantClear(result);
        result->vt = kVt;
        if constexpr (kVt == VT_DISPATCH)
            result->pdispVal = std::exchange(value, nullptr);
        else
            result->punkVal = std::exchange(value, nullptr);
    }
    static IUnknown* Upcast(T* object)
    {
        if constexpr (kVt == VT_DISPATCH)
            return static_cast<IDispatch*>(object);
        else
            return object;
    }
};

template <typename E> constexpr VARTYPE ElementVt()
{
    if constexpr (std::is_same_v<E, float>)
        return VT_R4;
    else if constexpr (std::is_same_v<E, double>)
        return VT_R8;
    else if constexpr (std::is_same_v<E, int32_t>)
        return VT_I4;
    else if constexpr (std::is_same_v<E, uint8_t>)
        return VT_UI1;
    else if constexpr (std::is_same_v<E, BSTR>)
        return VT_BSTR;
    else if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<E>>)
        return VT_DISPATCH;
    else
        return VT_EMPTY;
}

inline SAFEARRAY* ArrayOf(VARIANT& argument, VARTYPE elementVt, bool& found)
{
    VARIANT* variant = Target(argument);
    found = true;
    if (variant->vt == (VT_ARRAY | elementVt))
        return variant->parray;
    if (variant->vt == (VT_BYREF | VT_ARRAY | elementVt) && variant->byref)
        return *static_cast<SAFEARRAY**>(variant->byref);
    found = variant->vt == VT_EMPTY || variant->vt == VT_NULL;
    return nullptr;
}

// An array the method reads: a span over the caller's elements (interfaces asked for by IID).
template <typename E> struct Arg<std::span<const E>> {
    static constexpr bool kOut = false;
    static constexpr bool kRetval = false;
    static constexpr VARTYPE kVt = ElementVt<std::remove_const_t<E>>();
    std::span<const E> elements;
    std::vector<std::remove_const_t<E>> asked;
    Arg() = default;
    Arg(const Arg&) = delete;
    ~Arg()
    {
        if constexpr (kVt == VT_DISPATCH)
            for (auto* object : asked)
                if (object)
                    object->Release();
    }
    HRESULT Load(VARIANT& argument)
    {
        bool found;
        SAFEARRAY* array = ArrayOf(argument, kVt, found);
        if (!found)
            return DISP_E_TYPEMISMATCH;
        if (!array)
            return S_OK;
        if constexpr (kVt == VT_DISPATCH) {
            using T = std::remove_pointer_t<std::remove_const_t<E>>;
            auto** objects = static_cast<IDispatch**>(array->data);
            asked.assign(array->count, nullptr);
            for (uint32_t i = 0; i < array->count; ++i) {
                void* object = nullptr;
                if (objects[i] && Failed(objects[i]->QueryInterface(T::kIid, &object)))
                    return DISP_E_TYPEMISMATCH;
                asked[i] = static_cast<T*>(object);
            }
            elements = std::span<const E>(asked.data(), asked.size());
        } else {
            elements = std::span<const E>(static_cast<const E*>(array->data), array->count);
        }
        return S_OK;
    }
    std::span<const E> Get() { return elements; }
    void Store() { }
};

// An array the method fills: the caller's array, at most its count of elements.
template <typename E> struct Arg<std::span<E>> {
    static constexpr bool kOut = true;
    static constexpr bool kRetval = false;
    static constexpr VARTYPE kVt = ElementVt<E>();
    SAFEARRAY* array = nullptr;
    std::vector<E> made;
    Arg() = default;
    Arg(const Arg&) = delete;
    ~Arg()
    {
        if constexpr (kVt == VT_DISPATCH)
            for (auto* object : made)
                if (object)
                    object->Release();
    }
    HRESULT Load(VARIANT& argument)
    {
        bool found;
        array = ArrayOf(argument, kVt, found);
        if (!found)
            return DISP_E_TYPEMISMATCH;
        if (array && kVt == VT_BSTR) {
            auto* texts = static_cast<BSTR*>(array->data);
            for (uint32_t i = 0; i < array->count; ++i)
                SysFreeString(std::exchange(texts[i], nullptr));
        }
        if (array && kVt == VT_DISPATCH)
            made.assign(array->count, E {});
        return S_OK;
    }
    std::span<E> Get()
    {
        if (!array)
            return {};
        if constexpr (kVt == VT_DISPATCH)
            return std::span<E>(made.data(), made.size());
        else
            return std::span<E>(static_cast<E*>(array->data), array->count);
    }
    void Store()
    {
        if constexpr (kVt == VT_DISPATCH) {
            if (!array)
                return;
            auto** objects = static_cast<IDispatch**>(array->data);
            for (uint32_t i = 0; i < array->count; ++i) {
                if (objects[i])
                    objects[i]->Release();
                objects[i] = std::exchange(made[i], nullptr);
            }
        }
    }
};

// How the type information lists a parameter of type T.
template <typename T> constexpr ELEMDESC DescribeParam()
{
    using V = std::remove_pointer_t<T>;
    if constexpr (std::is_same_v<T, VARIANT*>)
        return { VT_BYREF | VT_VARIANT, PARAMFLAG_FIN };
    else if constexpr (ComInterface<V>)
        return { std::is_base_of_v<IDispatch, V> ? VT_DISPATCH : VT_UNKNOWN, PARAMFLAG_FIN,
            &V::kIid };
    else if constexpr (std::is_pointer_v<T> && ComInterface<std::remove_pointer_t<V>>)
        return { static_cast<VARTYPE>(VT_BYREF | Arg<T>::kVt), PARAMFLAG_FOUT,
            &std::remove_pointer_t<V>::kIid };
    else if constexpr (requires { typename T::element_type; }) {
        using E = std::remove_const_t<typename T::element_type>;
        using I = std::remove_pointer_t<E>;
        const IID* iid = nullptr;
        if constexpr (ComInterface<I>)
            iid = &I::kIid;
        return { static_cast<VARTYPE>(VT_ARRAY | ElementVt<E>()),
            static_cast<uint16_t>(Arg<T>::kOut ? PARAMFLAG_FIN | PARAMFLAG_FOUT : PARAMFLAG_FIN),
            iid };
    } else if constexpr (Arg<T>::kOut)
        return { static_cast<VARTYPE>(VT_BYREF | Arg<T>::kVt), PARAMFLAG_FOUT };
    else
        return { Arg<T>::kVt, PARAMFLAG_FIN };
}

// Whether the last parameter can be the return value; clang takes the list only as a pack.
template <typename... Params> constexpr bool LastCanReturn()
{
    if constexpr (sizeof...(Params) == 0) {
        return false;
    } else {
        const bool flags[] = { Arg<Params>::kRetval... };
        return flags[sizeof...(Params) - 1];
    }
}

template <auto Method> struct MethodThunk;

template <typename Interface, typename... Params, HRESULT (Interface::*Method)(Params...)>
struct MethodThunk<Method> {
    static constexpr size_t kCount = sizeof...(Params);
    static constexpr size_t kOutCount = (size_t { 0 } + ... + size_t { Arg<Params>::kOut });
    static constexpr bool kHasRetval = LastCanReturn<Params...>() && kOutCount == 1;
    static constexpr size_t kVisible = kCount - (kHasRetval ? 1 : 0);
    static constexpr std::array<ELEMDESC, kCount> kParams = [] {
        std::array<ELEMDESC, kCount> params { DescribeParam<Params>()... };
        if constexpr (kHasRetval)
            params[kCount - 1].paramFlags |= PARAMFLAG_FRETVAL;
        return params;
    }();

    static HRESULT Call(
        IDispatch* instance, const DISPPARAMS& params, VARIANT* result, uint32_t* argumentError)
    {
        if (params.cArgs != kVisible)
            return DISP_E_BADPARAMCOUNT;
        std::tuple<Arg<Params>...> args;
        return Run(
            instance, params, result, argumentError, args, std::make_index_sequence<kCount>());
    }

private:
    template <size_t... I>
    static HRESULT Run(IDispatch* instance, const DISPPARAMS& params,
        [[maybe_unused]] VARIANT* result, uint32_t* argumentError, std::tuple<Arg<Params>...>& args,
        std::index_sequence<I...>)
    {
        HRESULT loaded = S_OK;
        // Arguments arrive last first.
        [[maybe_unused]] auto load = [&](auto& arg, size_t index) {
            if (Failed(loaded) || index >= kVisible)
                return;
            loaded = arg.Load(params.rgvarg[params.cArgs - 1 - index]);
            if (Failed(loaded) && argumentError)
                *argumentError = static_cast<uint32_t>(params.cArgs - 1 - index);
        };
        (load(std::get<I>(args), I), ...);
        if (Failed(loaded))
            return loaded;
        auto* object = static_cast<Interface*>(instance);
        const HRESULT called = (object->*Method)(std::get<I>(args).Get()...);
        if (Failed(called))
            return called;
        (StoreOne<I>(std::get<I>(args), result), ...);
        return called;
    }

    template <size_t Index, typename A> static void StoreOne(A& arg, VARIANT* result)
    {
        if constexpr (Index < kVisible)
            arg.Store();
        else
            arg.StoreResult(result);
    }
};

} // namespace dispatch

// The late-bound half of Interface from its table: names, calls and type information. Base is
// the object's counted base, ComObject<Interface, ...>.
template <typename Base, typename Interface> class DispatchFromTable : public Base {
public:
    [[nodiscard]] HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        if (!count)
            return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }
    [[nodiscard]] HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** out) override
    {
        return DispatchGetTypeInfo(Interface::Table(), index, out);
    }
    [[nodiscard]] HRESULT GetIDsOfNames(
        const IID& iid, char16_t** names, uint32_t count, LCID, DISPID* ids) override
    {
        return DispatchGetIDsOfNames(Interface::Table(), iid, names, count, ids);
    }
    [[nodiscard]] HRESULT Invoke(DISPID id, const IID& iid, LCID, uint16_t flags,
        DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, uint32_t* argumentError) override
    {
        return DispatchInvoke(Interface::Table(), static_cast<Interface*>(this), id, iid, flags,
            params, result, exception, argumentError);
    }

protected:
    using Base::Base;
    ~DispatchFromTable() = default;
};

} // namespace orbisk
