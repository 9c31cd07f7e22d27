#pragma once

#include "core/CodeBuffer.h"
#include "core/String.h"
#include "script/VsHeap.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace orbisk {

class VsFunction;
class VsObject;

enum VsTag : int32_t {
    kVsUndefined = 0,
    kVsFunction = 1,
    kVsObject = 2,
    kVsInteger = 3,
    kVsNumber = 4,
    kVsBoolean = 5,
    kVsString = 6,
};

// Operator codes are the lexer's token numbers: one character is its code, the longer operators
// are numbered from 314.
enum VsOperator : int32_t {
    kVsOpNot = '!',
    kVsOpMod = '%',
    kVsOpBitAnd = '&',
    kVsOpMul = '*',
    kVsOpAdd = '+',
    kVsOpSub = '-',
    kVsOpDiv = '/',
    kVsOpLess = '<',
    kVsOpGreater = '>',
    kVsOpBitXor = '^',
    kVsOpBitOr = '|',
    kVsOpBitNot = '~',
    kVsOpEqual = 314,
    kVsOpNotEqual = 315,
    kVsOpLessEqual = 316,
    kVsOpGreaterEqual = 317,
    kVsOpAnd = 323,
    kVsOpOr = 324,
    kVsOpShiftLeft = 327,
    kVsOpShiftRight = 328,
    kVsOpShiftRightZero = 329,
};

// The shared holders of a value's payload; each copy of a value counts one reference. Script
// values live on the browser thread only, so the counts are plain integers.
struct VsObjectRef : VsHeapObject {
    VsObject* object = nullptr;
    int32_t count = 0;
    // A borrowed object is not deleted with its holder (the this of a call).
    bool borrowed = false;

    // Deletes the previous object unless borrowed; every value sharing the holder sees the new one.
    void Replace(VsObject* replacement, bool borrow);
};

struct VsFunctionRef : VsHeapObject {
    VsFunction* function = nullptr;
    int32_t count = 0;
};

struct VsStringRef : VsHeapObject {
    String text;
    int32_t count = 0;
};

// One script datum: a tag and an eight-byte payload. Copies share the payload's holder.
class VsValue {
public:
    VsValue() { Init(); }
    VsValue(const VsValue& other)
        : m_tag(other.m_tag)
        , m_payload(other.m_payload)
    {
        if (HasHolder())
            AddRef();
    }
    VsValue(VsValue&& other) noexcept
        : m_tag(other.m_tag)
        , m_payload(other.m_payload)
    {
        other.Init();
    }
    explicit VsValue(const char* text) { Init(), SetString(text); }
    explicit VsValue(std::string_view text) { Init(), SetString(text); }
    explicit VsValue(double number) { Init(), SetNumber(number); }
    explicit VsValue(int32_t integer) { Init(), SetInt(integer); }
    explicit VsValue(bool boolean) { Init(), SetBool(boolean); }
    // Owning object value (null: the null object).
    explicit VsValue(VsObject* object) { Init(), SetObject(object); }
    explicit VsValue(VsFunction* function) { Init(), SetFunction(function); }
    ~VsValue() { Clear(); }

    VsValue& operator=(const VsValue& other) { return Assign(other); }
    VsValue& operator=(VsValue&& other) noexcept
    {
        if (this != &other) {
            const int32_t tag = m_tag;
            const Payload payload = m_payload;
            m_tag = other.m_tag;
            m_payload = other.m_payload;
            other.Init();
            if (IsHolderTag(tag))
                ReleasePayload(tag, payload);
        }
        return *this;
    }

    // Undefined without releasing anything: for raw storage.
    void Init()
    {
        m_tag = kVsUndefined;
        m_payload.number = 0;
    }
    // Inlined: where the tag is known to hold nothing, as in arithmetic, nothing is left of it.
    [[gnu::always_inline]] void Clear()
    {
        const int32_t tag = m_tag;
        const Payload payload = m_payload;
        Init();
        if (IsHolderTag(tag))
            ReleasePayload(tag, payload);
    }
    VsValue& Assign(const VsValue& other)
    {
        if (this != &other) {
            // Count the new holder first: releasing the old one may free what other lives in.
            VsValue copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    // The payload is written whole (the small payloads zero-extended, as over a cleared value):
    // a value read right after it is written then comes from one store, not two.
    void SetInt(int32_t value)
    {
        Clear();
        m_tag = kVsInteger;
        m_payload.bits = static_cast<uint32_t>(value);
    }
    void SetNumber(double value)
    {
        Clear();
        m_tag = kVsNumber;
        m_payload.number = value;
    }
    void SetBool(bool value)
    {
        Clear();
        m_tag = kVsBoolean;
        m_payload.bits = value ? 1 : 0;
    }
    // A value that holds nothing from its tag and payload bits (a number, an integer, a boolean).
    void SetPlain(int32_t tag, uint64_t bits)
    {
        if (IsHolderTag(m_tag))
            Clear();
        m_tag = tag;
        m_payload.bits = bits;
    }
    void SetString(std::string_view text);
    void SetString(const char* text) { SetString(std::string_view(text ? text : "")); }
    void SetString(String text);
    void SetObject(VsObject* object);
    void SetObjectBorrowed(VsObject* object);
    void SetNullObject() { SetObject(nullptr); }
    void SetFunction(VsFunction* function);
    void SetObjectRef(VsObjectRef* ref);
    void SetFunctionRef(VsFunctionRef* ref);
    void SetStringRef(VsStringRef* ref);

    VsTag GetTag() const { return static_cast<VsTag>(m_tag); }
    bool IsUndefined() const { return m_tag == kVsUndefined; }
    bool IsObject() const { return m_tag == kVsObject; }
    bool IsFunction() const { return m_tag == kVsFunction; }
    bool IsNumeric() const { return m_tag == kVsInteger || m_tag == kVsNumber; }
    double GetNumber() const { return m_payload.number; }
    uint64_t GetBits() const { return m_payload.bits; }
    int32_t GetInt() const { return m_payload.integer; }
    bool GetBool() const { return m_payload.boolean; }
    // The object inside an object value's holder; null for the null object and other tags.
    VsObject* GetObject() const { return m_tag == kVsObject ? m_payload.object->object : nullptr; }
    VsObjectRef* GetObjectRef() const { return m_tag == kVsObject ? m_payload.object : nullptr; }
    VsFunction* GetFunction() const
    {
        return m_tag == kVsFunction ? m_payload.function->function : nullptr;
    }
    // The text of a string value; empty for other tags.
    const String& GetString() const;

    // An integer, or a number equal to its truncation to 32 bits.
    bool IsIntegral() const;
    // The value in another tag, or undefined when there is none (never reports).
    VsValue ConvertTo(VsTag wanted) const;
    // The text in which a number appears: "%f" in the C locale, whatever the process locale.
    static String FormatNumber(double value);

    const char* TypeName() const { return TypeNameOfTag(m_tag); }
    static const char* TypeNameOfTag(int32_t tag);
    // The string form cut to fit a 32-byte buffer; empty when there is none.
    String ToDebugString() const;
    // "type(text)" for type-mismatch messages.
    String Describe() const;

    // The copy stored into a container: an object is copied deeply (NewInstance).
    VsValue ToPrimitive() const;
    // A copy, except that an object taken out of an array is copied deeply.
    static VsValue ResolveOwner(const VsValue& value);
    // Sets the owner of a plain object (or derived) held by value.
    static void SetOwnerNode(const VsValue& value, VsObject* owner);

    // Throw VsException on failure.
    static VsValue UnaryOp(int32_t op, const VsValue& value);
    static VsValue BinaryOp(int32_t op, const VsValue& left, const VsValue& right);
    static const char* OperatorText(int32_t op);
    // Copies at most size - 1 bytes; a cut text ends in "...".
    static void TruncateText(std::string_view text, char* buffer, std::size_t size);

private:
    union Payload {
        uint64_t bits;
        double number;
        int32_t integer;
        bool boolean;
        VsObjectRef* object;
        VsFunctionRef* function;
        VsStringRef* string;
    };

    static bool IsHolderTag(int32_t tag)
    {
        return tag == kVsFunction || tag == kVsObject || tag == kVsString;
    }
    bool HasHolder() const { return IsHolderTag(m_tag); }
    void AddRef()
    {
        switch (m_tag) {
        case kVsObject:
            ++m_payload.object->count;
            break;
        case kVsFunction:
            ++m_payload.function->count;
            break;
        case kVsString:
            ++m_payload.string->count;
            break;
        default:
            break;
        }
    }
    static void ReleasePayload(int32_t tag, Payload payload)
    {
        int32_t* count = nullptr;
        switch (tag) {
        case kVsObject:
            count = &payload.object->count;
            break;
        case kVsFunction:
            count = &payload.function->count;
            break;
        case kVsString:
            count = &payload.string->count;
            break;
        default:
            return;
        }
        if (--*count == 0)
            FreePayload(tag, payload);
    }
    // The holder and what it holds, once its last reference is gone.
    static void FreePayload(int32_t tag, Payload payload);

    int32_t m_tag;
    Payload m_payload;
};

// A key's text in messages: decimal for an integer, "%g" for a number, a string unchanged.
String VsKeyText(const VsValue& key);

// A native routine: fills result from this and the arguments object (undefined when called from
// a conversion) and answers it. It checks its arguments itself (ThrowInvalidParameters).
using VsNativeRoutine = VsValue& (*)(VsValue& result, VsValue thisValue, VsValue arguments);

// Values travel on the machine's stack and inside code as whole words.
static_assert(sizeof(VsValue) % sizeof(CodeWord) == 0, "a value is a whole number of words");
inline constexpr int32_t kVsWordsPerValue = sizeof(VsValue) / sizeof(CodeWord);

} // namespace orbisk
