#pragma once

#include "core/FieldValue.h"
#include "core/MessageIds.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orbisk {

class MFColor;
class MFFloat;
class MFInt32;
class MFNode;
class MFRotation;
class MFString;
class MFTime;
class MFVec2f;
class MFVec3f;
class SFBool;
class SFColor;
class SFFloat;
class SFImage;
class SFInt32;
class SFNode;
class SFRotation;
class SFString;
class SFTime;
class SFVec2f;
class SFVec3f;

// What the elements of a field type are made of.
enum class FieldScalar : uint8_t {
    None,
    Bool,
    Float,
    Double,
    Int32,
    String,
    Node,
    // Width, height and components, then one integer per pixel.
    Image,
};

// The items of a value as a reader or a static record collects them: each type reads the list of
// its scalar kind (SFBool and SFInt32 read ints) and leaves the others alone.
struct FieldItems {
    std::span<const float> floats;
    std::span<const double> doubles;
    std::span<const int32_t> ints;
    std::span<const char* const> strings;
    // When set, floats (ints) are this vector's items, and a multiple value may take the vector's
    // storage instead of copying it, leaving the vector empty.
    std::vector<float>* floatStorage = nullptr;
    std::vector<int32_t>* intStorage = nullptr;
};

// One row per field type code: everything that differs from one type to the next, so that code
// handling values of any type reads this table instead of switching on the code.
struct FieldTypeInfo {
    int32_t type;
    const char* name;
    bool multiple;
    FieldScalar scalar;
    // Scalars per element (three floats for an SFColor or each MFColor element).
    int32_t components;
    // The code of the same type at the script and authoring-interface boundary (SFBOOL 1, SFIMAGE
    // 2, SFTIME 3, ...); 0 for no type.
    int32_t externalType;
    // The single type of one element (the type itself for a single type), and the multiple type
    // that lists values of it (itself for a multiple type; none for SFBool and SFImage).
    int32_t singleType;
    int32_t multipleType;
    // The place of the type's name among the grammar's type-name tokens (SFBool first, MFTime
    // after SFTime, the vectors last); -1 for no type.
    int32_t tokenOrder;
    // What readers report when a value's items do not form whole elements.
    int32_t countMessage;
    // The value of the type's default constructor.
    std::unique_ptr<FieldValue> (*makeDefault)();
    // A value from collected items: a single value takes the first element, a missing item reads
    // as zero; a multiple value takes every whole element. Null for the node types.
    std::unique_ptr<FieldValue> (*fromItems)(const FieldItems& items);
};

// The row of a type code; codes outside 1 to 20 get the row of kNoFieldType, whose name is
// "unknown" and which makes no value.
const FieldTypeInfo& GetFieldTypeInfo(int32_t type);

// The type code of an external code; kNoFieldType for codes outside 1 to 20.
int32_t FieldTypeFromExternal(int32_t externalType);

// What a value's object costs besides its elements, with the allocator's own bookkeeping.
inline constexpr int64_t kFieldValueBytes = 128;
// The bytes one element of a multiple type holds (a string's text apart); 0 for single types.
int64_t FieldElementBytes(int32_t type);
// About the memory a value holds: its object, its elements, the texts of its strings and the
// pixels of its image, not the nodes it names.
int64_t FieldValueBytes(const FieldValue& value);

inline bool IsFieldType(int32_t type)
{
    return type >= kSFBool && type <= kLastFieldType;
}

// The type code of a value class, for checks made at compile time and at registration.
template <typename T> inline constexpr int32_t kFieldTypeOf = kNoFieldType;
template <> inline constexpr int32_t kFieldTypeOf<SFBool> = kSFBool;
template <> inline constexpr int32_t kFieldTypeOf<SFColor> = kSFColor;
template <> inline constexpr int32_t kFieldTypeOf<MFColor> = kMFColor;
template <> inline constexpr int32_t kFieldTypeOf<SFFloat> = kSFFloat;
template <> inline constexpr int32_t kFieldTypeOf<MFFloat> = kMFFloat;
template <> inline constexpr int32_t kFieldTypeOf<SFImage> = kSFImage;
template <> inline constexpr int32_t kFieldTypeOf<SFInt32> = kSFInt32;
template <> inline constexpr int32_t kFieldTypeOf<MFInt32> = kMFInt32;
template <> inline constexpr int32_t kFieldTypeOf<SFNode> = kSFNode;
template <> inline constexpr int32_t kFieldTypeOf<MFNode> = kMFNode;
template <> inline constexpr int32_t kFieldTypeOf<SFRotation> = kSFRotation;
template <> inline constexpr int32_t kFieldTypeOf<MFRotation> = kMFRotation;
template <> inline constexpr int32_t kFieldTypeOf<SFString> = kSFString;
template <> inline constexpr int32_t kFieldTypeOf<MFString> = kMFString;
template <> inline constexpr int32_t kFieldTypeOf<SFTime> = kSFTime;
template <> inline constexpr int32_t kFieldTypeOf<SFVec2f> = kSFVec2f;
template <> inline constexpr int32_t kFieldTypeOf<MFVec2f> = kMFVec2f;
template <> inline constexpr int32_t kFieldTypeOf<SFVec3f> = kSFVec3f;
template <> inline constexpr int32_t kFieldTypeOf<MFVec3f> = kMFVec3f;
template <> inline constexpr int32_t kFieldTypeOf<MFTime> = kMFTime;

} // namespace orbisk
