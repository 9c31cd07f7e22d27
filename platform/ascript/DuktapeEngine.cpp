/*
 * Runs script text on a Duktape heap and joins it to dispatch objects in both directions. Host
 * objects become proxies whose traps end in IDispatch::Invoke; the script's globals go out as a
 * GlobalDispatch that calls back in under protection. ParseScriptText compiles and stores text,
 * and connecting binds the named items and then runs that text in order, so the site has to be set
 * before. A Call around script work starts the budget that both the interpreter's timeout hook and
 * the heap allocator check. Close empties the shared EngineState, by which objects still held
 * outside learn that the engine is gone.
 */
#include "duktape.h"
#include "platform/ascript/ActiveScript.h"
#include "platform/com/ComObject.h"
#include "platform/sys/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace orbisk {

namespace {

using Clock = std::chrono::steady_clock;

// A growth of the heap at least this large is looked at against the call's time.
constexpr std::size_t kTimedGrowthBytes = std::size_t { 64 } << 10;

// Hidden keys (a 0xFF first byte) are out of the script's reach and never meet a Proxy's traps.
constexpr const char* kDispatchKey = "\xFF"
                                     "dispatch";
// The DISPID that a member function invokes on the object under kDispatchKey.
constexpr const char* kMemberKey = "\xFF"
                                   "member";
// Where the heap stash keeps the one table of traps that all proxies of the heap share.
constexpr const char* kHandlerKey = "\xFF"
                                    "dispatchHandler";
// Globals the engine has that a script of a world has no business with.
constexpr const char* kRemovedGlobals[] = { "Duktape", "CBOR", "Proxy", "Reflect" };

} // namespace

class DuktapeEngine;

namespace {

// The part of an engine that the objects it hands out keep alive: they may outlive a closed
// engine, and then find no context.
struct EngineState {
    // Null when the heap could not be made and from the start of Close on; users of the state test
    // it before each entry.
    duk_context* context = nullptr;
    DuktapeEngine* engine = nullptr;
};

// Stands in front of every heap block. The max_align_t member makes the header's size a multiple
// of the strictest alignment, so the block right behind it is aligned for any type.
struct HeapHeader {
    std::size_t size;
    std::max_align_t align;
};

} // namespace

class DuktapeEngine final : public IActiveScript {
public:
    explicit DuktapeEngine(const ActiveScriptLimits& limits);
    ~DuktapeEngine() override;

    HRESULT SetScriptSite(IActiveScriptSite* site) override;
    // The heap is made in the constructor, which cannot return a result, so its failure shows
    // here.
    HRESULT InitNew() override { return m_state->context ? S_OK : E_OUTOFMEMORY; }
    HRESULT ParseScriptText(std::u16string_view code) override;
    HRESULT AddNamedItem(std::string_view name, uint32_t flags) override;
    HRESULT SetScriptState(ScriptState state) override;
    HRESULT GetScriptDispatch(IDispatch** out) override;
    HRESULT CoerceValue(const VARIANT& source, VARTYPE wanted, VARIANT* dest) override;
    HRESULT Close() override;

    // The engine's side of a call into script code: the outermost one starts the budget.
    class Call {
    public:
        explicit Call(DuktapeEngine& engine)
            : m_engine(engine)
        {
            // Only the step from depth 0 to 1 sets the limits. A script that calls a host object
            // which calls the script again stays on the first budget and gains no new time by
            // nesting.
            if (m_engine.m_depth++ == 0) {
                m_engine.m_callEnd = ThreadTime() + m_engine.m_limits.callSeconds;
                m_engine.m_deadline = Clock::now()
                    + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(m_engine.m_limits.callSeconds));
                m_engine.m_steps = 0;
            }
        }
        ~Call() { --m_engine.m_depth; }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        DuktapeEngine& m_engine;
    };

    bool IsPastBudget()
    {
        // Each look counts as one step, and with callSteps at 3 the fourth look ends the call.
        // Time is tested only inside a Call, as outside one the deadlines are those of a call
        // already over. Once past, the answer stays true until the next outermost Call, so a
        // script that catches the error is stopped again.
        ++m_steps;
        if (m_limits.callSteps > 0 && m_steps > m_limits.callSteps)
            return true;
        return m_depth > 0 && IsPastTime();
    }

    // Reports the error on top of the stack to the site (and pops it).
    void ReportError(duk_context* context);

    // The heap's allocator: every block carries its size so that the heap stays under its limit
    // and the shared bound.
    static void* Allocate(void* data, duk_size_t size);
    static void* Reallocate(void* data, void* block, duk_size_t size);
    static void Free(void* data, void* block);
    static void Fatal(void* data, const char* message);

    std::shared_ptr<EngineState> GetState() const { return m_state; }

private:
    void BindNamedItems(duk_context* context);
    bool RunPending(duk_context* context);
    // Charges a growth of the heap to its bounds; false (nothing charged) when it passes one.
    bool TakeHeap(std::size_t bytes);
    void GiveHeap(std::size_t bytes);

    ActiveScriptLimits m_limits;
    std::shared_ptr<EngineState> m_state = std::make_shared<EngineState>();
    IActiveScriptSite* m_site = nullptr;
    ScriptState m_scriptState = ScriptState::Uninitialized;
    struct Item {
        std::string name;
        uint32_t flags;
        // Set as soon as the site is asked for the item, even if that fails, so that no item is
        // asked for twice.
        bool bound = false;
    };
    std::vector<Item> m_items;
    // Compiled text waiting for the engine to be connected, in order.
    int32_t m_pendingCount = 0;
    // The sizes Duktape asked for, without the headers in front of the blocks.
    std::size_t m_heapUsed = 0;
    int32_t m_depth = 0;
    int64_t m_steps = 0;
    // The call's time is the thread's processor time in user mode, so that a loaded machine,
    // which slows the call's work, never ends a call that a quiet one lets finish, nor a kernel
    // slow to hand out memory a call that fills its heap. Page faults are not taken off, as the
    // built-in engine's calls have them: no count of steps bounds a call's memory work here. The
    // wall clock, which is cheap to read, is looked at first: the processor time is never ahead
    // of it.
    bool IsPastTime()
    {
        if (Clock::now() <= m_deadline)
            return false;
        // With a limit of 1 second, a thread that used 0.4 of it by the wall-clock deadline has
        // 0.6 left. It cannot use that up in less than 0.6 seconds of wall time, so the next
        // costly reading can wait that long.
        const double left = m_callEnd - ThreadTime();
        if (left <= 0)
            return true;
        m_deadline = Clock::now()
            + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(left));
        return false;
    }
    static double ThreadTime() { return ThreadUserSeconds(); }

    // When the outermost call's processor time ends, and a wall-clock time not after it.
    double m_callEnd = 0;
    Clock::time_point m_deadline;
};

} // namespace orbisk

// Called by the interpreter every few hundred thousand instructions.
extern "C" int orbisk_duk_exec_timeout(void* data)
{
    // The pointer is the heap's user data, the engine given to duk_create_heap. A result other
    // than zero makes Duktape throw a RangeError in the running script.
    return data && static_cast<orbisk::DuktapeEngine*>(data)->IsPastBudget() ? 1 : 0;
}

namespace orbisk {

namespace {

// Text.

void AppendCesu8(std::string& out, uint32_t unit)
{
    // A unit is at most 0xFFFF, so three bytes suffice, and each half of a surrogate pair is
    // written by itself: D83D DE00 becomes ED A0 BD ED B8 80, where UTF-8 would have one sequence
    // of four bytes.
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

} // namespace

std::string Utf16ToScriptText(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t unit : text)
        AppendCesu8(out, unit);
    return out;
}

std::u16string ScriptTextToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // The lead byte tells how many bytes follow, and the mask on the next line keeps its
        // payload: five bits for one, four for two, three for three. E2 82 AC has two more bytes
        // and gives 0x20AC.
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        // 0x80 to 0xBF only continue a sequence; the -1 makes one of them at the start count as
        // bad.
        if (lead >= 0x80 && lead < 0xC0)
            extra = -1;
        bool good = extra >= 0 && i + extra < text.size();
        for (int k = 1; good && k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            good = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // A broken or cut-off sequence costs one replacement character and one byte, so that
        // reading picks up again at the next valid lead byte.
        if (!good) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        if (code > 0x10FFFF) {
            out += u'\uFFFD';
        } else if (code > 0xFFFF) {
            // Four-byte UTF-8 is split into a pair: 0x1F600 less 0x10000 is 0xF600, which gives
            // D83D and DE00. Halves that came as three bytes each take the branch below unchanged,
            // so CESU-8 pairs come back whole too.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

namespace {

// Values.

void PushDispatch(duk_context* context, IDispatch* object);

void PushVariant(duk_context* context, const VARIANT& value)
{
    const VARIANT* v = &VariantTarget(value);
    switch (v->vt) {
    case VT_NULL:
        duk_push_null(context);
        return;
    case VT_BOOL:
        duk_push_boolean(context, v->boolVal != 0);
        return;
    case VT_I1:
        duk_push_int(context, v->cVal);
        return;
    case VT_UI1:
        duk_push_uint(context, v->bVal);
        return;
    case VT_I2:
        duk_push_int(context, v->iVal);
        return;
    case VT_UI2:
        duk_push_uint(context, v->uiVal);
        return;
    case VT_I4:
    case VT_INT:
        duk_push_int(context, v->lVal);
        return;
    case VT_UI4:
    case VT_UINT:
        duk_push_uint(context, v->ulVal);
        return;
    case VT_I8:
        // A script number is a double, so 64-bit integers beyond 2 to the 53rd may lose their
        // lowest digits.
        duk_push_number(context, static_cast<double>(v->llVal));
        return;
    case VT_UI8:
        duk_push_number(context, static_cast<double>(v->ullVal));
        return;
    case VT_R4:
        duk_push_number(context, v->fltVal);
        return;
    case VT_R8:
        duk_push_number(context, v->dblVal);
        return;
    case VT_BSTR: {
        // The length comes from the BSTR itself, so text with null characters inside is kept
        // whole; a null BSTR is empty text.
        const std::string text = Utf16ToScriptText(
            std::u16string_view(v->bstrVal ? v->bstrVal : u"", SysStringLen(v->bstrVal)));
        duk_push_lstring(context, text.data(), text.size());
        return;
    }
    case VT_DISPATCH:
        if (v->pdispVal) {
            PushDispatch(context, v->pdispVal);
            return;
        }
        duk_push_null(context);
        return;
    case VT_UNKNOWN:
        if (v->punkVal) {
            void* object = nullptr;
            if (Succeeded(v->punkVal->QueryInterface(IID_IDispatch, &object)) && object) {
                PushDispatch(context, static_cast<IDispatch*>(object));
                // Gives back the reference from QueryInterface; the wrapper made by PushDispatch
                // holds its own.
                static_cast<IDispatch*>(object)->Release();
                return;
            }
        }
        duk_push_null(context);
        return;
    default:
        // VT_EMPTY ends here, and so does any type without a case above.
        duk_push_undefined(context);
        return;
    }
}

IDispatch* DispatchOf(duk_context* context, duk_idx_t index)
{
    if (!duk_is_object(context, index))
        return nullptr;
    // The hidden key passes a proxy's traps by and is found on its target function. The pointer
    // comes without a reference of its own, so it is good only while the wrapper lives. A
    // finalized wrapper has lost the key and gives null.
    if (!duk_get_prop_string(context, index, kDispatchKey)) {
        duk_pop(context);
        return nullptr;
    }
    auto* object = static_cast<IDispatch*>(duk_get_pointer(context, -1));
    duk_pop(context);
    return object;
}

// The value at index as a new string, as the script's String() gives it. May throw a script error
// (a toString that fails, or no memory for the string).
BSTR ReadText(duk_context* context, duk_idx_t index)
{
    // duk_to_lstring converts in place, so it works on a copy and the caller's value keeps its
    // type.
    duk_dup(context, index);
    duk_size_t length = 0;
    const char* text = duk_to_lstring(context, -1, &length);
    const std::u16string wide = ScriptTextToUtf16(std::string_view(text, length));
    duk_pop(context);
    BSTR bstr = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
    if (!bstr && !wide.empty())
        (void)duk_error(context, DUK_ERR_RANGE_ERROR, "string too long");
    return bstr;
}

// The value at index as a variant (filled; the caller clears it). A script object that is none
// of the host's goes as its text. May throw a script error (a toString that fails).
void ReadVariant(duk_context* context, duk_idx_t index, VARIANT* out)
{
    VariantInit(out);
    // ReadText pushes onto the stack, which would shift what a negative index means.
    index = duk_normalize_index(context, index);
    switch (duk_get_type(context, index)) {
    case DUK_TYPE_NULL:
        out->vt = VT_NULL;
        return;
    case DUK_TYPE_BOOLEAN:
        out->vt = VT_BOOL;
        out->boolVal = duk_get_boolean(context, index) ? VARIANT_TRUE : VARIANT_FALSE;
        return;
    case DUK_TYPE_NUMBER: {
        const double number = duk_get_number(context, index);
        // Whole numbers of 32 bits go as VT_I4 and all others as VT_R8: 3.0 becomes the integer 3,
        // while 2147483648, 0.5 and NaN stay doubles. Minus zero stays one as well, as an integer
        // would lose its sign.
        if (std::trunc(number) == number && number >= INT32_MIN && number <= INT32_MAX
            && !(number == 0 && std::signbit(number))) {
            out->vt = VT_I4;
            out->lVal = static_cast<int32_t>(number);
        } else {
            out->vt = VT_R8;
            out->dblVal = number;
        }
        return;
    }
    case DUK_TYPE_OBJECT:
        if (IDispatch* object = DispatchOf(context, index)) {
            // The variant owns a reference, which VariantClear gives back.
            object->AddRef();
            out->vt = VT_DISPATCH;
            out->pdispVal = object;
            return;
        }
        [[fallthrough]];
    case DUK_TYPE_STRING:
        out->bstrVal = ReadText(context, index);
        // Set after ReadText, which may throw: until then the variant is empty, and clearing it
        // frees nothing.
        out->vt = VT_BSTR;
        return;
    default:
        // Undefined leaves the variant as VT_EMPTY, which PushVariant turns back into undefined.
        return;
    }
}

class VariantArguments {
public:
    // Arguments from..to-1 of the stack, in script order; the dispatch array holds them last first.
    VariantArguments(duk_context* context, duk_idx_t from, duk_idx_t to)
    {
        const duk_idx_t count = std::max<duk_idx_t>(0, to - from);
        m_values.resize(static_cast<size_t>(count));
        // For f(1, 2, 3) the array holds 3, 2, 1, the order Invoke expects.
        for (duk_idx_t i = 0; i < count; ++i)
            ReadVariant(context, from + i, &m_values[static_cast<size_t>(count - 1 - i)]);
        m_params.rgvarg = m_values.empty() ? nullptr : m_values.data();
        m_params.cArgs = static_cast<uint32_t>(count);
    }
    ~VariantArguments()
    {
        for (VARIANT& value : m_values)
            (void)VariantClear(&value);
    }
    // Not copied, because m_params points into this object's own vector.
    VariantArguments(const VariantArguments&) = delete;
    VariantArguments& operator=(const VariantArguments&) = delete;
    DISPPARAMS* Params() { return &m_params; }

private:
    std::vector<VARIANT> m_values;
    DISPPARAMS m_params;
};

// Invokes a member and pushes the result; a failure is a script error.
duk_ret_t InvokeAndPush(duk_context* context, IDispatch* object, DISPID id, uint16_t flags,
    duk_idx_t from, duk_idx_t to, const char* what)
{
    if (!object)
        return duk_error(context, DUK_ERR_TYPE_ERROR, "object is gone");
    HRESULT result;
    VARIANT value;
    VariantInit(&value);
    {
        // The inner scope ends before the result is looked at, so the argument variants are
        // cleared before a script error can be raised below.
        VariantArguments arguments(context, from, to);
        DISPID named = -3; // DISPID_PROPERTYPUT
        // COM has a property's new value passed as a named argument with this id; without it a
        // dispatch object may refuse the write.
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            arguments.Params()->rgdispidNamedArgs = &named;
            arguments.Params()->cNamedArgs = 1;
        }
        // The member may run script that drops the last wrapper of the object, whose finalizer
        // releases it. This reference keeps the object alive until Invoke has returned.
        object->AddRef();
        result
            = object->Invoke(id, IID_NULL, 0, flags, arguments.Params(), &value, nullptr, nullptr);
        object->Release();
    }
    if (Failed(result)) {
        (void)VariantClear(&value);
        // A bound on what the script holds refused it: the error says so.
        if (result == E_OUTOFMEMORY)
            return duk_error(context, DUK_ERR_RANGE_ERROR, "%s: out of memory", what);
        return duk_error(context, DUK_ERR_TYPE_ERROR, "%s failed", what);
    }
    // The result is pushed before it is cleared, as the push makes the script's own copy or
    // reference.
    PushVariant(context, value);
    (void)VariantClear(&value);
    return 1;
}

IActiveScriptMembers::Kind MemberKind(IDispatch* object, DISPID id)
{
    void* members = nullptr;
    if (Failed(object->QueryInterface(IID_IActiveScriptMembers, &members)) || !members)
        return IActiveScriptMembers::Kind::Property;
    auto* table = static_cast<IActiveScriptMembers*>(members);
    const IActiveScriptMembers::Kind kind = table->GetMemberKind(id);
    table->Release();
    return kind;
}

bool LookUp(IDispatch* object, duk_context* context, duk_idx_t keyIndex, DISPID* id)
{
    // Array indexes come as numbers.
    if (!object || duk_is_symbol(context, keyIndex)
        || !(duk_is_string(context, keyIndex) || duk_is_number(context, keyIndex)))
        return false;
    // Converted on a copy, so the caller's key stays as it was; the number 0 is looked up as the
    // name "0". Whether the name exists is the object's own answer.
    duk_dup(context, keyIndex);
    duk_size_t length = 0;
    const char* key = duk_to_lstring(context, -1, &length);
    std::u16string wide = ScriptTextToUtf16(std::string_view(key, length));
    duk_pop(context);
    char16_t* names[] = { wide.data() };
    return Succeeded(object->GetIDsOfNames(IID_NULL, names, 1, 0, id));
}

// A member function of a host object: calls the member by DISPATCH_METHOD.
duk_ret_t CallMember(duk_context* context)
{
    // Counted before anything is pushed, so it is exactly the number of arguments the script gave.
    const duk_idx_t count = duk_get_top(context);
    duk_push_current_function(context);
    // Object and id come from the function, not from the script's this, so a member stored in a
    // variable and called alone still reaches its object.
    IDispatch* object = DispatchOf(context, -1);
    duk_get_prop_string(context, -1, kMemberKey);
    const auto id = static_cast<DISPID>(duk_get_int(context, -1));
    duk_pop_2(context);
    return InvokeAndPush(context, object, id, DISPATCH_METHOD, 0, count, "method call");
}

// Proxy traps of a host object; the target is a function holding the object.
duk_ret_t TrapGet(duk_context* context)
{
    IDispatch* object = DispatchOf(context, 0);
    DISPID id = DISPID_UNKNOWN;
    // Reading an unknown name gives undefined, as for any script object, while TrapSet makes
    // writing one an error.
    if (!LookUp(object, context, 1, &id)) {
        duk_push_undefined(context);
        return 1;
    }
    if (MemberKind(object, id) == IActiveScriptMembers::Kind::Method) {
        // A method read is not a call: the script gets a function that carries the object and id
        // for CallMember. Each read makes a new one, so two reads of the same method do not
        // compare equal.
        duk_push_c_function(context, &CallMember, DUK_VARARGS);
        duk_get_prop_string(context, 0, kDispatchKey);
        duk_put_prop_string(context, -2, kDispatchKey);
        duk_push_int(context, id);
        duk_put_prop_string(context, -2, kMemberKey);
        // The member function keeps the object's wrapper (and so the object) alive.
        duk_dup(context, 0);
        duk_put_prop_string(context, -2,
            "\xFF"
            "owner");
        return 1;
    }
    return InvokeAndPush(context, object, id, DISPATCH_PROPERTYGET, 0, 0, "property read");
}

duk_ret_t TrapSet(duk_context* context)
{
    IDispatch* object = DispatchOf(context, 0);
    DISPID id = DISPID_UNKNOWN;
    if (!LookUp(object, context, 1, &id))
        return duk_error(context, DUK_ERR_TYPE_ERROR, "object has no such property");
    // The trap gets target, key, value and receiver, so the range from 2 to 3 is the value alone.
    // The result it pushes stays unused below the true that tells the engine the write was done.
    InvokeAndPush(context, object, id, DISPATCH_PROPERTYPUT, 2, 3, "property write");
    duk_push_true(context);
    return 1;
}

duk_ret_t TrapHas(duk_context* context)
{
    DISPID id = DISPID_UNKNOWN;
    duk_push_boolean(context, LookUp(DispatchOf(context, 0), context, 1, &id));
    return 1;
}

// apply (target, this, arguments) and construct (target, arguments): the object's default member.
duk_ret_t TrapCall(duk_context* context, duk_idx_t arrayIndex)
{
    IDispatch* object = DispatchOf(context, 0);
    // At most 64 arguments are passed on; a call with 70 hands over the first 64.
    const auto count
        = static_cast<duk_idx_t>(std::min<duk_size_t>(duk_get_length(context, arrayIndex), 64));
    const duk_idx_t from = duk_get_top(context);
    // InvokeAndPush reads its arguments from a range of the stack, so the array's elements are
    // laid out there first.
    for (duk_idx_t i = 0; i < count; ++i)
        duk_get_prop_index(context, arrayIndex, static_cast<duk_uarridx_t>(i));
    return InvokeAndPush(
        context, object, DISPID_VALUE, DISPATCH_METHOD, from, from + count, "call");
}
duk_ret_t TrapApply(duk_context* context)
{
    return TrapCall(context, 2);
}
duk_ret_t TrapConstruct(duk_context* context)
{
    // A new expression calls the default member just as a plain call does. The language requires
    // an object from it, so any other result, left on top of the stack, becomes a script error.
    TrapCall(context, 1);
    if (!duk_is_object(context, -1))
        return duk_error(context, DUK_ERR_TYPE_ERROR, "constructor gave no object");
    return 1;
}

duk_ret_t TargetFunction(duk_context*)
{
    // Does nothing when run. It exists because a proxy can be called or constructed only when its
    // target is a function.
    return 0;
}

duk_ret_t FinalizeTarget(duk_context* context)
{
    if (IDispatch* object = DispatchOf(context, 0)) {
        // The key goes before the reference does, so if the finalizer runs again for the same
        // target it finds no object and releases nothing twice.
        duk_del_prop_string(context, 0, kDispatchKey);
        object->Release();
    }
    return 0;
}

void PushDispatch(duk_context* context, IDispatch* object)
{
    duk_push_c_function(context, &TargetFunction, DUK_VARARGS);
    // Each wrapper owns one reference, which FinalizeTarget gives back. Every push makes a new
    // wrapper, so the same host object pushed twice gives two script objects that do not compare
    // equal.
    object->AddRef();
    duk_push_pointer(context, object);
    duk_put_prop_string(context, -2, kDispatchKey);
    duk_push_c_function(context, &FinalizeTarget, 2);
    duk_set_finalizer(context, -2);
    // Brings the shared handler on top of the target and takes the stash out from between them,
    // since duk_push_proxy consumes the top two values as target and handler.
    duk_push_heap_stash(context);
    duk_get_prop_string(context, -1, kHandlerKey);
    duk_remove(context, -2);
    duk_push_proxy(context, 0);
}

void PushHandler(duk_context* context)
{
    duk_push_object(context);
    // The numbers are the stack slots each trap sees, as for set its target, key, value and
    // receiver. Deleting and listing keys have no trap here and act on the plain target function.
    const struct {
        const char* name;
        duk_c_function trap;
        duk_idx_t arguments;
    } traps[] = { { "get", &TrapGet, 3 }, { "set", &TrapSet, 4 }, { "has", &TrapHas, 2 },
        { "apply", &TrapApply, 3 }, { "construct", &TrapConstruct, 3 } };
    for (const auto& trap : traps) {
        duk_push_c_function(context, trap.trap, trap.arguments);
        duk_put_prop_string(context, -2, trap.name);
    }
}

// Global members of a named item: accessors and functions on the global object.
duk_ret_t GlobalGet(duk_context* context)
{
    duk_push_current_function(context);
    IDispatch* object = DispatchOf(context, -1);
    duk_get_prop_string(context, -1, kMemberKey);
    const auto id = static_cast<DISPID>(duk_get_int(context, -1));
    duk_pop_2(context);
    return InvokeAndPush(context, object, id, DISPATCH_PROPERTYGET, 0, 0, "read");
}

duk_ret_t GlobalSet(duk_context* context)
{
    duk_push_current_function(context);
    IDispatch* object = DispatchOf(context, -1);
    duk_get_prop_string(context, -1, kMemberKey);
    const auto id = static_cast<DISPID>(duk_get_int(context, -1));
    // Leaves just the assigned value, at index 0, which is the range handed on below.
    duk_pop_2(context);
    return InvokeAndPush(context, object, id, DISPATCH_PROPERTYPUT, 0, 1, "assignment");
}

void PushMemberFunction(duk_context* context, duk_c_function function, duk_idx_t arguments,
    duk_idx_t itemIndex, DISPID id)
{
    duk_push_c_function(context, function, arguments);
    // itemIndex has to count from the bottom of the stack, as the function pushed above has
    // already shifted every negative index.
    duk_get_prop_string(context, itemIndex, kDispatchKey);
    duk_put_prop_string(context, -2, kDispatchKey);
    duk_push_int(context, id);
    duk_put_prop_string(context, -2, kMemberKey);
    // Keeps the item's holder (and its reference) alive.
    duk_dup(context, itemIndex);
    duk_put_prop_string(context, -2,
        "\xFF"
        "owner");
}

// The error's text with its line, for the site.
ActiveScriptError DescribeError(duk_context* context)
{
    ActiveScriptError error;
    if (duk_is_error(context, -1)) {
        duk_get_prop_string(context, -1, "lineNumber");
        // A script may throw a plain value such as a string; it has no line, and 0 stands for
        // that.
        error.line = duk_is_number(context, -1) ? duk_get_int(context, -1) : 0;
        duk_pop(context);
    }
    // Converts in place and leaves the text on the stack for the caller to pop. A toString that
    // fails gives a substitute text here and no second error.
    error.description = duk_safe_to_string(context, -1);
    return error;
}

// The script's globals as a dispatch object.
class GlobalDispatch final : public ComObject<IDispatch> {
public:
    explicit GlobalDispatch(std::shared_ptr<EngineState> state)
        : m_state(std::move(state))
    {
    }

    HRESULT GetIDsOfNames(const IID&, char16_t** names, uint32_t count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
        EXCEPINFO*, uint32_t*) override;

private:
    std::shared_ptr<EngineState> m_state;
    // Id n is the name at n - 1. Names are only appended, so an id once given stays valid for this
    // object. Invoke looks the name up anew each time and so finds a global's present value.
    std::vector<std::string> m_names;
};

HRESULT GlobalDispatch::GetIDsOfNames(
    const IID&, char16_t** names, uint32_t count, LCID, DISPID* ids)
{
    duk_context* context = m_state->context;
    if (!names || !ids)
        return E_POINTER;
    HRESULT result = S_OK;
    for (uint32_t i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        // Only the first name is a member; any further ones would name its arguments, which script
        // functions do not offer.
        if (!context || !names[i] || i > 0) {
            result = DISP_E_UNKNOWNNAME;
            continue;
        }
        const std::string name = Utf16ToScriptText(names[i]);
        // The script's own names: the accessors of a named item's members are not the script's.
        duk_push_global_object(context);
        duk_push_lstring(context, name.data(), name.size());
        // Takes the key and leaves the descriptor of an own property, or undefined when there is
        // none, so names the global object merely inherits are not found.
        duk_get_prop_desc(context, -2, 0);
        const bool known = duk_is_object(context, -1) && !duk_has_prop_string(context, -1, "get");
        duk_pop_2(context);
        if (!known) {
            result = DISP_E_UNKNOWNNAME;
            continue;
        }
        auto found = std::find(m_names.begin(), m_names.end(), name);
        if (found == m_names.end())
            found = m_names.insert(m_names.end(), name);
        // Ids begin at 1, which keeps them apart from DISPID_VALUE.
        ids[i] = static_cast<DISPID>(found - m_names.begin()) + 1;
    }
    return result;
}

struct InvokeRequest {
    const std::string* name;
    uint16_t flags;
    DISPPARAMS* params;
    VARIANT* result;
};

duk_ret_t InvokeGlobal(duk_context* context, void* data)
{
    auto& request = *static_cast<InvokeRequest*>(data);
    duk_push_global_object(context);
    // Runs inside duk_safe_call, so an error from this read, the call or the conversion of the
    // result unwinds to Invoke and not to the fatal handler.
    duk_get_prop_lstring(context, -1, request.name->data(), request.name->size());
    if (request.flags & (DISPATCH_METHOD | DISPATCH_CONSTRUCT)) {
        const uint32_t count = request.params ? std::min<uint32_t>(request.params->cArgs, 64) : 0;
        // duk_call_method wants a this value between the function and its arguments, while duk_new
        // wants none.
        if (!(request.flags & DISPATCH_CONSTRUCT))
            duk_push_undefined(context);
        // Turns the order round again: of three arguments, rgvarg[2] is the script's first.
        for (uint32_t i = 0; i < count; ++i)
            PushVariant(context, request.params->rgvarg[count - 1 - i]);
        if (request.flags & DISPATCH_CONSTRUCT)
            duk_new(context, static_cast<duk_idx_t>(count));
        else
            duk_call_method(context, static_cast<duk_idx_t>(count));
    }
    // Without a call flag the top of the stack is still the global itself, so the same line serves
    // a plain property read.
    if (request.result)
        ReadVariant(context, -1, request.result);
    return 0;
}

HRESULT GlobalDispatch::Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params,
    VARIANT* result, EXCEPINFO*, uint32_t*)
{
    duk_context* context = m_state->context;
    if (!context)
        return E_UNEXPECTED;
    if (id < 1 || static_cast<size_t>(id) > m_names.size())
        return DISP_E_MEMBERNOTFOUND;
    if (result)
        (void)VariantClear(result);
    // Kept: the script may drop the caller's reference while it runs.
    AddRef();
    // Releases on every way out, the early returns included.
    struct Keep {
        GlobalDispatch* self;
        ~Keep() { self->Release(); }
    } keep { this };
    VARIANT value;
    VariantInit(&value);
    InvokeRequest request { &m_names[static_cast<size_t>(id) - 1], flags, params, &value };
    if (!m_state->engine)
        return E_UNEXPECTED;
    DuktapeEngine& engine = *m_state->engine;
    duk_int_t status;
    {
        DuktapeEngine::Call call(engine);
        status = duk_safe_call(context, &InvokeGlobal, &request, 0, 1);
    }
    if (status != DUK_EXEC_SUCCESS) {
        engine.ReportError(context);
        (void)VariantClear(&value);
        return DISP_E_EXCEPTION;
    }
    duk_pop(context);
    // The value passes to the caller, who has to clear it; without a taker it is cleared here.
    if (result)
        *result = value;
    else
        (void)VariantClear(&value);
    return S_OK;
}

} // namespace

// Allocation.

bool DuktapeEngine::TakeHeap(std::size_t bytes)
{
    // Compared by what is left, because a sum could overflow. With 90 of 100 bytes used 10 are
    // left, and a growth by 20 is refused. The minimum keeps the subtraction from wrapping.
    if (bytes > m_limits.heapBytes - std::min(m_heapUsed, m_limits.heapBytes))
        return false;
    // One instruction may copy a long text, and a few such copies take longer than the
    // instructions between two looks at the clock: past the call's time a large growth fails.
    if (bytes >= kTimedGrowthBytes && m_depth > 0 && IsPastTime())
        return false;
    // The shared bound is asked last, so a growth refused by the engine's own tests takes nothing
    // from it that would have to go back.
    if (m_limits.heapShare && !m_limits.heapShare->TakeHeapBytes(bytes))
        return false;
    m_heapUsed += bytes;
    return true;
}

void DuktapeEngine::GiveHeap(std::size_t bytes)
{
    // Has to be given exactly what TakeHeap charged, or both counts drift over the engine's life.
    m_heapUsed -= bytes;
    if (m_limits.heapShare)
        m_limits.heapShare->GiveHeapBytes(bytes);
}

void* DuktapeEngine::Allocate(void* data, duk_size_t size)
{
    auto* engine = static_cast<DuktapeEngine*>(data);
    // On a null Duktape collects garbage and tries again before it raises an error in the script.
    if (size == 0 || !engine->TakeHeap(size))
        return nullptr;
    auto* header = static_cast<HeapHeader*>(std::malloc(sizeof(HeapHeader) + size));
    if (!header) {
        engine->GiveHeap(size);
        return nullptr;
    }
    header->size = size;
    // Duktape sees only the part behind the header; Reallocate and Free step back by one header to
    // find it.
    return header + 1;
}

void* DuktapeEngine::Reallocate(void* data, void* block, duk_size_t size)
{
    auto* engine = static_cast<DuktapeEngine*>(data);
    if (!block)
        return Allocate(data, size);
    HeapHeader* header = static_cast<HeapHeader*>(block) - 1;
    if (size == 0) {
        Free(data, block);
        return nullptr;
    }
    const std::size_t old = header->size;
    // Only the difference is charged: going from 100 to 150 bytes takes 50. After a refusal the
    // old block is still valid, as the contract of realloc demands.
    if (size > old && !engine->TakeHeap(size - old))
        return nullptr;
    auto* moved = static_cast<HeapHeader*>(std::realloc(header, sizeof(HeapHeader) + size));
    if (!moved) {
        // The old block and the size in its header are untouched, so only the extra charge goes
        // back.
        if (size > old)
            engine->GiveHeap(size - old);
        return nullptr;
    }
    moved->size = size;
    // A shrink is credited only after it has succeeded, as until then the block still has its old
    // size.
    if (size < old)
        engine->GiveHeap(old - size);
    return moved + 1;
}

void DuktapeEngine::Free(void* data, void* block)
{
    if (!block)
        return;
    auto* engine = static_cast<DuktapeEngine*>(data);
    HeapHeader* header = static_cast<HeapHeader*>(block) - 1;
    engine->GiveHeap(header->size);
    std::free(header);
}

void DuktapeEngine::Fatal(void*, const char* message)
{
    // Only reached through an error outside every protected call, which this engine never makes.
    std::fprintf(stderr, "script engine: fatal error: %s\n", message ? message : "");
    std::abort();
}

DuktapeEngine::DuktapeEngine(const ActiveScriptLimits& limits)
    : m_limits(limits)
{
    m_state->engine = this;
    // The allocator already runs during this call with the engine as its data, so the limits and
    // counters have to be set up by now.
    duk_context* context = duk_create_heap(&Allocate, &Reallocate, &Free, this, &Fatal);
    m_state->context = context;
    if (!context)
        return;
    duk_push_heap_stash(context);
    PushHandler(context);
    duk_put_prop_string(context, -2, kHandlerKey);
    duk_pop(context);
    duk_push_global_object(context);
    // The heap's own proxies do not need the Proxy global: they are made through the C interface.
    for (const char* name : kRemovedGlobals)
        duk_del_prop_string(context, -1, name);
    duk_pop(context);
}

DuktapeEngine::~DuktapeEngine()
{
    (void)Close();
}

HRESULT DuktapeEngine::SetScriptSite(IActiveScriptSite* site)
{
    if (!m_state->context)
        return E_UNEXPECTED;
    // Kept as a plain pointer without ownership, so the site has to live until Close drops it.
    m_site = site;
    m_scriptState = ScriptState::Initialized;
    return S_OK;
}

void DuktapeEngine::ReportError(duk_context* context)
{
    const ActiveScriptError error = DescribeError(context);
    // The error leaves the stack before the site hears of it, so a site that calls back into the
    // engine finds the stack in order.
    duk_pop(context);
    if (m_site)
        (void)m_site->OnScriptError(error);
}

HRESULT DuktapeEngine::ParseScriptText(std::u16string_view code)
{
    duk_context* context = m_state->context;
    if (!context || m_scriptState == ScriptState::Closed)
        return E_UNEXPECTED;
    const std::string text = Utf16ToScriptText(code);
    // duk_pcompile takes the source and the file name off the stack and leaves the compiled
    // function or an error in their place.
    duk_push_lstring(context, text.data(), text.size());
    duk_push_string(context, "Script");
    duk_int_t status;
    {
        // Compiling counts against the time and step limits like running does.
        Call call(*this);
        status = duk_pcompile(context, 0);
    }
    if (status != DUK_EXEC_SUCCESS) {
        ReportError(context);
        return DISP_E_EXCEPTION;
    }
    // Kept in the stash until the engine is connected.
    duk_push_heap_stash(context);
    // The function lies below the stash, but the store needs it on top. Texts get the indexes 0,
    // 1, 2 and so on, the order in which RunPending takes them.
    duk_swap_top(context, -2);
    duk_put_prop_index(context, -2, static_cast<duk_uarridx_t>(m_pendingCount++));
    duk_pop(context);
    if (m_scriptState == ScriptState::Connected)
        return RunPending(context) ? S_OK : DISP_E_EXCEPTION;
    return S_OK;
}

HRESULT DuktapeEngine::AddNamedItem(std::string_view name, uint32_t flags)
{
    if (!m_state->context || m_scriptState == ScriptState::Closed)
        return E_UNEXPECTED;
    m_items.push_back({ std::string(name), flags });
    if (m_scriptState == ScriptState::Connected)
        BindNamedItems(m_state->context);
    return S_OK;
}

void DuktapeEngine::BindNamedItems(duk_context* context)
{
    for (Item& item : m_items) {
        // Without a site the item stays unbound, and a later pass may still bind it.
        if (item.bound || !m_site)
            continue;
        item.bound = true;
        IUnknown* unknown = nullptr;
        if (Failed(m_site->GetItemInfo(item.name, SCRIPTINFO_IUNKNOWN, &unknown)) || !unknown)
            continue;
        void* asked = nullptr;
        const HRESULT result = unknown->QueryInterface(IID_IDispatch, &asked);
        unknown->Release();
        if (Failed(result) || !asked)
            continue;
        auto* object = static_cast<IDispatch*>(asked);
        // A holder of the item: the member functions refer to it.
        PushDispatch(context, object);
        // An index from the bottom of the stack, so it stays right while keys and functions are
        // pushed above it.
        const duk_idx_t holder = duk_get_top_index(context);
        duk_push_global_object(context);
        // A plain item becomes one global under its own name. With the flag its members become
        // globals and the item's name is not defined.
        if (!(item.flags & SCRIPTITEM_GLOBALMEMBERS)) {
            duk_dup(context, holder);
            duk_put_prop_lstring(context, -2, item.name.data(), item.name.size());
        } else {
            // Configurable: a function of the script named like an eventIn takes the name over.
            std::vector<std::string> names;
            void* members = nullptr;
            if (Succeeded(object->QueryInterface(IID_IActiveScriptMembers, &members)) && members) {
                static_cast<IActiveScriptMembers*>(members)->GetMemberNames(names);
                static_cast<IActiveScriptMembers*>(members)->Release();
            }
            for (const std::string& name : names) {
                std::u16string wide = ScriptTextToUtf16(name);
                char16_t* list[] = { wide.data() };
                DISPID id = DISPID_UNKNOWN;
                if (Failed(object->GetIDsOfNames(IID_NULL, list, 1, 0, &id)))
                    continue;
                const std::string key = Utf16ToScriptText(wide);
                duk_push_lstring(context, key.data(), key.size());
                if (MemberKind(object, id) == IActiveScriptMembers::Kind::Method) {
                    PushMemberFunction(context, &CallMember, DUK_VARARGS, holder, id);
                    // The stack holds the wrapper, the global object, the key and the function, so
                    // the global object is at -3. In the other branch a getter and a setter follow
                    // the key, which puts it at -4.
                    duk_def_prop(context, -3,
                        DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_CLEAR_WRITABLE
                            | DUK_DEFPROP_CLEAR_ENUMERABLE | DUK_DEFPROP_SET_CONFIGURABLE);
                } else {
                    PushMemberFunction(context, &GlobalGet, 0, holder, id);
                    PushMemberFunction(context, &GlobalSet, 1, holder, id);
                    duk_def_prop(context, -4,
                        DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER
                            | DUK_DEFPROP_CLEAR_ENUMERABLE | DUK_DEFPROP_SET_CONFIGURABLE);
                }
            }
        }
        duk_pop_2(context);
        // Gives back the reference from QueryInterface; from here on the item lives by its
        // wrapper, which the globals just defined keep.
        object->Release();
    }
}

bool DuktapeEngine::RunPending(duk_context* context)
{
    bool good = true;
    for (int32_t i = 0; i < m_pendingCount; ++i) {
        duk_push_heap_stash(context);
        duk_get_prop_index(context, -1, static_cast<duk_uarridx_t>(i));
        // Taken out of the stash before it runs, so each text runs once and can be collected
        // afterwards.
        duk_del_prop_index(context, -2, static_cast<duk_uarridx_t>(i));
        duk_remove(context, -2);
        duk_int_t status;
        {
            // Made anew for each text, so one slow text does not use up the time of the next.
            Call call(*this);
            status = duk_pcall(context, 0);
        }
        if (status != DUK_EXEC_SUCCESS) {
            ReportError(context);
            // A failed text does not stop the ones after it; it only makes the whole result false.
            good = false;
        } else {
            duk_pop(context);
        }
        if (!m_state->context)
            return false;
    }
    // The next text starts at index 0 again.
    m_pendingCount = 0;
    return good;
}

HRESULT DuktapeEngine::SetScriptState(ScriptState state)
{
    duk_context* context = m_state->context;
    if (!context || m_scriptState == ScriptState::Closed)
        return E_UNEXPECTED;
    if (state == ScriptState::Closed)
        return Close();
    // Only the first move to connected does any work; asking for another open state succeeds and
    // changes nothing.
    if (state != ScriptState::Connected || m_scriptState == ScriptState::Connected)
        return S_OK;
    // Set before any text runs, so an item that the host adds from within a script is bound at
    // once. Items are bound before the text, which may use them from its first statement.
    m_scriptState = ScriptState::Connected;
    BindNamedItems(context);
    return RunPending(context) ? S_OK : DISP_E_EXCEPTION;
}

HRESULT DuktapeEngine::GetScriptDispatch(IDispatch** out)
{
    // Every call makes an object with its own table of names, so an id from one is not to be used
    // with another.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_state->context)
        return E_UNEXPECTED;
    *out = new GlobalDispatch(m_state);
    (*out)->AddRef();
    return S_OK;
}

namespace {

struct CoerceRequest {
    const VARIANT* source;
    VARTYPE wanted;
    VARIANT* dest;
};

duk_ret_t CoerceOnStack(duk_context* context, void* data)
{
    auto& request = *static_cast<CoerceRequest*>(data);
    PushVariant(context, *request.source);
    VARIANT* dest = request.dest;
    switch (request.wanted) {
    case VT_BOOL:
        // By the script's rules 0, NaN and empty text are false, while the text "0" is true.
        dest->boolVal = duk_to_boolean(context, -1) ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_I4: {
        const double number = duk_to_number(context, -1);
        // Refuses what 32 bits cannot hold, with NaN and the infinities. The rest is cut towards
        // zero: 2.9 gives 2 and -2.9 gives -2.
        if (!std::isfinite(number) || number < INT32_MIN || number > INT32_MAX)
            return duk_error(context, DUK_ERR_RANGE_ERROR, "not an integer");
        dest->lVal = static_cast<int32_t>(std::trunc(number));
        break;
    }
    case VT_R4:
        dest->fltVal = static_cast<float>(duk_to_number(context, -1));
        break;
    case VT_R8:
        dest->dblVal = duk_to_number(context, -1);
        break;
    case VT_BSTR:
        dest->bstrVal = ReadText(context, -1);
        break;
    default:
        return duk_error(context, DUK_ERR_TYPE_ERROR, "no such conversion");
    }
    // Set last, so after an error the variant still counts as empty and clearing it frees nothing.
    dest->vt = request.wanted;
    return 0;
}

} // namespace

HRESULT DuktapeEngine::CoerceValue(const VARIANT& source, VARTYPE wanted, VARIANT* dest)
{
    duk_context* context = m_state->context;
    if (!dest)
        return E_POINTER;
    // The result is built apart and moved only after the conversion, so source and dest may be the
    // same variant.
    VARIANT value;
    VariantInit(&value);
    if (!context)
        return E_UNEXPECTED;
    CoerceRequest request { &source, wanted, &value };
    duk_int_t status;
    {
        Call call(*this);
        status = duk_safe_call(context, &CoerceOnStack, &request, 0, 1);
    }
    // Takes off the one value duk_safe_call leaves, either an unused result or the error. The
    // error is not reported to the site; the caller sees only the type mismatch, with dest
    // emptied.
    duk_pop(context);
    if (status != DUK_EXEC_SUCCESS) {
        (void)VariantClear(&value);
        (void)VariantClear(dest);
        return DISP_E_TYPEMISMATCH;
    }
    (void)VariantClear(dest);
    *dest = value;
    return S_OK;
}

HRESULT DuktapeEngine::Close()
{
    duk_context* context = m_state->context;
    // A second Close, such as the destructor's after an explicit one, does nothing.
    if (!context)
        return S_OK;
    m_scriptState = ScriptState::Closed;
    m_site = nullptr;
    // Destroying the heap runs the finalizers, which release the host's objects.
    m_state->context = nullptr;
    // The context is already null in the shared state, so a host object that calls back while it
    // is being released finds the engine closed and does not enter a heap that is going away.
    duk_destroy_heap(context);
    m_state->engine = nullptr;
    return S_OK;
}

std::unique_ptr<IActiveScript> CreateActiveScriptEngine(
    const CLSID& engine, const ActiveScriptLimits& limits)
{
    // Any class id other than JScript's gives null, the VBScript one included.
    if (engine != kJScriptEngineClsid)
        return nullptr;
    auto created = std::make_unique<DuktapeEngine>(limits);
    if (Failed(created->InitNew()))
        return nullptr;
    return created;
}

} // namespace orbisk
