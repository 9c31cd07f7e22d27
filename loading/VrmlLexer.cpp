#include "loading/VrmlLexer.h"

#include "core/FieldDecl.h"
#include "core/FieldTypes.h"
#include "core/SceneBuilder.h"
#include "platform/sys/HexDigit.h"

#include <sys/mman.h>

#include <cfloat>
#include <charconv>
#include <new>
#include <unordered_map>
#include <utility>

namespace orbisk {

namespace {

// Beyond this many accumulated items no field could hold the value; stop before memory runs out.
constexpr std::size_t kMaxAccumulatedItems = std::size_t(4) * kMaxFieldElements;
// Exponent digits beyond this magnitude change nothing but the overflow.
constexpr int32_t kMaxExponent = 100000;

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

// Adds a digit to an integer's magnitude; false, with the magnitude left as it was, once the
// number no longer fits an SFInt32 (a negative integer reaches one further: -2147483648 is one).
bool AddIntegerDigit(uint32_t& magnitude, int digit, bool negative)
{
    const uint64_t next = uint64_t(magnitude) * 10 + uint32_t(digit - '0');
    if (next > (negative ? 2147483648u : 2147483647u))
        return false;
    magnitude = static_cast<uint32_t>(next);
    return true;
}

struct Keyword {
    int32_t token;
    int32_t typeCode;
};

const std::unordered_map<std::string_view, Keyword>& Keywords()
{
    static const std::unordered_map<std::string_view, Keyword> table = [] {
        std::unordered_map<std::string_view, Keyword> words = {
            { "field", { kTokenField, 0 } },
            { "exposedField", { kTokenExposedField, 0 } },
            { "eventIn", { kTokenEventIn, 0 } },
            { "eventOut", { kTokenEventOut, 0 } },
            { "Script", { kTokenScript, 0 } },
            { "PROTO", { kTokenProto, 0 } },
            { "EXTERNPROTO", { kTokenExternProto, 0 } },
            { "IS", { kTokenIs, 0 } },
            { "DEF", { kTokenDef, 0 } },
            { "USE", { kTokenUse, 0 } },
            { "ROUTE", { kTokenRoute, 0 } },
            { "TO", { kTokenTo, 0 } },
            { "TRUE", { kTokenTrue, 0 } },
            { "FALSE", { kTokenFalse, 0 } },
            { "NULL", { kTokenNull, 0 } },
        };
        for (int32_t type = kSFBool; type <= kLastFieldType; ++type) {
            const FieldTypeInfo& info = GetFieldTypeInfo(type);
            words.emplace(info.name, Keyword { kTokenFirstTypeName + info.tokenOrder, type });
        }
        return words;
    }();
    return table;
}

} // namespace

VrmlLexer::VrmlLexer(SceneBuilder& owner)
    : m_owner(owner)
{
    m_text.reserve(128);
    m_strings.reserve(128);
}

void VrmlLexer::SetInputString(std::string_view text)
{
    m_input.SetMemory(text);
    Reset();
}

void VrmlLexer::SetInputStream(StreamJob* stream)
{
    m_input.SetStream(stream);
    Reset();
}

std::byte* ChunkPool::Take()
{
    if (m_free == m_chunks.size()) {
        // Twice the size, so that a block aligned to its size fits; the rest is unmapped.
        void* mapped = mmap(
            nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        auto* start = static_cast<std::byte*>(mapped);
        const std::size_t head
            = (kChunkBytes - reinterpret_cast<uintptr_t>(start) % kChunkBytes) % kChunkBytes;
        if (head != 0)
            munmap(start, head);
        munmap(start + head + kChunkBytes, kChunkBytes - head);
        madvise(start + head, kChunkBytes, MADV_HUGEPAGE);
        m_chunks.push_back(start + head);
    }
    return m_chunks[m_free++];
}

void ChunkPool::Discard(std::byte* chunk)
{
    if (chunk != m_chunks.front())
        madvise(chunk, kChunkBytes, MADV_DONTNEED);
}

void ChunkPool::Release()
{
    for (std::byte* chunk : m_chunks)
        munmap(chunk, kChunkBytes);
    m_chunks.clear();
    m_free = 0;
}

void VrmlLexer::CloseInput()
{
    ClearNumbers();
    m_chunkPool.Release();
}

void VrmlLexer::ClearNumbers()
{
    m_floats.Clear();
    m_ints.Clear();
    m_doubles.Clear();
    m_chunkPool.GiveAllBack();
}

void VrmlLexer::Reset()
{
    m_current = '\n';
    m_line = 0;
    m_previousRaw = -1;
    m_numberContext = false;
    ClearNumbers();
    m_strings.clear();
}

int VrmlLexer::FoldLineBreak(int c)
{
    while ((c == '\r' || c == '\n') && (m_previousRaw == '\r' || m_previousRaw == '\n')
        && c != m_previousRaw) {
        // The second half of a CR LF or LF CR pair.
        m_previousRaw = -1;
        c = m_input.GetChar();
    }
    m_previousRaw = c;
    return c == '\r' ? '\n' : c;
}

bool VrmlLexer::IsIdChar(int c)
{
    if (c < 0x21 || c > 0xFF)
        return false;
    switch (c) {
    case '"':
    case '#':
    case '\'':
    case ',':
    case '.':
    case '[':
    case '\\':
    case ']':
    case '{':
    case '}':
        return false;
    default:
        return true;
    }
}

int32_t VrmlLexer::ValueTokenForFieldType(int32_t type)
{
    return IsFieldType(type) ? kTokenFirstFieldName + GetFieldTypeInfo(type).tokenOrder : -1;
}

int32_t VrmlLexer::ReadToken()
{
    m_value = TokenValue();
    for (;;) {
        SkipSpaces();
        if (m_current < 0)
            return kTokenEnd;
        if (m_current == '#') {
            while (m_current != '\n' && m_current >= 0)
                Advance();
            continue;
        }
        if (m_current == '/') {
            Advance();
            if (m_current != '*') {
                m_value.integer = '/';
                return '/';
            }
            SkipBlockComment();
            continue;
        }
        break;
    }

    if (m_current == '"')
        return ReadString();
    if (IsDigit(m_current) || m_current == '.' || m_current == '-')
        return ReadNumber();
    if (m_current == '+' && m_numberContext) {
        Advance();
        if (IsDigit(m_current) || m_current == '.')
            return ReadNumber();
        m_text.assign(1, '+');
        return ReadWord();
    }
    if (IsIdFirstChar(m_current)) {
        m_text.clear();
        return ReadWord();
    }
    const int token = m_current;
    m_value.integer = token;
    Advance();
    return token;
}

void VrmlLexer::SkipSpaces()
{
    while (IsSpace(m_current)) {
        if (m_current == '\n')
            ++m_line;
        // The bytes after the current one, folded as GetChar folds them.
        const uint8_t* next = m_input.Position();
        const uint8_t* const end = m_input.End();
        int previous = m_previousRaw;
        for (; next != end; ++next) {
            const int c = *next;
            if (c == '\n' || c == '\r') {
                if ((previous == '\r' || previous == '\n') && c != previous) {
                    // The second half of a CR LF or LF CR pair.
                    previous = -1;
                    continue;
                }
                ++m_line;
            } else if (!IsSpace(c)) {
                break;
            }
            previous = c;
        }
        m_input.SkipTo(next);
        m_previousRaw = previous;
        Advance();
    }
}

int32_t VrmlLexer::AccumulateNumbers(NumberKind kind)
{
    for (;;) {
        const int32_t token = ReadToken();
        if (token != kTokenInteger && (token != kTokenFloat || kind == NumberKind::Int32))
            return token;
        switch (kind) {
        case NumberKind::Float:
            AccumulateFloat(ToFloat(m_value.number));
            break;
        case NumberKind::Double:
            AccumulateDouble(m_value.number);
            break;
        case NumberKind::Int32:
            AccumulateInt32(m_value.integer);
            break;
        }
    }
}

int32_t VrmlLexer::ReadWord()
{
    while (IsIdChar(m_current)) {
        m_text += static_cast<char>(m_current);
        Advance();
    }
    return LookupWord(m_text);
}

void VrmlLexer::SkipBlockComment()
{
    for (;;) {
        Advance();
        if (m_current < 0)
            m_owner.Fail(kMsgEndInComment);
        if (m_current == '\n')
            ++m_line;
        if (m_current != '*')
            continue;
        // The character after a '*' closes the comment only when it is '/'; any other one,
        // a second '*' included, is passed over.
        Advance();
        if (m_current < 0)
            m_owner.Fail(kMsgEndInComment);
        if (m_current == '\n')
            ++m_line;
        if (m_current == '/')
            break;
    }
    Advance();
}

int32_t VrmlLexer::ReadString()
{
    m_text.clear();
    for (;;) {
        Advance();
        if (m_current < 0)
            m_owner.Fail(kMsgEndInString);
        if (m_current == '"')
            break;
        if (m_current == '\\') {
            Advance();
            if (m_current < 0)
                m_owner.Fail(kMsgEndInString);
            if (m_current != '"' && m_current != '\\')
                m_text += '\\';
        }
        if (m_current == '\n')
            ++m_line;
        m_text += static_cast<char>(m_current);
    }
    Advance();
    return kTokenString;
}

namespace {

// The value of mantissa * 10^power when both the mantissa and the power of ten are exact doubles:
// one correctly rounded operation then gives the correctly rounded double.
inline bool ExactDecimal(uint64_t mantissa, int64_t power, bool negative, double& value)
{
    static constexpr double kPowers[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
        1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };
    if (mantissa > (uint64_t(1) << 53) || power < -22 || power > 22)
        return false;
    const double exact = static_cast<double>(mantissa);
    value = power >= 0 ? exact * kPowers[power] : exact / kPowers[-power];
    if (negative)
        value = -value;
    return true;
}

// The digits of a floating literal as it is scanned: its text, for the library conversion, and
// while it has at most 19 significant digits its exact value as an integer, which with one exact
// power of ten gives the correctly rounded double at once.
class FloatText {
public:
    explicit FloatText(std::string& spill)
        : m_spill(spill)
    {
    }

    void Append(char c)
    {
        if (m_length < kInline)
            m_inline[m_length++] = c;
        else
            Spill(c);
    }

    void Digit(int c, bool fraction)
    {
        Append(static_cast<char>(c));
        if (m_significant == 0 && c == '0') {
            // Leading zeros change nothing but the place of the point.
            m_fractionDigits += fraction;
            return;
        }
        if (m_significant == kMaxExactDigits) {
            m_exact = false;
            return;
        }
        m_mantissa = m_mantissa * 10 + static_cast<uint64_t>(c - '0');
        ++m_significant;
        m_fractionDigits += fraction;
    }

    double Convert(bool negative, int32_t exponent) const
    {
        const int64_t power = exponent - m_fractionDigits;
        double value = 0;
        if (m_exact && ExactDecimal(m_mantissa, power, negative, value))
            return value;
        const std::string_view text = View();
        const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc::result_out_of_range) {
            // Too small a magnitude gives zero, too large a one the largest double: a number read
            // from text is always finite.
            value = m_significant + power <= 0 ? 0.0 : DBL_MAX;
            return negative ? -value : value;
        }
        return value;
    }

private:
    static constexpr int kInline = 64;
    static constexpr int kMaxExactDigits = 19;

    void Spill(char c)
    {
        if (m_length == kInline) {
            m_spill.assign(m_inline, kInline);
            ++m_length;
        }
        m_spill += c;
    }

    std::string_view View() const
    {
        return m_length <= kInline ? std::string_view(m_inline, m_length)
                                   : std::string_view(m_spill);
    }

    std::string& m_spill;
    char m_inline[kInline];
    int m_length = 0;
    uint64_t m_mantissa = 0;
    int m_significant = 0;
    int64_t m_fractionDigits = 0;
    bool m_exact = true;
};

} // namespace

bool VrmlLexer::ScanNumberInPlace(int32_t& token)
{
    // The characters after the current one; running out of them before the number ends leaves
    // the number to the general scanner, which reads on into the next block.
    const uint8_t* next = m_input.Position();
    const uint8_t* const end = m_input.End();
    int c = m_current;
    auto advance = [&] {
        if (next == end)
            return false;
        c = *next++;
        return true;
    };

    // A lone point, "->" and "-." go the general way.
    if ((c == '.' || c == '-') && (next == end || !IsDigit(*next)))
        return false;
    bool negative = false;
    if (c == '-') {
        negative = true;
        advance();
    }
    // As FloatText counts them.
    constexpr int kMaxExactDigits = 19;
    uint64_t mantissa = 0;
    int significant = 0;
    int64_t fractionDigits = 0;
    auto digit = [&](bool fraction) {
        if (significant == 0 && c == '0') {
            fractionDigits += fraction;
            return true;
        }
        if (significant == kMaxExactDigits)
            return false;
        mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
        ++significant;
        fractionDigits += fraction;
        return true;
    };

    bool isFloat = false;
    uint32_t integer = 0;
    if (c != '.') {
        while (IsDigit(c)) {
            if (!isFloat)
                isFloat = !AddIntegerDigit(integer, c, negative);
            if (!digit(false) || !advance())
                return false;
        }
        // A hexadecimal integer.
        if (c == 'x' || c == 'X')
            return false;
    }
    if (c == '.') {
        if (!advance())
            return false;
        isFloat = true;
        while (IsDigit(c)) {
            if (!digit(true) || !advance())
                return false;
        }
    }
    int32_t exponent = 0;
    if (c == 'e' || c == 'E') {
        if (!advance())
            return false;
        bool negativeExponent = false;
        if (c == '+' || c == '-') {
            negativeExponent = c == '-';
            if (!advance())
                return false;
        }
        while (IsDigit(c)) {
            exponent = std::min(exponent * 10 + (c - '0'), kMaxExponent);
            if (!advance())
                return false;
        }
        if (exponent != 0)
            isFloat = true;
        if (negativeExponent)
            exponent = -exponent;
    }

    double value = 0;
    if (isFloat && !ExactDecimal(mantissa, exponent - fractionDigits, negative, value))
        return false;
    // c, the character after the number, becomes the current one as Advance makes it, after a
    // number character that folds no line break.
    m_input.SkipTo(next - 1);
    m_previousRaw = '0';
    Advance();
    if (isFloat) {
        m_value.number = value;
        token = kTokenFloat;
    } else {
        token = IntegerToken(integer, negative);
    }
    return true;
}

int32_t VrmlLexer::ReadNumber()
{
    if (int32_t token = 0; ScanNumberInPlace(token))
        return token;
    FloatText text(m_text);
    bool isFloat = false;
    bool negative = false;
    uint32_t integer = 0;

    if (m_current == '.') {
        Advance();
        if (!IsDigit(m_current)) {
            m_value.integer = '.';
            return '.';
        }
        // A number that begins with its point takes no sign, integer digits or second point
        // after its fraction: ".5-3" is two numbers.
        isFloat = true;
        text.Append('.');
        while (IsDigit(m_current)) {
            text.Digit(m_current, true);
            Advance();
        }
    } else {
        if (m_current == '-') {
            Advance();
            if (m_current == '>') {
                Advance();
                return kTokenArrow;
            }
            negative = true;
            text.Append('-');
        }
        if (m_current == '0') {
            Advance();
            if (m_current == 'x' || m_current == 'X') {
                Advance();
                for (int digit = HexDigitValue(m_current); digit >= 0;
                     digit = HexDigitValue(m_current)) {
                    integer = integer * 16 + static_cast<uint32_t>(digit);
                    Advance();
                }
                return IntegerToken(integer, negative);
            }
            text.Digit('0', false);
        }
        while (IsDigit(m_current)) {
            if (!isFloat)
                isFloat = !AddIntegerDigit(integer, m_current, negative);
            text.Digit(m_current, false);
            Advance();
        }
        if (m_current == '.') {
            isFloat = true;
            text.Append('.');
            Advance();
            while (IsDigit(m_current)) {
                text.Digit(m_current, true);
                Advance();
            }
        }
    }

    int32_t exponent = 0;
    if (m_current == 'e' || m_current == 'E') {
        Advance();
        bool negativeExponent = false;
        if (m_current == '+' || m_current == '-') {
            negativeExponent = m_current == '-';
            Advance();
        }
        while (IsDigit(m_current)) {
            exponent = std::min(exponent * 10 + (m_current - '0'), kMaxExponent);
            Advance();
        }
        if (exponent != 0) {
            isFloat = true;
            text.Append('e');
            for (char c : std::to_string(negativeExponent ? -exponent : exponent))
                text.Append(c);
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    if (!isFloat)
        return IntegerToken(integer, negative);
    m_value.number = text.Convert(negative, exponent);
    return kTokenFloat;
}

int32_t VrmlLexer::IntegerToken(uint32_t magnitude, bool negative)
{
    m_value.integer = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    // "-0" given for a float keeps its sign, so that a written negative zero reads back as one.
    m_value.number = negative && magnitude == 0 ? -0.0 : m_value.integer;
    return kTokenInteger;
}

int32_t VrmlLexer::LookupWord(std::string_view word)
{
    const auto& keywords = Keywords();
    if (auto it = keywords.find(word); it != keywords.end()) {
        m_value.typeCode = it->second.typeCode;
        return it->second.token;
    }
    if (FieldDecl* decl = m_owner.FindFieldOfCurrentNode(word)) {
        m_value.decl = decl;
        return ValueTokenForFieldType(decl->GetFieldType());
    }
    return kTokenIdentifier;
}

// Accumulators.

void VrmlLexer::CheckRoom(std::size_t items)
{
    if (items >= kMaxAccumulatedItems)
        m_owner.Fail(kMsgColorCount);
}

void VrmlLexer::AccumulateFloat(float value)
{
    if (!m_floats.Push(value, kMaxAccumulatedItems))
        CheckRoom(kMaxAccumulatedItems);
}

void VrmlLexer::AccumulateDouble(double value)
{
    if (!m_doubles.Push(value, kMaxAccumulatedItems))
        CheckRoom(kMaxAccumulatedItems);
}

void VrmlLexer::AccumulateInt32(int32_t value)
{
    if (!m_ints.Push(value, kMaxAccumulatedItems))
        CheckRoom(kMaxAccumulatedItems);
}

void VrmlLexer::AccumulateString(std::string_view text)
{
    CheckRoom(m_strings.size());
    m_strings.emplace_back(text);
}

void VrmlLexer::CheckWholeElements(std::size_t items, int components, int32_t messageId)
{
    if (items % components != 0 || items / components > std::size_t(kMaxFieldElements))
        m_owner.Fail(messageId);
}

// Builders.

std::unique_ptr<FieldValue> VrmlLexer::BuildValue(int32_t type)
{
    const FieldTypeInfo& info = GetFieldTypeInfo(type);
    if (!info.fromItems || info.scalar == FieldScalar::Bool)
        return nullptr;
    // A single value takes what the grammar accumulated for it; a list must hold whole elements.
    auto check = [&](std::size_t items) {
        if (info.multiple || info.scalar == FieldScalar::Image)
            CheckWholeElements(items, info.components, info.countMessage);
    };
    FieldItems items;
    // A list longer than a chunk is joined here, in storage of its exact size that its value
    // takes over.
    std::vector<float> joinedFloats;
    std::vector<int32_t> joinedInts;
    std::vector<double> joinedDoubles;
    std::vector<const char*> texts;
    switch (info.scalar) {
    case FieldScalar::Float:
        check(m_floats.Size());
        items.floats = m_floats.Items(joinedFloats);
        if (!joinedFloats.empty())
            items.floatStorage = &joinedFloats;
        break;
    case FieldScalar::Double:
        check(m_doubles.Size());
        items.doubles = m_doubles.Items(joinedDoubles);
        break;
    case FieldScalar::String:
        check(m_strings.size());
        texts.reserve(m_strings.size());
        for (const String& text : m_strings)
            texts.push_back(text.CStr());
        items.strings = texts;
        break;
    default:
        check(m_ints.Size());
        items.ints = m_ints.Items(joinedInts);
        if (!joinedInts.empty())
            items.intStorage = &joinedInts;
        break;
    }
    std::unique_ptr<FieldValue> value = info.fromItems(items);
    ClearNumbers();
    m_strings.clear();
    return value;
}

} // namespace orbisk
