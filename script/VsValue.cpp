/*
 * Carries out the conversions, operators, comparisons and text forms of script values, and manages
 * the counted holders behind objects, functions and strings. Operators enter through UnaryOp and
 * BinaryOp, which convert operands with ConvertTo, compute on plain C++ numbers or texts, and
 * treat an undefined result as the sign of a type mismatch to throw. Conversions themselves answer
 * undefined instead of reporting. Setters build the new holder before clearing the old one, and
 * the last release of a holder ends in FreePayload. Object deletion goes through DeleteObject,
 * whose per-thread list keeps long chains from recursing.
 */
#include "script/VsValue.h"

#include "core/MessageIds.h"
#include "script/VsArray.h"
#include "script/VsException.h"
#include "script/VsFastBinary.h"
#include "script/VsFunction.h"
#include "script/VsHeap.h"
#include "script/VsLibrary.h"
#include "script/VsObject.h"
#include "script/VsString.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

// Deleting an object releases its properties, which may delete further objects: a long chain
// would recurse once per link. Objects met while one is being deleted wait in a list instead.
thread_local bool t_deleting = false;
// Points at the list on the stack of the outermost DeleteObject, so it may be used only while
// t_deleting is true.
thread_local std::vector<VsObject*>* t_pendingDeletes = nullptr;

// The outermost call deletes its object and then drains the list; calls made from destructors in
// the meantime just add to it. Deleting A, which holds B, which holds C, therefore runs three
// destructors one after another instead of nested. Null is accepted and ignored.
void DeleteObject(VsObject* object)
{
    if (!object)
        return;
    if (t_deleting) {
        t_pendingDeletes->push_back(object);
        return;
    }
    // The flag and the pointer must both be set before the first delete, because that destructor
    // may already come back here.
    std::vector<VsObject*> pending;
    t_pendingDeletes = &pending;
    t_deleting = true;
    delete object;
    while (!pending.empty()) {
        // Taken off the list before its deletion: the destructor may push further objects and move
        // the vector's storage.
        VsObject* next = pending.back();
        pending.pop_back();
        delete next;
    }
    t_deleting = false;
    t_pendingDeletes = nullptr;
}

// The cast matters for bytes above 127, since isspace is undefined for negative values other than
// EOF.
bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The C library's whole-text parses, without its locale: leading white space, a sign, digits.
// Blank text reads as zero and is a number only when it is empty.
template <typename T> struct WholeText {
    bool ok = false;
    bool blank = false;
    bool negative = false;
    bool outOfRange = false;
    T value {};
};

// Reads the sign itself and leaves the unsigned remainder to from_chars. The text counts as a
// number only if parsing stops exactly at its end, so " -12" is accepted while "12 ", "1.5" as an
// integer and a lone "-" are not. T selects the integer or floating-point parse.
template <typename T> WholeText<T> ReadWholeText(std::string_view text)
{
    VsChargeText(static_cast<int64_t>(text.size()));
    VsChargeNumberText();
    WholeText<T> read;
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    // Nothing but white space was found. Both blank cases read as zero, but "" is ok and "  " is
    // not.
    if (i == text.size()) {
        read.blank = true;
        read.ok = text.empty();
        return read;
    }
    if (text[i] == '+' || text[i] == '-')
        read.negative = text[i++] == '-';
    // from_chars would take a minus of its own, so without this test "--5" and "+-5" would pass as
    // numbers.
    if (i < text.size() && text[i] == '-')
        return read;
    const auto [end, error]
        = std::from_chars(text.data() + i, text.data() + text.size(), read.value);
    // An out-of-range number still moves end past its digits, so ok stays true and outOfRange
    // tells the two cases apart. Without digits, end stays at the start and ok is false.
    read.ok = end == text.data() + text.size() && end != text.data() + i;
    read.outOfRange = error == std::errc::result_out_of_range;
    return read;
}

// Answers whether text is an integer. The value wraps to its low 32 bits: "4294967297" gives 1.
// Digits beyond 64 bits are first clamped to INT64_MAX, whose low 32 bits read as -1.
bool ParseInteger(std::string_view text, int32_t& out)
{
    const WholeText<int64_t> read = ReadWholeText<int64_t>(text);
    if (read.blank)
        out = 0;
    if (!read.ok || read.blank)
        return read.ok;
    const int64_t value = read.outOfRange ? INT64_MAX : read.value;
    // Negated as unsigned, where wrapping is defined, before the upper half is dropped.
    out = static_cast<int32_t>(static_cast<uint32_t>(
        read.negative ? -static_cast<uint64_t>(value) : static_cast<uint64_t>(value)));
    return true;
}

// The floating-point counterpart of ParseInteger, with the same treatment of blank text; the sign
// is applied last.
bool ParseNumber(std::string_view text, double& out)
{
    const WholeText<double> read = ReadWholeText<double>(text);
    if (read.blank)
        out = 0;
    if (!read.ok || read.blank)
        return read.ok;
    double value = read.value;
    if (read.outOfRange)
        value = std::fabs(value) < 1 ? 0 : HUGE_VAL;
    out = read.negative ? -value : value;
    return true;
}

// Truncated toward zero, low 32 bits kept.
int32_t NumberToInteger(double value)
{
    // NaN and the infinities have no low bits to keep and become 0.
    if (!std::isfinite(value))
        return 0;
    // Reduced modulo 2^32 first, because casting a double that does not fit int64_t is undefined.
    // 4294967301.7 truncates to 4294967301 and leaves 5; 3000000000 stays as it is and wraps to
    // -1294967296 in the casts.
    const double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(wrapped)));
}

// The range is tested so that the cast in NumberResult is defined. NaN fails the comparisons and
// is not integral.
bool IsIntegralNumber(double value)
{
    return value >= -2147483648.0 && value <= 2147483647.0 && value == std::trunc(value);
}

// A sum or quotient as the language keeps it: an integral result becomes an integer.
VsValue NumberResult(double value)
{
    // 6 / 2 becomes the integer 3 and 7 / 2 stays the number 3.5. 2147483647 + 1 exceeds 32 bits
    // and stays a number, so sums do not wrap.
    return IsIntegralNumber(value) ? VsValue(static_cast<int32_t>(value)) : VsValue(value);
}

String FormatInteger(int32_t value)
{
    // The longest text, "-2147483648", takes 11 characters. to_chars writes no terminator, hence
    // the explicit length.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return String(buffer, static_cast<int>(result.ptr - buffer));
}

// The text of a key in "Unknown property" messages: "%g" for numbers.
String KeyText(const VsValue& key)
{
    switch (key.GetTag()) {
    case kVsInteger:
        return FormatInteger(key.GetInt());
    case kVsNumber: {
        char buffer[64];
        // Six significant digits, independent of the locale: 1234567.0 gives "1.23457e+06".
        const auto result = std::to_chars(
            buffer, buffer + sizeof buffer, key.GetNumber(), std::chars_format::general, 6);
        return String(buffer, static_cast<int>(result.ptr - buffer));
    }
    default:
        // A string key gives its own text; tags other than string give an empty one through
        // GetString.
        return key.GetString();
    }
}

VsValue Boolean(bool value)
{
    return VsValue(value);
}

// == of two values of one tag; undefined when they have no equality.
VsValue SameTagEquals(const VsValue& left, const VsValue& right)
{
    switch (left.GetTag()) {
    case kVsFunction:
        return Boolean(left.GetFunction()->SameFunction(right.GetFunction()));
    case kVsObject: {
        VsObject* a = left.GetObject();
        VsObject* b = right.GetObject();
        // Whichever side is not null decides, and its Equals may be handed a null. Two null
        // objects are equal.
        if (a)
            return Boolean(a->Equals(b));
        if (b)
            return Boolean(b->Equals(a));
        return Boolean(true);
    }
    case kVsInteger:
        return Boolean(left.GetInt() == right.GetInt());
    case kVsNumber:
        return Boolean(left.GetNumber() == right.GetNumber());
    case kVsBoolean:
        return Boolean(left.GetBool() == right.GetBool());
    case kVsString: {
        const std::string_view a = left.GetString().View();
        const std::string_view b = right.GetString().View();
        // Texts of different length are unequal without a look at their bytes, so only equal
        // lengths are charged for the walk.
        if (a.size() == b.size())
            VsChargeWalk(static_cast<int64_t>(a.size()));
        return Boolean(a == b);
    }
    default:
        return VsValue();
    }
}

// left > right (greater) or left < right; undefined for tags that have no order.
VsValue SameTagOrder(const VsValue& left, const VsValue& right, bool greater)
{
    switch (left.GetTag()) {
    case kVsInteger:
        return Boolean(greater ? left.GetInt() > right.GetInt() : left.GetInt() < right.GetInt());
    case kVsNumber:
        return Boolean(
            greater ? left.GetNumber() > right.GetNumber() : left.GetNumber() < right.GetNumber());
    case kVsString: {
        const std::string_view a = left.GetString().View();
        const std::string_view b = right.GetString().View();
        // The comparison reads no further than the shorter text. Order is by bytes, so "10" is
        // less than "9".
        VsChargeWalk(static_cast<int64_t>(std::min(a.size(), b.size())));
        const int order = a.compare(b);
        return Boolean(greater ? order > 0 : order < 0);
    }
    default:
        return VsValue();
    }
}

// Brings two values to one tag and compares them there. equality selects == and ignores greater;
// otherwise greater selects > over <. Undefined means the values cannot be compared, which
// BinaryOp turns into a mismatch error.
VsValue Compare(const VsValue& left, const VsValue& right, bool equality, bool greater)
{
    auto compare = [&](const VsValue& a, const VsValue& b) {
        return equality ? SameTagEquals(a, b) : SameTagOrder(a, b, greater);
    };
    if (left.GetTag() == right.GetTag())
        return compare(left, right);
    // An integer and a number compare as numbers in either order, as real worlds expect.
    const bool numeric = (left.GetTag() == kVsInteger || left.GetTag() == kVsNumber)
        && (right.GetTag() == kVsInteger || right.GetTag() == kVsNumber);
    // Handled before the general rule, which would turn the right side into the left's tag: 1 ==
    // 1.5 would then truncate 1.5 to 1 and hold.
    if (numeric)
        return compare(left.ConvertTo(kVsNumber), right.ConvertTo(kVsNumber));
    // Both conversions run before either is used, so an object's toString may be called even if
    // its result is then dropped. The left tag is preferred: 5 == "05" compares the integers 5 and
    // 5, while "05" == 5 compares the texts "05" and "5".
    const VsValue leftConverted = left.ConvertTo(right.GetTag());
    const VsValue rightConverted = right.ConvertTo(left.GetTag());
    if (!rightConverted.IsUndefined())
        return compare(left, rightConverted);
    if (!leftConverted.IsUndefined())
        return compare(leftConverted, right);
    return VsValue();
}

// Flips a comparison's answer; undefined passes through unchanged so that != , >= and <= still
// report a mismatch.
VsValue Negated(VsValue value)
{
    if (value.GetTag() == kVsBoolean)
        value.SetBool(!value.GetBool());
    return value;
}

} // namespace

// The holder takes its new content before the old object is deleted, so a destructor that reaches
// this holder finds the replacement. Passing the object already held deletes nothing and just
// updates the borrowed flag.
void VsObjectRef::Replace(VsObject* replacement, bool borrow)
{
    VsObject* previous = borrowed ? nullptr : object;
    object = replacement;
    borrowed = borrow;
    if (previous != replacement)
        DeleteObject(previous);
}

// Runs when ReleasePayload has counted down to zero. The value that held the payload has already
// been reset or given its new content, so destructors reached from here do not see the dying
// holder through it.
void VsValue::FreePayload(int32_t tag, Payload payload)
{
    switch (tag) {
    case kVsObject: {
        // Read out before the holder goes; a borrowed object becomes null here, which DeleteObject
        // ignores.
        VsObject* object = payload.object->borrowed ? nullptr : payload.object->object;
        delete payload.object;
        DeleteObject(object);
        break;
    }
    case kVsFunction: {
        VsFunction* function = payload.function->function;
        delete payload.function;
        DeleteObject(function);
        break;
    }
    case kVsString:
        delete payload.string;
        break;
    default:
        break;
    }
}

void VsValue::SetString(std::string_view text)
{
    // Checked before the copy: a String would cut what does not fit.
    VsCheckStringLength(static_cast<int64_t>(text.size()));
    SetString(String(text));
}

// Length check, charge and allocation all come before Clear, so if one of them throws, the value
// keeps what it had. The text's length is passed to the holder's allocation as extra bytes, and
// the count starts at 1 for this value.
void VsValue::SetString(String text)
{
    VsCheckStringLength(text.Length());
    VsChargeText(text.Length());
    auto* ref = new (VsExtraBytes { static_cast<std::size_t>(text.Length()) })
        VsStringRef { {}, std::move(text), 1 };
    Clear();
    m_tag = kVsString;
    m_payload.string = ref;
}

// Takes ownership of object, even when it throws. Null is stored as a real holder with nothing in
// it: the null object, which is distinct from undefined.
void VsValue::SetObject(VsObject* object)
{
    VsObjectRef* ref;
    try {
        ref = new VsObjectRef { {}, object, 1, false };
    } catch (...) {
        // The value owned the object from the call on.
        DeleteObject(object);
        throw;
    }
    Clear();
    m_tag = kVsObject;
    m_payload.object = ref;
}

// The caller keeps ownership and must keep the object alive while values share this holder, so a
// failed allocation has nothing to delete here.
void VsValue::SetObjectBorrowed(VsObject* object)
{
    auto* ref = new VsObjectRef { {}, object, 1, true };
    Clear();
    m_tag = kVsObject;
    m_payload.object = ref;
}

// Owns the function under the same rule as SetObject: it is deleted if its holder cannot be
// allocated.
void VsValue::SetFunction(VsFunction* function)
{
    VsFunctionRef* ref;
    try {
        ref = new VsFunctionRef { {}, function, 1 };
    } catch (...) {
        DeleteObject(function);
        throw;
    }
    Clear();
    m_tag = kVsFunction;
    m_payload.function = ref;
}

// Shares an existing holder, which must not be null. Counting comes before Clear because ref may
// be this value's own holder: with a count of 1, clearing first would free it.
void VsValue::SetObjectRef(VsObjectRef* ref)
{
    ++ref->count;
    Clear();
    m_tag = kVsObject;
    m_payload.object = ref;
}

void VsValue::SetFunctionRef(VsFunctionRef* ref)
{
    ++ref->count;
    Clear();
    m_tag = kVsFunction;
    m_payload.function = ref;
}

// Shares the text without copying or charging it again; the count is raised first for the same
// reason as in SetObjectRef.
void VsValue::SetStringRef(VsStringRef* ref)
{
    ++ref->count;
    Clear();
    m_tag = kVsString;
    m_payload.string = ref;
}

// The reference points into the shared holder and is good only as long as some value keeps that
// holder. Other tags get one common empty text.
const String& VsValue::GetString() const
{
    static const String s_empty;
    return m_tag == kVsString ? m_payload.string->text : s_empty;
}

bool VsValue::IsIntegral() const
{
    return m_tag == kVsInteger || (m_tag == kVsNumber && IsIntegralNumber(m_payload.number));
}

String VsValue::FormatNumber(double value)
{
    // The shortest text that reads back as the same number, laid out as ECMAScript's number to
    // string conversion does: 0.5, 1500, 1e+21, 1.5e-7. Worlds show these texts and build VRML
    // text from them.
    if (std::isnan(value))
        return String("NaN");
    if (std::isinf(value))
        return String(value > 0 ? "Infinity" : "-Infinity");
    // Also catches negative zero, which therefore shows no sign.
    if (value == 0)
        return String("0");
    char scientific[64];
    // Without a precision, to_chars gives the shortest digits that read back exactly. 1500 is
    // written as "1.5e+03", from which the digits "15" and the exponent 3 are taken below.
    const auto written = std::to_chars(
        scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const std::string_view text(scientific, static_cast<std::size_t>(written.ptr - scientific));
    const std::size_t e = text.find('e');
    const bool negative = text.front() == '-';
    std::string digits;
    for (const char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.')
            digits += c;
    int exponent = 0;
    // from_chars rejects a leading plus, so it is skipped; a minus is left in place to be read.
    std::from_chars(
        text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    // The decimal point stands after n digits.
    const int n = exponent + 1;
    const int k = static_cast<int>(digits.size());
    std::string out = negative ? "-" : "";
    // Whole numbers: 1500 has n = 4 and k = 2, so two zeros follow "15".
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 123.45 has n = 3 and splits "12345" into "123" and
        // "45".
        out += digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // Small fractions: 0.05 has n = -1, so one zero stands between the point and "5".
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        // Exponent form for the rest: 1e21 has n = 22 and gives "1e+21", 1.5e-7 has n = -6 and
        // gives "1.5e-7".
        out += digits.front();
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += n - 1 < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(n - 1));
    }
    return String(out.data(), static_cast<int>(out.size()));
}

// Each case fills out only for the conversions that exist, so what it does not name stays
// undefined. Undefined and functions convert to nothing but themselves, and an object that is not
// null has no number or integer form.
VsValue VsValue::ConvertTo(VsTag wanted) const
{
    if (wanted == m_tag)
        return *this;
    VsValue out;
    switch (m_tag) {
    case kVsObject: {
        VsObject* object = GetObject();
        if (wanted == kVsInteger && !object)
            out.SetInt(0);
        else if (wanted == kVsNumber && !object)
            out.SetNumber(0);
        else if (wanted == kVsBoolean)
            out.SetBool(object != nullptr);
        else if (wanted == kVsString) {
            if (!object) {
                out.SetString("null");
            } else if (object->GetClassId() == kVsClassString) {
                // Shares the string object's own text holder and needs no method call.
                out = static_cast<VsString*>(object)->GetTextValue();
            } else {
                // The script may define toString itself, so out can end up with a tag other than
                // string; callers that need a text must check. Without such a method the result is
                // undefined.
                VsValue method = object->FindMethod("toString");
                if (method.IsFunction()) {
                    VsValue thisValue;
                    // Sharing this value's holder keeps a single owner; a new holder from
                    // SetObject would delete the object a second time.
                    thisValue.SetObjectRef(m_payload.object);
                    method.GetFunction()->Call(out, thisValue, VsValue());
                }
            }
        }
        break;
    }
    case kVsInteger:
        if (wanted == kVsNumber)
            out.SetNumber(m_payload.integer);
        else if (wanted == kVsBoolean)
            out.SetBool(m_payload.integer != 0);
        else if (wanted == kVsString)
            out.SetString(FormatInteger(m_payload.integer));
        break;
    case kVsNumber:
        if (wanted == kVsInteger)
            out.SetInt(NumberToInteger(m_payload.number));
        else if (wanted == kVsBoolean)
            out.SetBool(m_payload.number != 0);
        else if (wanted == kVsString) {
            VsChargeNumberText();
            out.SetString(FormatNumber(m_payload.number));
        }
        break;
    case kVsBoolean:
        if (wanted == kVsInteger)
            out.SetInt(m_payload.boolean ? 1 : 0);
        else if (wanted == kVsNumber)
            out.SetNumber(m_payload.boolean ? 1 : 0);
        else if (wanted == kVsString)
            out.SetString(m_payload.boolean ? "true" : "false");
        break;
    case kVsString: {
        const std::string_view text = m_payload.string->text.View();
        if (wanted == kVsInteger) {
            int32_t value;
            if (ParseInteger(text, value))
                out.SetInt(value);
        } else if (wanted == kVsNumber) {
            double value;
            if (ParseNumber(text, value))
                out.SetNumber(value);
        } else if (wanted == kVsBoolean) {
            // Judged by length alone, so "0" and "false" are both true.
            out.SetBool(!text.empty());
        } else if (wanted == kVsObject) {
            // A string used as an object: its length and methods.
            out.SetObject(VsNewStringObject(text));
        }
        break;
    }
    default:
        break;
    }
    return out;
}

const char* VsValue::TypeNameOfTag(int32_t tag)
{
    switch (tag) {
    case kVsFunction:
        return "function";
    case kVsObject:
        return "object";
    case kVsInteger:
    case kVsNumber:
        return "number";
    case kVsBoolean:
        return "boolean";
    case kVsString:
        return "string";
    default:
        return "undefined";
    }
}

// A value without a string form gives an empty text here, so Describe shows undefined as
// "undefined()".
String VsValue::ToDebugString() const
{
    char buffer[32];
    const VsValue text = ConvertTo(kVsString);
    TruncateText(text.GetString().View(), buffer, sizeof buffer);
    return String(buffer);
}

String VsValue::Describe() const
{
    return String(TypeName()) + "(" + ToDebugString() + ")";
}

// With a 32-byte buffer, a 40-byte text leaves its first 28 bytes, three dots and the terminator.
// Buffers under four bytes get no dots, since these would start before the buffer.
void VsValue::TruncateText(std::string_view text, char* buffer, std::size_t size)
{
    if (size == 0)
        return;
    const std::size_t count = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    if (text.size() >= size - 1 && size > 3)
        std::memcpy(buffer + size - 4, "...", 3);
}

// The new value owns the instance that NewInstance returns. The null object and the other tags are
// copied as usual and share their holder.
VsValue VsValue::ToPrimitive() const
{
    VsObject* object = GetObject();
    if (!object)
        return *this;
    return VsValue(object->NewInstance());
}

// The owner link, set through SetOwnerNode, tells whether an object still belongs to an array. The
// IsA test must come before the cast, since GetOwner is a member of plain objects.
VsValue VsValue::ResolveOwner(const VsValue& value)
{
    VsObject* object = value.GetObject();
    if (object && object->IsA(kVsClassPlainObject)) {
        VsObject* owner = static_cast<VsPlainObject*>(object)->GetOwner();
        if (owner && owner->IsA(kVsClassArray))
            return value.ToPrimitive();
    }
    return value;
}

void VsValue::SetOwnerNode(const VsValue& value, VsObject* owner)
{
    VsObject* object = value.GetObject();
    if (object && object->IsA(kVsClassPlainObject))
        static_cast<VsPlainObject*>(object)->SetOwner(owner);
}

// An operand without the needed conversion leaves result undefined, which is the one signal for
// the mismatch error at the end.
VsValue VsValue::UnaryOp(int32_t op, const VsValue& value)
{
    if (value.IsUndefined())
        throw VsException(kVsErrUninitialized);
    VsValue result;
    switch (op) {
    case kVsOpNot:
        result = value.ConvertTo(kVsBoolean);
        if (!result.IsUndefined())
            result.SetBool(!result.GetBool());
        break;
    case kVsOpAdd:
    case kVsOpSub: {
        const VsValue number = value.ConvertTo(kVsNumber);
        // Negation is done on doubles, so negating the integer -2147483648 yields the number
        // 2147483648 instead of overflowing.
        if (!number.IsUndefined())
            result = NumberResult(op == kVsOpSub ? -number.GetNumber() : number.GetNumber());
        break;
    }
    case kVsOpBitNot:
        // The operand is truncated to an integer first: ~5.7 becomes ~5, which is -6.
        result = value.ConvertTo(kVsInteger);
        if (!result.IsUndefined())
            result.SetInt(~result.GetInt());
        break;
    default:
        break;
    }
    if (result.IsUndefined())
        throw VsException(kVsErrUnaryMismatch, OperatorText(op), value.Describe().View());
    return result;
}

// Tries VsFastBinary for a numeric left operand, then falls back to converting both sides as the
// operator requires. As in UnaryOp, an undefined result at the end means that the operands do not
// fit the operator.
VsValue VsValue::BinaryOp(int32_t op, const VsValue& left, const VsValue& right)
{
    if (left.IsUndefined() || right.IsUndefined())
        throw VsException(kVsErrUninitialized);
    VsValue result = left.IsNumeric() ? left : VsValue();
    if (result.IsNumeric() && VsFastBinary(op, result, right))
        return result;
    // result may still hold the copy of left made for the fast path; left in place, it would pass
    // for an answer and hide a mismatch.
    result.Clear();
    // Converts both sides to numbers and applies the operation, leaving result undefined if either
    // has no number form. true * 2.5 gives 2.5.
    auto numbers = [&](auto apply) {
        const VsValue a = left.ConvertTo(kVsNumber);
        const VsValue b = right.ConvertTo(kVsNumber);
        if (!a.IsUndefined() && !b.IsUndefined())
            result = NumberResult(apply(a.GetNumber(), b.GetNumber()));
    };
    // The same for 32-bit integers; fractions are cut off and large numbers wrap before the
    // operation.
    auto integers = [&](auto apply) {
        const VsValue a = left.ConvertTo(kVsInteger);
        const VsValue b = right.ConvertTo(kVsInteger);
        if (!a.IsUndefined() && !b.IsUndefined())
            result.SetInt(apply(a.GetInt(), b.GetInt()));
    };
    switch (op) {
    case kVsOpAdd:
        // One string is enough to make this a concatenation: "a" + 1 gives "a1". Without a string,
        // both sides are added as numbers, so true + 1 gives 2.
        if (left.GetTag() == kVsString || right.GetTag() == kVsString) {
            const VsValue a = left.ConvertTo(kVsString);
            const VsValue b = right.ConvertTo(kVsString);
            // Checks the tags and not just for undefined, because an object's toString may have
            // answered something that is not a string.
            if (a.GetTag() == kVsString && b.GetTag() == kVsString) {
                // Added in 64 bits, as the sum of two int lengths could overflow, and checked
                // before the joined text is built.
                VsCheckStringLength(int64_t { a.GetString().Length() } + b.GetString().Length());
                result.SetString(a.GetString() + b.GetString());
            }
        } else {
            numbers([](double a, double b) { return a + b; });
        }
        break;
    case kVsOpSub:
        numbers([](double a, double b) { return a - b; });
        break;
    case kVsOpMul:
        numbers([](double a, double b) { return a * b; });
        break;
    case kVsOpDiv: {
        // Tested ahead of the division, so a zero divisor throws here instead of giving an
        // infinity.
        const VsValue divisor = right.ConvertTo(kVsNumber);
        if (divisor.IsUndefined() || divisor.GetNumber() == 0)
            throw VsException(kVsErrDivisionByZero);
        numbers([](double a, double b) { return a / b; });
        break;
    }
    case kVsOpMod:
        // fmod keeps the sign of the left operand and works on fractions: -7.5 % 2 gives -1.5.
        numbers([](double a, double b) { return std::fmod(a, b); });
        break;
    case kVsOpBitAnd:
        integers([](int32_t a, int32_t b) { return a & b; });
        break;
    case kVsOpBitOr:
        integers([](int32_t a, int32_t b) { return a | b; });
        break;
    case kVsOpBitXor:
        integers([](int32_t a, int32_t b) { return a ^ b; });
        break;
    case kVsOpShiftLeft:
        integers([](int32_t a, int32_t b) {
            // Shifted as unsigned so that bits may move through the sign. Only the low five bits
            // of the count are used, which keeps it below the width: 1 << 33 gives 2.
            return static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31));
        });
        break;
    case kVsOpShiftRight:
        // The sign is kept: -8 >> 1 gives -4.
        integers([](int32_t a, int32_t b) { return a >> (b & 31); });
        break;
    case kVsOpShiftRightZero:
        integers([](int32_t a, int32_t b) {
            // Zeros come in from the left: -1 >>> 28 gives 15.
            return static_cast<int32_t>(static_cast<uint32_t>(a) >> (b & 31));
        });
        break;
    case kVsOpAnd:
    case kVsOpOr: {
        // Both operands are already evaluated here, and the result is a boolean rather than one of
        // the operands. Both must have a boolean form, even if the left one settles the answer.
        const VsValue a = left.ConvertTo(kVsBoolean);
        const VsValue b = right.ConvertTo(kVsBoolean);
        if (!a.IsUndefined() && !b.IsUndefined())
            result.SetBool(
                op == kVsOpAnd ? a.GetBool() && b.GetBool() : a.GetBool() || b.GetBool());
        break;
    }
    case kVsOpEqual:
        result = Compare(left, right, true, false);
        break;
    case kVsOpNotEqual:
        result = Negated(Compare(left, right, true, false));
        break;
    case kVsOpGreater:
        result = Compare(left, right, false, true);
        break;
    case kVsOpLess:
        result = Compare(left, right, false, false);
        break;
    case kVsOpGreaterEqual:
        // a >= b is computed as not a < b, and <= below as not a > b, so Compare needs to know
        // just the two strict orders.
        result = Negated(Compare(left, right, false, false));
        break;
    case kVsOpLessEqual:
        result = Negated(Compare(left, right, false, true));
        break;
    default:
        break;
    }
    // Undefined operands were turned away at the top, so this covers operands that do not convert
    // or have no order, and operator codes that the switch does not know.
    if (result.IsUndefined())
        throw VsException(kVsErrBinaryMismatch, left.Describe().View(), OperatorText(op),
            right.Describe().View());
    return result;
}

// Spells an operator code for the mismatch messages; unknown codes become "op", so the messages
// get a text for them too.
const char* VsValue::OperatorText(int32_t op)
{
    switch (op) {
    case kVsOpNot:
        return "!";
    case kVsOpMod:
        return "%";
    case kVsOpBitAnd:
        return "&";
    case kVsOpMul:
        return "*";
    case kVsOpAdd:
        return "+";
    case kVsOpSub:
        return "-";
    case kVsOpDiv:
        return "/";
    case kVsOpLess:
        return "<";
    case kVsOpGreater:
        return ">";
    case kVsOpBitXor:
        return "^";
    case kVsOpBitOr:
        return "|";
    case kVsOpBitNot:
        return "~";
    case kVsOpEqual:
        return "==";
    case kVsOpNotEqual:
        return "!=";
    case kVsOpLessEqual:
        return "<=";
    case kVsOpGreaterEqual:
        return ">=";
    case kVsOpAnd:
        return "&&";
    case kVsOpOr:
        return "||";
    case kVsOpShiftLeft:
        return "<<";
    case kVsOpShiftRight:
        return ">>";
    case kVsOpShiftRightZero:
        return ">>>";
    default:
        return "op";
    }
}

// Makes the file-local KeyText available to other callers.
String VsKeyText(const VsValue& key)
{
    return KeyText(key);
}

} // namespace orbisk
