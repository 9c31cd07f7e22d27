/*
 * Creates VRML 1.0 field objects and parses their values from the input. A field is made from its
 * type name or type value, then Read clears its default flag and hands over to the ReadValue of
 * its type. The multiple-value types share one list reader, which sizes the storage and leaves the
 * single values to Read1Value. Enum and bit mask fields translate names through an enumeration
 * that must be attached before they are read. A ReadValue that fails may leave a partly read value
 * behind.
 */
#include "loading/Vrml1Field.h"

#include <string>

namespace orbisk {

namespace {

// Matched exactly, including case. A new field type needs an entry here, the new count in the
// assertion below and a case in the switch of Vrml1CreateField.
constexpr struct {
    std::string_view name;
    Vrml1FieldType type;
} kFieldTypeNames[] = {
    { "SFBitMask", Vrml1FieldType::SFBitMask },
    { "SFBool", Vrml1FieldType::SFBool },
    { "SFColor", Vrml1FieldType::SFColor },
    { "SFEnum", Vrml1FieldType::SFEnum },
    { "SFFloat", Vrml1FieldType::SFFloat },
    { "SFImage", Vrml1FieldType::SFImage },
    { "SFLong", Vrml1FieldType::SFLong },
    { "SFMatrix", Vrml1FieldType::SFMatrix },
    { "SFRotation", Vrml1FieldType::SFRotation },
    { "SFString", Vrml1FieldType::SFString },
    { "SFVec2f", Vrml1FieldType::SFVec2f },
    { "SFVec3f", Vrml1FieldType::SFVec3f },
    { "MFColor", Vrml1FieldType::MFColor },
    { "MFFloat", Vrml1FieldType::MFFloat },
    { "MFLong", Vrml1FieldType::MFLong },
    { "MFString", Vrml1FieldType::MFString },
    { "MFVec2f", Vrml1FieldType::MFVec2f },
    { "MFVec3f", Vrml1FieldType::MFVec3f },
};
static_assert(std::size(kFieldTypeNames) == 18);

// Text of a character for error messages; the end-of-input marker is no character and gives an
// empty string.
std::string CharText(int c)
{
    return c == Vrml1Input::kEnd ? std::string() : std::string(1, static_cast<char>(c));
}

} // namespace

// Adds the field name to whatever ReadValue reported, so a ReadValue may fail with a plain false
// and still leave a message.
bool Vrml1Field::Read(Vrml1Input& input, Vrml1Name fieldName)
{
    // Cleared before reading, so the field no longer counts as default even if its value turns out
    // to be bad.
    m_default = false;
    if (ReadValue(input))
        return true;
    return input.ReadError(kMsgVrml1CannotReadField, { fieldName.Text() });
}

// Returns null for a type name that isn't in the table, so the caller must check.
std::unique_ptr<Vrml1Field> Vrml1CreateField(std::string_view typeName)
{
    for (const auto& entry : kFieldTypeNames) {
        if (entry.name == typeName)
            return Vrml1CreateField(entry.type);
    }
    return nullptr;
}

std::unique_ptr<Vrml1Field> Vrml1CreateField(Vrml1FieldType type)
{
    switch (type) {
    case Vrml1FieldType::SFBitMask:
        return std::make_unique<Vrml1SFBitMask>();
    case Vrml1FieldType::SFBool:
        return std::make_unique<Vrml1SFBool>();
    case Vrml1FieldType::SFColor:
        return std::make_unique<Vrml1SFColor>();
    case Vrml1FieldType::SFEnum:
        return std::make_unique<Vrml1SFEnum>();
    case Vrml1FieldType::SFFloat:
        return std::make_unique<Vrml1SFFloat>();
    case Vrml1FieldType::SFImage:
        return std::make_unique<Vrml1SFImage>();
    case Vrml1FieldType::SFLong:
        return std::make_unique<Vrml1SFLong>();
    case Vrml1FieldType::SFMatrix:
        return std::make_unique<Vrml1SFMatrix>();
    case Vrml1FieldType::SFRotation:
        return std::make_unique<Vrml1SFRotation>();
    case Vrml1FieldType::SFString:
        return std::make_unique<Vrml1SFString>();
    case Vrml1FieldType::SFVec2f:
        return std::make_unique<Vrml1SFVec2f>();
    case Vrml1FieldType::SFVec3f:
        return std::make_unique<Vrml1SFVec3f>();
    case Vrml1FieldType::MFColor:
        return std::make_unique<Vrml1MFColor>();
    case Vrml1FieldType::MFFloat:
        return std::make_unique<Vrml1MFFloat>();
    case Vrml1FieldType::MFLong:
        return std::make_unique<Vrml1MFLong>();
    case Vrml1FieldType::MFString:
        return std::make_unique<Vrml1MFString>();
    case Vrml1FieldType::MFVec2f:
        return std::make_unique<Vrml1MFVec2f>();
    case Vrml1FieldType::MFVec3f:
        return std::make_unique<Vrml1MFVec3f>();
    }
    return nullptr;
}

// Accepts 0, 1, TRUE or FALSE. The number is tried first; a number such as 2 is an error and is
// not retried as a name.
bool Vrml1SFBool::ReadValue(Vrml1Input& input)
{
    if (input.ReadInt32(value)) {
        if (value == 0 || value == 1)
            return true;
        return input.ReadError(kMsgVrml1BadBoolNumber, { std::to_string(value) });
    }
    Vrml1Name name;
    input.ReadName(name, Vrml1NameForm::Identifier);
    if (name.Text() == "TRUE") {
        value = 1;
        return true;
    }
    if (name.Text() == "FALSE") {
        value = 0;
        return true;
    }
    return input.ReadError(kMsgVrml1BadBoolName, { name.Text() });
}

// Searches names and values as parallel arrays, so both need the same length and order. The first
// match wins, and found stays untouched when there is none or no enumeration is attached.
bool Vrml1SFEnum::Lookup(Vrml1Name name, int32_t& found) const
{
    if (!enumeration)
        return false;
    for (size_t i = 0; i < enumeration->names.size(); ++i) {
        if (enumeration->names[i] == name) {
            found = enumeration->values[i];
            return true;
        }
    }
    return false;
}

bool Vrml1SFEnum::ReadValue(Vrml1Input& input)
{
    Vrml1Name name;
    input.ReadName(name, Vrml1NameForm::Identifier);
    if (Lookup(name, value))
        return true;
    return input.ReadError(kMsgVrml1UnknownEnumValue, { name.Text() });
}

// Reads either one bare name or a parenthesized list separated by '|', whose bits are ORed
// together: names worth 1 and 4 give 5.
bool Vrml1SFBitMask::ReadValue(Vrml1Input& input)
{
    value = 0;
    int c;
    if (!input.ReadChar(c))
        return false;
    Vrml1Name name;
    int32_t bits = 0;
    if (c != '(') {
        input.PutBack(c);
        input.ReadName(name, Vrml1NameForm::Identifier);
        if (!Lookup(name, bits))
            return input.ReadError(kMsgVrml1UnknownBitMaskValue, { name.Text() });
        value = bits;
        return true;
    }
    for (;;) {
        input.ReadName(name, Vrml1NameForm::Identifier);
        // An empty name is skipped, so "()" gives 0 and a stray '|' before the closing parenthesis
        // does no harm.
        if (!name.IsEmpty()) {
            if (!Lookup(name, bits))
                return input.ReadError(kMsgVrml1UnknownBitMaskValue, { name.Text() });
            value |= bits;
        }
        if (!input.ReadChar(c))
            return input.ReadError(kMsgVrml1EofInBitMask, { ")" });
        if (c == ')')
            return true;
        if (c != '|')
            return input.ReadError(kMsgVrml1BadBitMaskSeparator, { "|", ")", CharText(c) });
    }
}

bool Vrml1SFImage::ReadValue(Vrml1Input& input)
{
    if (!input.ReadShort(width) || !input.ReadShort(height) || !input.ReadInt32(components))
        return false;
    bytes.clear();
    // The signs are checked separately below because two negative sizes have a positive product:
    // -2 by -3 would pass as 6 pixels.
    const int64_t pixels = int64_t(width) * height;
    // An image without pixels may say 0 components, as the empty default does.
    if (width < 0 || height < 0 || components < 0 || components > 4
        || (components == 0 && pixels > 0) || pixels > kMaxPixels)
        return false;
    // The bytes grow with the pixels read, so a short file cannot ask for a large block.
    for (int64_t p = 0; p < pixels; ++p) {
        uint32_t pixel;
        if (!input.ReadUInt32(pixel))
            return false;
        // Splits the pixel into bytes from the highest component down: with 3 components, 0x112233
        // is shifted by 16, 8 and 0 and stored as 0x11, 0x22, 0x33.
        for (int k = 0; k < components; ++k)
            bytes.push_back(static_cast<uint8_t>(pixel >> (8 * (components - 1 - k))));
    }
    return true;
}

// Reads one bare value or a bracketed list. "[1, 2,]" gives two values, since a comma may precede
// the closing bracket, and "[]" gives none.
bool Vrml1MField::ReadValue(Vrml1Input& input)
{
    int c;
    if (!input.ReadChar(c))
        return false;
    if (c != '[') {
        input.PutBack(c);
        Resize(1);
        return Read1Value(input, 0);
    }
    int32_t count = 0;
    if (!input.ReadChar(c) || c != ']') {
        input.PutBack(c);
        for (;;) {
            // Checked before another value is read, so a list of exactly kMaxValues is still
            // accepted. The messages count values from 1, hence count + 1 here.
            if (count == kMaxValues)
                return input.ReadError(kMsgVrml1CannotReadValue, { std::to_string(count + 1) });
            // Slots left from earlier contents are overwritten in place; the storage grows only
            // once they are used up.
            if (count >= GetCount())
                Resize(count + 1);
            if (!Read1Value(input, count) || !input.ReadChar(c))
                return input.ReadError(kMsgVrml1CannotReadValue, { std::to_string(count + 1) });
            ++count;
            if (c == ',') {
                // Looks past the comma for the closing bracket; any other character belongs to the
                // next value and goes back.
                if (input.ReadChar(c) && c == ']')
                    break;
                input.PutBack(c);
            } else if (c == ']') {
                break;
            } else {
                // count already includes the value just read, so it names the value after which
                // the separator is wrong.
                return input.ReadError(
                    kMsgVrml1BadSeparator, { ",", "]", CharText(c), std::to_string(count) });
            }
        }
    }
    // Drops leftover earlier values when the new list is shorter: 2 values read into a field that
    // held 5 leave 2.
    if (count < GetCount())
        Resize(count);
    return true;
}

} // namespace orbisk
