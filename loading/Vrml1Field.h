#pragma once

#include "loading/Vrml1Input.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

enum class Vrml1FieldType : int32_t {
    SFBitMask,
    SFBool,
    SFColor,
    SFEnum,
    SFFloat,
    SFImage,
    SFLong,
    SFMatrix,
    SFRotation,
    SFString,
    SFVec2f,
    SFVec3f,
    MFColor,
    MFFloat,
    MFLong,
    MFString,
    MFVec2f,
    MFVec3f,
};

// The names and values of one enumeration of a node class.
struct Vrml1EnumEntry {
    Vrml1Name typeName;
    std::vector<int32_t> values;
    std::vector<Vrml1Name> names;
};

// The value of one field of a VRML 1.0 node, read from the input. The default bit is set while
// the field holds its default and cleared when a value is read for it. The thread of the read.
class Vrml1Field {
public:
    virtual ~Vrml1Field() = default;

    virtual Vrml1FieldType GetType() const = 0;
    virtual std::unique_ptr<Vrml1Field> Clone() const = 0;

    // Clears the default bit and reads the value; a failure posts 22201 with the field's name.
    bool Read(Vrml1Input& input, Vrml1Name fieldName);
    // The value alone, with no message of its own beyond the class's.
    virtual bool ReadValue(Vrml1Input& input) = 0;

    bool IsDefault() const { return m_default; }
    void SetDefault(bool isDefault) { m_default = isDefault; }

private:
    bool m_default = true;
};

// The field class of a field type name; null for a name that is none of the 18 types.
std::unique_ptr<Vrml1Field> Vrml1CreateField(std::string_view typeName);
std::unique_ptr<Vrml1Field> Vrml1CreateField(Vrml1FieldType type);

template <typename Derived, Vrml1FieldType kType> class Vrml1FieldOf : public Vrml1Field {
public:
    static constexpr Vrml1FieldType kFieldType = kType;
    Vrml1FieldType GetType() const override { return kType; }
    std::unique_ptr<Vrml1Field> Clone() const override
    {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

class Vrml1SFBool final : public Vrml1FieldOf<Vrml1SFBool, Vrml1FieldType::SFBool> {
public:
    bool ReadValue(Vrml1Input& input) override;
    int32_t value = 0;
};

// A value of the enumeration that the node class gives the field; names are read, not numbers.
class Vrml1SFEnum : public Vrml1FieldOf<Vrml1SFEnum, Vrml1FieldType::SFEnum> {
public:
    bool ReadValue(Vrml1Input& input) override;
    // The value of a name of the enumeration; false for other names.
    bool Lookup(Vrml1Name name, int32_t& found) const;
    int32_t value = 0;
    const Vrml1EnumEntry* enumeration = nullptr;
};

// One name of the enumeration, or names ORed together in parentheses: ( SIDES | BOTTOM ).
class Vrml1SFBitMask final : public Vrml1SFEnum {
public:
    Vrml1FieldType GetType() const override { return Vrml1FieldType::SFBitMask; }
    std::unique_ptr<Vrml1Field> Clone() const override
    {
        return std::make_unique<Vrml1SFBitMask>(*this);
    }
    bool ReadValue(Vrml1Input& input) override;
    static constexpr Vrml1FieldType kFieldType = Vrml1FieldType::SFBitMask;
};

class Vrml1SFFloat final : public Vrml1FieldOf<Vrml1SFFloat, Vrml1FieldType::SFFloat> {
public:
    bool ReadValue(Vrml1Input& input) override { return input.ReadFloat(value); }
    float value = 0;
};

class Vrml1SFLong final : public Vrml1FieldOf<Vrml1SFLong, Vrml1FieldType::SFLong> {
public:
    bool ReadValue(Vrml1Input& input) override { return input.ReadInt32(value); }
    int32_t value = 0;
};

class Vrml1SFString final : public Vrml1FieldOf<Vrml1SFString, Vrml1FieldType::SFString> {
public:
    bool ReadValue(Vrml1Input& input) override { return input.ReadString(value); }
    Vrml1Text value;
};

// N floats read one after another.
template <typename Derived, Vrml1FieldType kType, int N>
class Vrml1SFFloats : public Vrml1FieldOf<Derived, kType> {
public:
    bool ReadValue(Vrml1Input& input) override
    {
        for (float& component : values) {
            if (!input.ReadFloat(component))
                return false;
        }
        return true;
    }
    float values[N] = {};
};

class Vrml1SFColor final : public Vrml1SFFloats<Vrml1SFColor, Vrml1FieldType::SFColor, 3> { };
class Vrml1SFVec2f final : public Vrml1SFFloats<Vrml1SFVec2f, Vrml1FieldType::SFVec2f, 2> { };
class Vrml1SFVec3f final : public Vrml1SFFloats<Vrml1SFVec3f, Vrml1FieldType::SFVec3f, 3> { };
// Axis x, y, z, then the angle in radians.
class Vrml1SFRotation final : public Vrml1SFFloats<Vrml1SFRotation, Vrml1FieldType::SFRotation, 4> {
};
// Sixteen floats in the order read: row by row, the translation in the last row.
class Vrml1SFMatrix final : public Vrml1SFFloats<Vrml1SFMatrix, Vrml1FieldType::SFMatrix, 16> { };

// Width, height and component count, then one integer per pixel whose low bytes are the pixel's
// components, most significant first.
class Vrml1SFImage final : public Vrml1FieldOf<Vrml1SFImage, Vrml1FieldType::SFImage> {
public:
    // Pixels of one image; a larger image fails to read.
    static constexpr int64_t kMaxPixels = int64_t(1) << 24;

    bool ReadValue(Vrml1Input& input) override;
    int16_t width = 0;
    int16_t height = 0;
    int32_t components = 0;
    std::vector<uint8_t> bytes;
};

// A list of values in brackets, or a single value without them.
class Vrml1MField : public Vrml1Field {
public:
    // Values of one field; a longer list fails to read.
    static constexpr int32_t kMaxValues = int32_t(1) << 24;

    bool ReadValue(Vrml1Input& input) override;
    virtual int32_t GetCount() const = 0;

protected:
    // Room for exactly count values; earlier values stay.
    virtual void Resize(int32_t count) = 0;
    virtual bool Read1Value(Vrml1Input& input, int32_t index) = 0;
};

// Values of N items of T each.
template <typename Derived, Vrml1FieldType kType, typename T, int N>
class Vrml1MFieldOf : public Vrml1MField {
public:
    static constexpr Vrml1FieldType kFieldType = kType;
    using Item = T;
    static constexpr int kItemsPerValue = N;

    Vrml1FieldType GetType() const override { return kType; }
    std::unique_ptr<Vrml1Field> Clone() const override
    {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    int32_t GetCount() const override { return static_cast<int32_t>(items.size() / N); }
    // Value i's first item; i must be below the count.
    const T* At(int32_t i) const { return items.data() + static_cast<size_t>(i) * N; }

    std::vector<T> items;

protected:
    void Resize(int32_t count) override { items.resize(static_cast<size_t>(count) * N); }
    bool Read1Value(Vrml1Input& input, int32_t index) override
    {
        T* value = items.data() + static_cast<size_t>(index) * N;
        for (int i = 0; i < N; ++i) {
            bool read;
            if constexpr (std::is_same_v<T, float>)
                read = input.ReadFloat(value[i]);
            else if constexpr (std::is_same_v<T, int32_t>)
                read = input.ReadInt32(value[i]);
            else
                read = input.ReadString(value[i]);
            if (!read)
                return false;
        }
        return true;
    }
};

class Vrml1MFColor final : public Vrml1MFieldOf<Vrml1MFColor, Vrml1FieldType::MFColor, float, 3> {
};
class Vrml1MFFloat final : public Vrml1MFieldOf<Vrml1MFFloat, Vrml1FieldType::MFFloat, float, 1> {
};
class Vrml1MFLong final : public Vrml1MFieldOf<Vrml1MFLong, Vrml1FieldType::MFLong, int32_t, 1> { };
class Vrml1MFString final
    : public Vrml1MFieldOf<Vrml1MFString, Vrml1FieldType::MFString, Vrml1Text, 1> { };
class Vrml1MFVec2f final : public Vrml1MFieldOf<Vrml1MFVec2f, Vrml1FieldType::MFVec2f, float, 2> {
};
class Vrml1MFVec3f final : public Vrml1MFieldOf<Vrml1MFVec3f, Vrml1FieldType::MFVec3f, float, 3> {
};

} // namespace orbisk
