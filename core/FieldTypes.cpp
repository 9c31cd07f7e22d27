/*
 * Answers questions about a field type from one table built at compile time, indexed directly by
 * type code. Each row carries plain function pointers to the small factories above the table,
 * which turn FieldItems into a value or build a default one. Static assertions check the row order
 * and the links between codes, and a second array then inverts the external codes.
 * GetFieldTypeInfo and FieldTypeFromExternal turn codes out of range into kNoFieldType, so callers
 * may pass unchecked integers. The byte counts combine a row's scalar kind and components with
 * lengths read from the value itself.
 */
#include "core/FieldTypes.h"

#include "core/ExternalFieldTypes.h"
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/MFRotation.h"
#include "core/MFString.h"
#include "core/MFTime.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFImage.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFRotation.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

template <typename T> std::unique_ptr<FieldValue> MakeDefault()
{
    return std::make_unique<T>();
}

// Past the end this gives a value-initialized item, 0 for numbers and null for text. An SFVec3f
// built from the two floats 1 and 2 therefore becomes 1, 2, 0, and an empty list gives all zeros.
template <typename Item> Item At(std::span<const Item> items, std::size_t i)
{
    return i < items.size() ? items[i] : Item();
}

// The value constructors take a 32-bit count, and a plain cast of a larger size could wrap to a
// negative number; clamping keeps the count within 0 to INT32_MAX.
template <typename Item> int32_t CountOf(std::span<const Item> items)
{
    return static_cast<int32_t>(std::min<std::size_t>(items.size(), INT32_MAX));
}

std::unique_ptr<FieldValue> BoolFrom(const FieldItems& items)
{
    return std::make_unique<SFBool>(At(items.ints, 0) != 0);
}
std::unique_ptr<FieldValue> Int32From(const FieldItems& items)
{
    return std::make_unique<SFInt32>(At(items.ints, 0));
}
std::unique_ptr<FieldValue> FloatFrom(const FieldItems& items)
{
    return std::make_unique<SFFloat>(At(items.floats, 0));
}
std::unique_ptr<FieldValue> TimeFrom(const FieldItems& items)
{
    return std::make_unique<SFTime>(At(items.doubles, 0));
}
std::unique_ptr<FieldValue> Vec2fFrom(const FieldItems& items)
{
    return std::make_unique<SFVec2f>(At(items.floats, 0), At(items.floats, 1));
}
template <typename T> std::unique_ptr<FieldValue> ThreeFloatsFrom(const FieldItems& items)
{
    return std::make_unique<T>(At(items.floats, 0), At(items.floats, 1), At(items.floats, 2));
}
std::unique_ptr<FieldValue> RotationFrom(const FieldItems& items)
{
    return std::make_unique<SFRotation>(
        At(items.floats, 0), At(items.floats, 1), At(items.floats, 2), At(items.floats, 3));
}
std::unique_ptr<FieldValue> StringFrom(const FieldItems& items)
{
    const char* text = At(items.strings, 0);
    // Null stands both for an empty list and for a null entry; the two end in the default
    // constructor, so the text constructor never receives null.
    return text ? std::make_unique<SFString>(text) : std::make_unique<SFString>();
}
// Builds a value from a list of scalars, by taking over the vector behind the list where that is
// possible and by copying otherwise. The storage pointer may be null, which selects the copy.
template <typename T, typename Item>
std::unique_ptr<FieldValue> ItemsFrom(std::span<const Item> items, std::vector<Item>* storage)
{
    // Decided at compile time: a class without an AdoptItems that accepts a moved vector drops
    // this branch and still compiles, using the copy below.
    if constexpr (requires(T & value, std::vector<Item> & adopted) {
                      value.AdoptItems(std::move(adopted));
                  }) {
        // The list must be the whole vector, with the same start and the same length. A list of
        // the first 6 floats of a vector of 9 has to be copied, since adoption would bring in 3
        // floats too many.
        if (storage && storage->data() == items.data() && storage->size() == items.size()) {
            auto value = std::make_unique<T>();
            // The exchange puts an empty vector in the caller's place before AdoptItems runs, so
            // the caller can go on collecting into it whatever AdoptItems does with its argument.
            value->AdoptItems(std::exchange(*storage, {}));
            return value;
        }
    }
    // The count is in scalars, not elements: two MFVec3f elements arrive here as 6.
    return std::make_unique<T>(items.data(), CountOf(items));
}
template <typename T> std::unique_ptr<FieldValue> FloatsFrom(const FieldItems& items)
{
    return ItemsFrom<T>(items.floats, items.floatStorage);
}
template <typename T> std::unique_ptr<FieldValue> IntsFrom(const FieldItems& items)
{
    return ItemsFrom<T>(items.ints, items.intStorage);
}
// FieldItems has no storage vector for doubles, so times go straight to the copying constructor;
// the strings below do the same.
std::unique_ptr<FieldValue> TimesFrom(const FieldItems& items)
{
    return std::make_unique<MFTime>(items.doubles.data(), CountOf(items.doubles));
}
std::unique_ptr<FieldValue> StringsFrom(const FieldItems& items)
{
    return std::make_unique<MFString>(items.strings.data(), CountOf(items.strings));
}

// The columns that only name other codes, per type code (the external one is
// kExternalFieldTypes).
struct Codes {
    int32_t singleType;
    int32_t multipleType;
    int32_t tokenOrder;
};

// The external code is looked up from the type here, so a row cannot disagree with
// kExternalFieldTypes. Rows that name no count message get kMsgColorCount, so a new type whose
// elements have several components needs its own message passed.
constexpr FieldTypeInfo Row(int32_t type, const char* name, bool multiple, FieldScalar scalar,
    int32_t components, Codes codes, std::unique_ptr<FieldValue> (*makeDefault)(),
    std::unique_ptr<FieldValue> (*fromItems)(const FieldItems&),
    int32_t countMessage = kMsgColorCount)
{
    return { type, name, multiple, scalar, components, ExternalFieldType(type), codes.singleType,
        codes.multipleType, codes.tokenOrder, countMessage, makeDefault, fromItems };
}

using S = FieldScalar;

// Row 0 is the fallback for bad codes, which is why the size is the last code plus one. The token
// place is not simply the code minus one: that holds up to SFTime (code 15, place 14), but MFTime
// has code 20 and place 15, and the four vector types have places equal to their codes, 16 to 19.
// SFImage is a single type yet uses IntsFrom, because its length varies. Null factories must be
// tested before a call.
constexpr std::array<FieldTypeInfo, kLastFieldType + 1> kFieldTypes = {
    Row(kNoFieldType, "unknown", false, S::None, 0, { kNoFieldType, kNoFieldType, -1 }, nullptr,
        nullptr),
    Row(kSFBool, "SFBool", false, S::Bool, 1, { kSFBool, kNoFieldType, 0 }, &MakeDefault<SFBool>,
        &BoolFrom),
    Row(kSFColor, "SFColor", false, S::Float, 3, { kSFColor, kMFColor, 1 }, &MakeDefault<SFColor>,
        &ThreeFloatsFrom<SFColor>),
    Row(kMFColor, "MFColor", true, S::Float, 3, { kSFColor, kMFColor, 2 }, &MakeDefault<MFColor>,
        &FloatsFrom<MFColor>),
    Row(kSFFloat, "SFFloat", false, S::Float, 1, { kSFFloat, kMFFloat, 3 }, &MakeDefault<SFFloat>,
        &FloatFrom),
    Row(kMFFloat, "MFFloat", true, S::Float, 1, { kSFFloat, kMFFloat, 4 }, &MakeDefault<MFFloat>,
        &FloatsFrom<MFFloat>),
    Row(kSFImage, "SFImage", false, S::Image, 1, { kSFImage, kNoFieldType, 5 },
        &MakeDefault<SFImage>, &IntsFrom<SFImage>),
    Row(kSFInt32, "SFInt32", false, S::Int32, 1, { kSFInt32, kMFInt32, 6 }, &MakeDefault<SFInt32>,
        &Int32From),
    Row(kMFInt32, "MFInt32", true, S::Int32, 1, { kSFInt32, kMFInt32, 7 }, &MakeDefault<MFInt32>,
        &IntsFrom<MFInt32>),
    Row(kSFNode, "SFNode", false, S::Node, 1, { kSFNode, kMFNode, 8 }, &MakeDefault<SFNode>,
        nullptr),
    Row(kMFNode, "MFNode", true, S::Node, 1, { kSFNode, kMFNode, 9 }, &MakeDefault<MFNode>,
        nullptr),
    Row(kSFRotation, "SFRotation", false, S::Float, 4, { kSFRotation, kMFRotation, 10 },
        &MakeDefault<SFRotation>, &RotationFrom),
    Row(kMFRotation, "MFRotation", true, S::Float, 4, { kSFRotation, kMFRotation, 11 },
        &MakeDefault<MFRotation>, &FloatsFrom<MFRotation>, kMsgRotationCount),
    Row(kSFString, "SFString", false, S::String, 1, { kSFString, kMFString, 12 },
        &MakeDefault<SFString>, &StringFrom),
    Row(kMFString, "MFString", true, S::String, 1, { kSFString, kMFString, 13 },
        &MakeDefault<MFString>, &StringsFrom),
    Row(kSFTime, "SFTime", false, S::Double, 1, { kSFTime, kMFTime, 14 }, &MakeDefault<SFTime>,
        &TimeFrom),
    Row(kSFVec2f, "SFVec2f", false, S::Float, 2, { kSFVec2f, kMFVec2f, 16 }, &MakeDefault<SFVec2f>,
        &Vec2fFrom),
    Row(kMFVec2f, "MFVec2f", true, S::Float, 2, { kSFVec2f, kMFVec2f, 17 }, &MakeDefault<MFVec2f>,
        &FloatsFrom<MFVec2f>, kMsgVec2fCount),
    Row(kSFVec3f, "SFVec3f", false, S::Float, 3, { kSFVec3f, kMFVec3f, 18 }, &MakeDefault<SFVec3f>,
        &ThreeFloatsFrom<SFVec3f>),
    Row(kMFVec3f, "MFVec3f", true, S::Float, 3, { kSFVec3f, kMFVec3f, 19 }, &MakeDefault<MFVec3f>,
        &FloatsFrom<MFVec3f>, kMsgVec3fCount),
    Row(kMFTime, "MFTime", true, S::Double, 1, { kSFTime, kMFTime, 15 }, &MakeDefault<MFTime>,
        &TimesFrom),
};

// Lookups trust the position of a row, so one out of place must stop the build. Moving MFTime next
// to SFTime, at index 15, would fail here because its type is 20.
constexpr bool RowsInCodeOrder()
{
    for (std::size_t i = 0; i < kFieldTypes.size(); ++i) {
        if (kFieldTypes[i].type != static_cast<int32_t>(i))
            return false;
    }
    return true;
}
static_assert(RowsInCodeOrder(), "the table is indexed by type code");

// Each external code and each token place names one type, and single and multiple types pair up.
constexpr bool CodesPairUp()
{
    // Starts at SFBool because row 0 has token place -1 and would fail the range test.
    for (int32_t i = kSFBool; i <= kLastFieldType; ++i) {
        const FieldTypeInfo& row = kFieldTypes[i];
        // External codes must lie in 1 to 20 and token places in 0 to 19; the first range also
        // keeps the writes of MakeTypesByExternal inside its array.
        if (row.externalType < 1 || row.externalType > kLastFieldType || row.tokenOrder < 0
            || row.tokenOrder >= kLastFieldType)
            return false;
        // Comparing with later rows only is enough, as equality works both ways. Twenty distinct
        // codes in a range of twenty leave no gap, so each external code has a type.
        for (int32_t j = i + 1; j <= kLastFieldType; ++j) {
            if (kFieldTypes[j].externalType == row.externalType
                || kFieldTypes[j].tokenOrder == row.tokenOrder)
                return false;
        }
        // A type must name itself in the column of its own kind, and its single type must really
        // be single: MFColor, code 3, has multiple type 3 and single type 2.
        const int32_t own = row.multiple ? row.multipleType : row.singleType;
        if (own != i || kFieldTypes[row.singleType].multiple)
            return false;
        // SFBool and SFImage have no multiple type and skip this. For the others the multiple type
        // must point back to the same single type and have equally many components.
        if (row.multipleType != kNoFieldType
            && (!kFieldTypes[row.multipleType].multiple
                || kFieldTypes[row.multipleType].singleType != row.singleType
                || kFieldTypes[row.multipleType].components != row.components))
            return false;
    }
    return true;
}
static_assert(CodesPairUp(), "external codes and token places are unique; SF and MF types pair");

constexpr std::array<int32_t, kLastFieldType + 1> MakeTypesByExternal()
{
    // Zero-filled, so entry 0, which no type claims, stays kNoFieldType.
    std::array<int32_t, kLastFieldType + 1> types {};
    for (int32_t i = kSFBool; i <= kLastFieldType; ++i)
        types[kFieldTypes[i].externalType] = i;
    return types;
}
constexpr std::array<int32_t, kLastFieldType + 1> kTypesByExternal = MakeTypesByExternal();

} // namespace

// The row is static and constant, so the reference may be kept for the life of the program.
const FieldTypeInfo& GetFieldTypeInfo(int32_t type)
{
    return kFieldTypes[IsFieldType(type) ? type : kNoFieldType];
}

int32_t FieldTypeFromExternal(int32_t externalType)
{
    return externalType >= 1 && externalType <= kLastFieldType ? kTypesByExternal[externalType]
                                                               : kNoFieldType;
}

int64_t FieldElementBytes(int32_t type)
{
    const FieldTypeInfo& info = GetFieldTypeInfo(type);
    if (!info.multiple)
        return 0;
    switch (info.scalar) {
    case FieldScalar::Node:
        return static_cast<int64_t>(sizeof(Node*));
    case FieldScalar::String:
        return static_cast<int64_t>(sizeof(String));
    case FieldScalar::Double:
        return 8;
    default:
        // Floats and 32-bit integers take 4 bytes per component, so an MFRotation element takes 16
        // and an MFInt32 element 4.
        return 4 * std::max(info.components, 1);
    }
}

// Adds a fixed cost, the elements and then the parts of varying length. An MFVec3f of 10 elements
// gives 128 + 10 * 12 = 248. The casts rely on GetType matching the object's real class, so a
// class that returns another type's code would be misread here.
int64_t FieldValueBytes(const FieldValue& value)
{
    const int32_t type = value.GetType();
    int64_t bytes = kFieldValueBytes;
    if (GetFieldTypeInfo(type).multiple)
        bytes += static_cast<const MultiFieldValue&>(value).GetCount() * FieldElementBytes(type);
    switch (type) {
    case kSFString:
        bytes += static_cast<const SFString&>(value).GetValue().Length();
        break;
    // As a single type, SFImage got no element bytes above; its words are counted here at 4 bytes
    // each.
    case kSFImage:
        bytes += 4 * static_cast<int64_t>(static_cast<const SFImage&>(value).GetWordCount());
        break;
    // The String objects were counted as elements above, so only the lengths of their texts are
    // added.
    case kMFString: {
        const auto& strings = static_cast<const MFString&>(value);
        for (int32_t i = 0; i < strings.GetCount(); ++i)
            bytes += strings.GetItems()[i].Length();
        break;
    }
    default:
        break;
    }
    return bytes;
}

} // namespace orbisk
