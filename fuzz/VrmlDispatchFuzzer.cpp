// Calls the field objects of the authoring interface through late binding, as a hostile host
// would: any dispatch id, any flags, any number of arguments of any variant type, by value or by
// reference, arrays of any element type and length. Afterwards every object the calls made must
// be gone again.

#include "bridge/FieldProxy.h"
#include "core/FieldValue.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlClassTable.h"
#include "platform/com/ComModule.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

using namespace orbisk;

namespace {

// The engine's value class for each of the interface's type codes.
constexpr int32_t kEngineType[] = { kNoFieldType, kSFBool, kSFImage, kSFTime, kSFColor, kMFColor,
    kSFFloat, kMFFloat, kSFInt32, kMFInt32, kSFNode, kMFNode, kSFRotation, kMFRotation, kSFString,
    kMFString, kSFVec2f, kMFVec2f, kSFVec3f, kMFVec3f, kMFTime };

// Something that is an object but no field.
class Stranger final : public IUnknown {
public:
    // Answers IUnknown alone, so code that asks this object for a field or dispatch interface gets
    // a refusal and a null pointer.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    // The object is a global, so the counts are fixed and a Release never destroys it.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};
Stranger g_stranger;

// A host's eventOut observer, for Advise and Unadvise.
class Observer final : public IVrmlEventOutObserver {
public:
    // One pointer serves all three interfaces because they form a single line of inheritance. Any
    // other id gets null and E_NOINTERFACE.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = iid == IID_IUnknown || iid == IID_IDispatch || iid == IVrmlEventOutObserver::kIid
            ? this
            : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, char16_t**, uint32_t, LCID, DISPID*) override
    {
        return E_NOTIMPL;
    }
    HRESULT Invoke(
        DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return E_NOTIMPL;
    }
    // Accepts every event without keeping the field or the value, so a notification leaves nothing
    // to release here.
    HRESULT Callback(IVrmlConstField*, double, VARIANT*) override { return S_OK; }
};
Observer g_observer;

// The last two entries are not payload types that MakeValue fills: it turns them, like VT_VARIANT,
// into VT_EMPTY. MakeArray passes them on as element types and allows for a null array in return.
constexpr VARTYPE kScalarTypes[] = { VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_BSTR,
    VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8,
    VT_UI8, VT_INT, VT_UINT, 0x7F, 0xFFF };

// Storage that references point at, kept until the call is over and then cleaned up.
struct Referenced {
    // Deques, because arguments hold addresses of these elements, and adding at the end of a deque
    // leaves earlier elements where they are. A vector would move them as it grew and leave the
    // arguments dangling.
    std::deque<VARIANT> values;
    std::deque<uint64_t> scalars;
    std::deque<SAFEARRAY*> arrays;
};

class Caller {
public:
    Caller(FuzzedDataProvider& input, IDispatch* object)
        : m_input(input)
        , m_object(object)
    {
    }

    // The caller owns what comes back: a string or an object reference must be cleared, or handed
    // to something that will free it.
    VARIANT MakeValue(VARTYPE vt)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        switch (vt) {
        case VT_BSTR: {
            const std::string bytes = m_input.ConsumeRandomLengthString(64);
            // The length is counted in 16-bit units, so an odd last byte is dropped: five bytes
            // give a string of two units.
            v.bstrVal = SysAllocStringLen(reinterpret_cast<const char16_t*>(bytes.data()),
                static_cast<uint32_t>(bytes.size() / 2));
            break;
        }
        case VT_DISPATCH:
            switch (m_input.ConsumeIntegralInRange(0, 2)) {
            case 0:
                v.pdispVal = m_object;
                break;
            case 1:
                v.pdispVal = &g_observer;
                break;
            default:
                v.pdispVal = nullptr;
                break;
            }
            // VariantClear releases a non-null object pointer, so the value needs a reference of
            // its own. Without it, passing the field object itself would release it too often.
            if (v.pdispVal)
                v.pdispVal->AddRef();
            break;
        case VT_UNKNOWN:
            v.punkVal = m_input.ConsumeBool() ? &g_stranger : static_cast<IUnknown*>(m_object);
            v.punkVal->AddRef();
            break;
        case VT_VARIANT:
        case 0x7F:
        case 0xFFF:
            // Not a value type of its own: it stays as it is, with no payload to free.
            v.llVal = 0;
            v.vt = VT_EMPTY;
            break;
        default:
            // All eight payload bytes are random and the type reads as many as it needs, so a
            // VT_BOOL can hold something other than 0 or -1.
            v.llVal = m_input.ConsumeIntegral<int64_t>();
            break;
        }
        return v;
    }

    // Makes an array of zero to eight elements, or returns null when the element type cannot be
    // created; callers must handle the null.
    SAFEARRAY* MakeArray()
    {
        const VARTYPE element = m_input.PickValueInArray(kScalarTypes);
        const uint32_t count = m_input.ConsumeIntegralInRange<uint32_t>(0, 8);
        SAFEARRAY* array = SafeArrayCreateVector(element, count);
        if (!array)
            return nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            switch (element) {
            case VT_BSTR:
                // The string moves into the array, which frees it when destroyed. The temporary
                // value is therefore not cleared.
                static_cast<BSTR*>(array->data)[i] = MakeValue(VT_BSTR).bstrVal;
                break;
            case VT_DISPATCH:
            case VT_UNKNOWN:
                // The reference taken in MakeValue passes to the array in the same way; a null
                // object pointer is possible for VT_DISPATCH.
                static_cast<IUnknown**>(array->data)[i] = element == VT_DISPATCH
                    ? MakeValue(VT_DISPATCH).pdispVal
                    : MakeValue(VT_UNKNOWN).punkVal;
                break;
            case VT_VARIANT:
                static_cast<VARIANT*>(array->data)[i]
                    = MakeValue(m_input.PickValueInArray({ VT_I4, VT_R8, VT_BSTR }));
                break;
            default: {
                const uint64_t bits = m_input.ConsumeIntegral<uint64_t>();
                // Only the element's own size is copied, at its own offset: a VT_I2 with i = 3
                // writes two bytes at offset 6.
                std::memcpy(static_cast<uint8_t*>(array->data) + i * SafeArrayElementSize(element),
                    &bits, SafeArrayElementSize(element));
                break;
            }
            }
        }
        return array;
    }

    // Picks one of five shapes: an array by value, a reference to an array, to a variant or to a
    // scalar, or a plain value. By-value payloads belong to the argument. Clearing a by-reference
    // argument does not free its target, so those targets live in referenced and are freed by
    // Clean.
    VARIANT MakeArgument(Referenced& referenced)
    {
        switch (m_input.ConsumeIntegralInRange(0, 4)) {
        case 0: {
            VARIANT v;
            v.vt = VT_ARRAY | VT_EMPTY;
            v.parray = MakeArray();
            // The type is set from the array that was really made, for example VT_ARRAY | VT_R8. A
            // null array becomes an empty variant instead.
            if (!v.parray)
                VariantInit(&v);
            else
                v.vt = VT_ARRAY | v.parray->vt;
            return v;
        }
        case 1: {
            // A reference to an array the callee may fill.
            SAFEARRAY*& array = referenced.arrays.emplace_back(MakeArray());
            VARIANT v;
            // If no array was made, the argument still claims a VT_R4 array and its slot holds
            // null, so the callee also meets an empty slot.
            v.vt = VT_BYREF | VT_ARRAY | (array ? array->vt : VT_R4);
            // This is the address of the slot in the deque, not of a local, so an array the callee
            // puts there is the one Clean destroys.
            v.byref = &array;
            return v;
        }
        case 2: {
            VARIANT& target
                = referenced.values.emplace_back(MakeValue(m_input.PickValueInArray(kScalarTypes)));
            VARIANT v;
            v.vt = VT_BYREF | VT_VARIANT;
            v.pvarVal = &target;
            return v;
        }
        case 3: {
            // A reference to a scalar, a string or an object slot.
            const VARTYPE vt = m_input.PickValueInArray(
                { VT_I2, VT_I4, VT_R4, VT_R8, VT_BOOL, VT_BSTR, VT_DISPATCH, VT_UI1, VT_I8 });
            VARIANT value = MakeValue(vt);
            // The whole eight-byte payload moves into the slot, including a string or object
            // pointer, so value itself must not be cleared.
            uint64_t& slot = referenced.scalars.emplace_back(value.ullVal);
            // Remember what the slot holds so that it can be freed afterwards.
            VARIANT& owner = referenced.values.emplace_back();
            VariantInit(&owner);
            // VT_BYREF marks this entry as a slot's owner. MakeValue never sets that bit, so Clean
            // can tell owners from the plain variants of case 2.
            owner.vt = VT_BYREF | vt;
            owner.byref = &slot;
            VARIANT v;
            v.vt = VT_BYREF | vt;
            // A reference to nowhere must be refused, never written through.
            v.byref = m_input.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : &slot;
            return v;
        }
        default:
            return MakeValue(m_input.PickValueInArray(kScalarTypes));
        }
    }

    // Builds one call, makes it, checks the reported argument index and frees everything, in that
    // order: the referenced storage must outlive Invoke.
    void CallOnce(const DispatchInterface& table)
    {
        DISPID id;
        if (m_input.ConsumeBool()) {
            std::vector<DISPID> ids;
            // Following base includes the inherited methods. The other branch takes any id at all,
            // so unknown ones are tried as well.
            for (const DispatchInterface* level = &table; level; level = level->base)
                for (const DispatchMethod& method : level->methods)
                    ids.push_back(method.id);
            id = ids.empty() ? 0 : ids[m_input.ConsumeIntegralInRange<size_t>(0, ids.size() - 1)];
        } else {
            id = m_input.ConsumeIntegral<DISPID>();
        }
        // Keeps the four Invoke kinds: method, property get, put and put by reference. Any mix can
        // occur, including none.
        const uint16_t flags = m_input.ConsumeIntegral<uint16_t>() & 0xF;
        Referenced referenced;
        std::vector<VARIANT> arguments(m_input.ConsumeIntegralInRange(0, 6));
        for (VARIANT& argument : arguments)
            argument = MakeArgument(referenced);
        DISPPARAMS params;
        params.rgvarg = arguments.data();
        params.cArgs = static_cast<uint32_t>(arguments.size());
        VARIANT result;
        uint32_t argumentError = 0;
        (void)m_object->Invoke(id, IID_NULL, 0, flags, &params, &result, nullptr, &argumentError);
        // A reported index must name an argument that was passed: with three arguments, 2 is
        // accepted and 3 traps. Zero is allowed even without arguments, since it is also the
        // starting value.
        if (argumentError >= arguments.size() && argumentError != 0)
            __builtin_trap();
        (void)VariantClear(&result);
        for (VARIANT& argument : arguments)
            (void)VariantClear(&argument);
        Clean(referenced);
    }

    static void Clean(Referenced& referenced)
    {
        for (VARIANT& value : referenced.values) {
            if (value.vt & VT_BYREF) {
                // A slot's owner: free what the slot holds now.
                VARIANT held;
                // Rebuilds a by-value variant from the slot, for example VT_BSTR from VT_BYREF |
                // VT_BSTR. It reads the slot after the call, so a string or object the callee
                // stored there is what gets freed.
                held.vt = value.vt & ~VT_BYREF;
                held.ullVal = *static_cast<uint64_t*>(value.byref);
                (void)VariantClear(&held);
            } else {
                (void)VariantClear(&value);
            }
        }
        for (SAFEARRAY* array : referenced.arrays)
            SafeArrayDestroy(array);
    }

private:
    FuzzedDataProvider& m_input;
    IDispatch* m_object;
};

// The table of the most derived interface of the class table that the object answers.
const DispatchInterface& PrimaryTable(IUnknown* object)
{
    // An object may answer base interfaces as well as its own, so each match is measured by the
    // length of its base chain and the longest wins. On a tie the earlier table entry stays.
    const DispatchInterface* primary = nullptr;
    int primaryDepth = -1;
    for (const VrmlClassEntry& entry : GetVrmlClassTable()) {
        const DispatchInterface* table = FindVrmlInterface(entry.primaryIid);
        void* face = nullptr;
        if (!table || Failed(object->QueryInterface(entry.primaryIid, &face)))
            continue;
        // Only the answer matters, so the reference from the query is given back at once; the
        // caller's own reference keeps the object alive.
        static_cast<IUnknown*>(face)->Release();
        int depth = 0;
        for (const DispatchInterface* level = table; level; level = level->base)
            ++depth;
        if (depth > primaryDepth) {
            primary = table;
            primaryDepth = depth;
        }
    }
    // An object that answers none of the listed interfaces has no table to call through, which
    // counts as a failure.
    if (!primary)
        __builtin_trap();
    return *primary;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    CreateFieldObjectFactory();
    {
        // The range runs one past the last type code. Code 21 has no entry in kEngineType, and the
        // check on code below keeps it, and code 0, away from that table.
        const int32_t code = input.ConsumeIntegralInRange(0, 21);
        const bool readOnly = input.ConsumeBool();
        // A proxy owning a value of the type, or one bound to nothing (nothing to read).
        const RefPtr<FieldProxy> proxy = code >= 1 && code <= 20 && input.ConsumeBool()
            ? CreateFieldProxyForValue(CreateDefaultFieldValue(kEngineType[code]))
            : CreateFieldProxy(code);
        const FieldObjectFactory& factory = *GetFieldObjectFactory();
        const RefPtr<IVrmlField> field
            = readOnly ? factory.CreateConstField(proxy.Get()) : factory.CreateField(proxy.Get());
        // The factory may return null, and then there is nothing to call, but the cleanup and the
        // count below still run.
        if (field) {
            void* dispatch = nullptr;
            if (Failed(field->QueryInterface(IID_IDispatch, &dispatch)))
                __builtin_trap();
            auto* object = static_cast<IDispatch*>(dispatch);
            Caller caller(input, object);
            // The loop ends because each round takes at least one byte, for the ConsumeBool below.
            while (input.remaining_bytes() > 0) {
                if (input.ConsumeBool()) {
                    std::u16string name;
                    for (size_t n = input.ConsumeIntegralInRange<size_t>(0, 12); n > 0; --n)
                        name += static_cast<char16_t>(input.ConsumeIntegral<uint16_t>());
                    // No length goes with the name, so it relies on the terminating zero that
                    // data() provides. A random zero unit simply ends it early.
                    char16_t* names[] = { name.data() };
                    DISPID id;
                    (void)object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
                }
                caller.CallOnce(PrimaryTable(object));
            }
            // Gives back the reference from the QueryInterface above. The proxy and field pointers
            // let go at the end of the enclosing block, before the factory is destroyed.
            object->Release();
        }
    }
    // The observers a call advised hold their objects until the factory goes.
    DestroyFieldObjectFactory();
    // The count is only meaningful here, after the block and the factory have dropped their
    // references. Anything left is an object that some call failed to release.
    if (ComModule::LiveObjects() != 0)
        __builtin_trap();
    return 0;
}
