/*
 * Implements the script String object: its methods, its property lookup, its equality and its
 * constructor. A property read tries the length, then the object's own properties, then a fixed
 * table of native routines, whose function objects are made on first use and kept per thread. A
 * routine takes its text from thisValue, which may be a plain string value or a String object,
 * reads its arguments, and writes a new value into result without changing the source text.
 * Searches and equal-length comparisons report the bytes they walk through VsChargeWalk, so that
 * long scans are accounted for. Positions and lengths count bytes.
 */
#include "script/VsString.h"

#include "script/VsArgs.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsHeap.h"
#include "script/VsLibrary.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace orbisk {

namespace {

constexpr const char* kClassName = "String";

// Gives the text that a method works on, for both forms of this. The result is a reference, so the
// routines use it only while their own thisValue parameter is alive.
const String& ThisText(const VsValue& thisValue, const char* method)
{
    if (thisValue.GetTag() == kVsString)
        return thisValue.GetString();
    return static_cast<VsString*>(VsGetObjectOfClass(thisValue, kVsClassString, method, kClassName))
        ->GetText();
}

VsValue& Answer(VsValue& result, std::string_view text)
{
    result.SetString(text);
    return result;
}

// A tag around the text; the tags with an argument put it into the opening tag unchanged.
template <const char* Method, const char* Open, const char* Close>
VsValue& Tag(VsValue& result, VsValue thisValue, VsValue)
{
    // Method is only the name passed along for the class check; the markup comes from Open and
    // Close.
    const String& text = ThisText(thisValue, Method);
    // Checked before the output is built, so an overlong result is refused before its memory is
    // taken. The sum is made in 64 bits because a 32-bit length plus the allowance could overflow.
    VsCheckStringLength(int64_t { text.Length() } + 16);
    std::string out(Open);
    out += text.View();
    out += Close;
    return Answer(result, out);
}

// Builds Open, argument, Middle, text, Close. For the text "top" and the argument "a", the anchor
// row gives <A NAME="a">top</A>. The argument is not escaped, so a quote in it appears as it is in
// the tag.
template <const char* Method, const char* Open, const char* Middle, const char* Close>
VsValue& TagWithArgument(VsValue& result, VsValue thisValue, VsValue arguments)
{
    const String& text = ThisText(thisValue, Method);
    String argument;
    VsArgsString(arguments, Method, kClassName, argument);
    // The 32 covers the fixed parts of each row: the longest, those of the font colour tag, take
    // 13 + 2 + 7 = 22 bytes.
    VsCheckStringLength(int64_t { text.Length() } + argument.Length() + 32);
    std::string out(Open);
    out += argument.View();
    out += Middle;
    out += text.View();
    out += Close;
    return Answer(result, out);
}

// Named arrays because a string literal cannot be a template argument. These names go to the
// argument and class checks; scripts look methods up by the names in kMethods, which for fontcolor
// and fontsize are spelled in lower case.
constexpr char kAnchor[] = "anchor", kBig[] = "big", kBlink[] = "blink", kBold[] = "bold",
               kFixed[] = "fixed", kFontColor[] = "fontColor", kFontSize[] = "fontSize",
               kItalics[] = "italics", kLink[] = "link", kSmall[] = "small", kStrike[] = "strike",
               kSub[] = "sub", kSup[] = "sup";
constexpr char kAnchorOpen[] = "<A NAME=\"", kQuoteEnd[] = "\">", kAnchorClose[] = "</A>",
               kLinkOpen[] = "<A HREF=\"", kFontColorOpen[] = "<FONT COLOR=\"",
               kFontClose[] = "</FONT>", kFontSizeOpen[] = "<FONTSIZE=", kAngle[] = ">",
               kFontSizeClose[] = "</FONTSIZE>", kBigOpen[] = "<BIG>", kBigClose[] = "</BIG>",
               kBlinkOpen[] = "<BLINK>", kBlinkClose[] = "</BLINK>", kBoldOpen[] = "<B>",
               kBoldClose[] = "</B>", kFixedOpen[] = "<TT>", kFixedClose[] = "</TT>",
               kItalicsOpen[] = "<I>", kItalicsClose[] = "</I>", kSmallOpen[] = "<SMALL>",
               kSmallClose[] = "</SMALL>", kStrikeOpen[] = "<STRIKE>", kStrikeClose[] = "</STRIKE>",
               kSubOpen[] = "<SUB>", kSubClose[] = "</SUB>", kSupOpen[] = "<SUP>",
               kSupClose[] = "</SUP>";

// A search goes from one place where the pattern's first byte stands to the next, and compares
// the rest of the pattern there. It is charged by what it walks, a place counting as this many
// bytes, as it goes: a pattern that matches in part at every place walks far more than the text.
constexpr int64_t kPlaceBytes = 16;
// Walked bytes are gathered up to this amount, 65536, before a charge is made, which spares a call
// at every place. A two-byte pattern that fails at adjacent places costs 18 a place, so the first
// charge comes after 3641 of them.
constexpr int64_t kBytesPerCharge = int64_t { 1 } << 16;

// Where pattern first lies in text at or after from.
std::size_t FindCharged(std::string_view text, std::string_view pattern, std::size_t from)
{
    // The code below needs a first byte to look for, and its unsigned subtraction would wrap if
    // the pattern were longer than the text. The library call settles both cases, uncharged.
    if (pattern.empty() || pattern.size() > text.size())
        return text.find(pattern, from);
    // Places from end on leave too little of the text for the pattern.
    const std::size_t end = text.size() - pattern.size() + 1;
    int64_t walked = 0;
    std::size_t found = std::string_view::npos;
    for (std::size_t at = from; at < end;) {
        // Looking only below end guarantees that the whole pattern fits at any hit, so the memcmp
        // stays inside the text.
        const void* hit = std::memchr(text.data() + at, pattern[0], end - at);
        if (!hit) {
            walked += static_cast<int64_t>(end - at);
            break;
        }
        const auto place = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        // Counts the bytes skipped to reach the place and the full pattern length, even if the
        // comparison stops early. Finding "ab" in "aab" costs 16 + 0 + 2 = 18 at place 0, then the
        // same at place 1, where it matches.
        walked += kPlaceBytes + static_cast<int64_t>(place - at + pattern.size());
        if (std::memcmp(text.data() + place + 1, pattern.data() + 1, pattern.size() - 1) == 0) {
            found = place;
            break;
        }
        if (walked >= kBytesPerCharge)
            VsChargeWalk(std::exchange(walked, 0));
        // Moves on by one byte rather than by the pattern's length, since a match may overlap a
        // failed place.
        at = place + 1;
    }
    // Charges what is left since the last full batch, whether or not a match was found.
    VsChargeWalk(walked);
    return found;
}

// Where pattern last lies in text.
std::size_t FindLastCharged(std::string_view text, std::string_view pattern)
{
    if (pattern.empty() || pattern.size() > text.size())
        return text.rfind(pattern);
    int64_t walked = 0;
    std::size_t found = std::string_view::npos;
    // Here end is exclusive and moves down: the search covers places 0 to end - 1. In "abab" with
    // "ab" it starts at 3, and the first hit, place 2, is the answer.
    for (std::size_t end = text.size() - pattern.size() + 1; end > 0;) {
        const void* hit = memrchr(text.data(), pattern[0], end);
        if (!hit) {
            walked += static_cast<int64_t>(end);
            break;
        }
        const auto place = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        walked += kPlaceBytes + static_cast<int64_t>(end - place + pattern.size());
        if (std::memcmp(text.data() + place + 1, pattern.data() + 1, pattern.size() - 1) == 0) {
            found = place;
            break;
        }
        if (walked >= kBytesPerCharge)
            VsChargeWalk(std::exchange(walked, 0));
        // Leaves out the place just tried. After place 0 this makes end 0 and stops the loop.
        end = place;
    }
    VsChargeWalk(walked);
    return found;
}

VsValue& CharAt(VsValue& result, VsValue thisValue, VsValue arguments)
{
    const String& text = ThisText(thisValue, "charAt");
    int32_t index = 0;
    VsArgsInt(arguments, "charAt", kClassName, index);
    // The last valid index is the length minus one, so any index into an empty text throws.
    if (index < 0 || index >= text.Length())
        ThrowInvalidParameters("charAt", nullptr);
    return Answer(result, text.View().substr(index, 1));
}

VsValue& IndexOf(VsValue& result, VsValue thisValue, VsValue arguments)
{
    const String& text = ThisText(thisValue, "indexOf");
    String pattern;
    int32_t from = 0;
    switch (VsArgCount(arguments)) {
    case 1:
        VsArgsString(arguments, "indexOf", kClassName, pattern);
        break;
    case 2:
        VsArgsStringInt(arguments, "indexOf", kClassName, pattern, from);
        // A start equal to the length is refused too, so the two-argument form throws on an empty
        // text, while the one-argument form searches it from 0.
        if (from < 0 || from >= text.Length())
            ThrowInvalidParameters("indexOf", nullptr);
        break;
    default:
        ThrowInvalidParameters("indexOf", nullptr);
    }
    const size_t found = FindCharged(text.View(), pattern.View(), from);
    result.SetInt(found == std::string_view::npos ? -1 : static_cast<int32_t>(found));
    return result;
}

// Scripts compare the answer with -1 as they do for indexOf, so a missing pattern gives -1.
VsValue& LastIndexOf(VsValue& result, VsValue thisValue, VsValue arguments)
{
    std::string_view text = ThisText(thisValue, "lastIndexOf").View();
    String pattern;
    int32_t upTo = 0;
    switch (VsArgCount(arguments)) {
    case 1:
        VsArgsString(arguments, "lastIndexOf", kClassName, pattern);
        break;
    case 2:
        VsArgsStringInt(arguments, "lastIndexOf", kClassName, pattern, upTo);
        if (upTo < 0 || upTo >= static_cast<int32_t>(text.size()))
            ThrowInvalidParameters("lastIndexOf", nullptr);
        // A match must lie within positions 0 to upTo.
        text = text.substr(0, upTo + 1);
        break;
    default:
        ThrowInvalidParameters("lastIndexOf", nullptr);
    }
    // The cut above bounds the end of a match, not its start. In "abcabc", looking for "abc" with
    // upTo 4 searches "abcab" and gives 0; with upTo 5 it gives 3.
    const size_t found = FindLastCharged(text, pattern.View());
    result.SetInt(found == std::string_view::npos ? -1 : static_cast<int32_t>(found));
    return result;
}

VsValue& Substring(VsValue& result, VsValue thisValue, VsValue arguments)
{
    const String& text = ThisText(thisValue, "substring");
    int32_t a = 0;
    int32_t b = 0;
    VsArgsIntInt(arguments, "substring", kClassName, a, b);
    // The two positions may come in either order: on "hello", both (1, 4) and (4, 1) give "ell".
    const int32_t low = std::min(a, b);
    const int32_t high = std::max(a, b);
    // high may equal the length, as it is exclusive, but low may not, so an empty text always
    // throws.
    if (low < 0 || low >= text.Length() || high > text.Length())
        ThrowInvalidParameters("substring", nullptr);
    return Answer(result, text.View().substr(low, high - low));
}

// Works on a copy of the text, byte by byte. Bytes outside the ASCII letters pass through, so the
// length stays the same.
template <bool Upper> VsValue& MapCase(VsValue& result, VsValue thisValue, VsValue)
{
    std::string text(ThisText(thisValue, Upper ? "toUpperCase" : "toLowerCase").View());
    // ASCII letters only, whatever the process locale.
    for (char& c : text) {
        if (Upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!Upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return Answer(result, text);
}

struct MethodRow {
    std::string_view name;
    VsNativeRoutine routine;
};

// The array size must match the number of rows, and a row's index is also its slot in the
// per-thread cache. Names are matched exactly, including case.
constexpr std::array<MethodRow, 19> kMethods { {
    { "anchor", TagWithArgument<kAnchor, kAnchorOpen, kQuoteEnd, kAnchorClose> },
    { "big", Tag<kBig, kBigOpen, kBigClose> },
    { "blink", Tag<kBlink, kBlinkOpen, kBlinkClose> },
    { "bold", Tag<kBold, kBoldOpen, kBoldClose> },
    { "charAt", CharAt },
    { "fixed", Tag<kFixed, kFixedOpen, kFixedClose> },
    { "fontcolor", TagWithArgument<kFontColor, kFontColorOpen, kQuoteEnd, kFontClose> },
    { "fontsize", TagWithArgument<kFontSize, kFontSizeOpen, kAngle, kFontSizeClose> },
    { "indexOf", IndexOf },
    { "italics", Tag<kItalics, kItalicsOpen, kItalicsClose> },
    { "lastIndexOf", LastIndexOf },
    { "link", TagWithArgument<kLink, kLinkOpen, kQuoteEnd, kAnchorClose> },
    { "small", Tag<kSmall, kSmallOpen, kSmallClose> },
    { "strike", Tag<kStrike, kStrikeOpen, kStrikeClose> },
    { "sub", Tag<kSub, kSubOpen, kSubClose> },
    { "substring", Substring },
    { "sup", Tag<kSup, kSupOpen, kSupClose> },
    { "toLowerCase", MapCase<false> },
    { "toUpperCase", MapCase<true> },
} };

} // namespace

// The function values of the table, made once per thread and shared by every String object.
VsValue VsFindStringMethod(std::string_view name)
{
    thread_local std::array<VsValue, kMethods.size()> t_cache;
    for (size_t i = 0; i < kMethods.size(); ++i) {
        if (name != kMethods[i].name)
            continue;
        // Made on first request only. Later requests on this thread return the same function
        // object, so a method read twice is one function.
        if (!t_cache[i].IsFunction())
            t_cache[i] = VsValue(new VsNativeFunction(kMethods[i].name, kMethods[i].routine));
        return t_cache[i];
    }
    return VsValue();
}

// The unique_ptr owns the copy while its methods are being copied, so it is freed if that throws;
// release then passes it to the caller.
VsObject* VsString::NewInstance() const
{
    auto copy = std::make_unique<VsString>(m_text);
    CopyMethods(*copy);
    return copy.release();
}

VsValue VsString::GetProperty(std::string_view name)
{
    // Tested first, so an own property called "length" cannot hide the real length. An own
    // property with a method's name does hide that method, unless its value is undefined.
    if (name == "length")
        return VsValue(static_cast<int32_t>(GetText().Length()));
    VsValue own = VsBuiltinObject::GetProperty(name);
    if (!own.IsUndefined())
        return own;
    return VsFindStringMethod(name);
}

bool VsString::Equals(VsObject* other)
{
    if (!other || !other->IsA(kVsClassString))
        return false;
    const std::string_view a = static_cast<VsString*>(other)->GetText().View();
    const std::string_view b = GetText().View();
    // Texts of different sizes are unequal without looking at their bytes, so only equal sizes are
    // charged, before the comparison is made.
    if (a.size() == b.size())
        VsChargeWalk(static_cast<int64_t>(a.size()));
    return a == b;
}

VsObject* VsNewStringObject(std::string_view text)
{
    return new VsString(text);
}

VsValue& VsConstructString(VsValue& result, VsValue thisValue, VsValue arguments)
{
    if (VsArgCount(arguments) != 1)
        ThrowInvalidParameters("String", nullptr);
    const VsValue text = VsArg(arguments, 0).ConvertTo(kVsString);
    // Conversion may yield something other than a string; such an argument is refused before any
    // object is made.
    if (text.GetTag() != kVsString)
        ThrowInvalidParameters("String", nullptr);
    VsConstructInto(thisValue, new VsString(text), "String");
    // The new object is delivered through thisValue, so the call's own result is left cleared.
    result.Clear();
    return result;
}

} // namespace orbisk
