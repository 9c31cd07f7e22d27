/*
 * Gives multiple values made of float tuples their text and binary output, and lets callers pass
 * components separately instead of as an array. Storage and editing stay in MultiValueArray; the
 * component overloads pack or unpack a small array and call it.
 */
#pragma once

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/MultiValueArray.h"

#include <array>
#include <concepts>

namespace orbisk {

// The multiple-value classes whose elements are kComponents floats (MFVec2f, MFVec3f, MFColor,
// MFRotation): their text and binary forms, and elements given or taken as separate components.
template <typename Derived, int kComponents, int32_t kTypeCode>
class FloatVectorArray : public MultiValueArray<Derived, float, kComponents, kTypeCode> {
    using Base = MultiValueArray<Derived, float, kComponents, kTypeCode>;

public:
    FloatVectorArray() = default;
    // count floats, kComponents per element.
    FloatVectorArray(const float* values, int32_t count)
        : Base(values, count)
    {
    }
    // count floats, all 0.
    explicit FloatVectorArray(int32_t count)
        : Base(count)
    {
    }
    // An edit event carrying one element.
    FloatVectorArray(int32_t editOp, int32_t editIndex, const float* element)
        : Base(editOp, editIndex, element)
    {
    }
    // The temporary array lives until the Base constructor returns, so its pointer is good only
    // during that call. A wrong number of components matches no overload.
    template <std::convertible_to<float>... Components>
    requires(sizeof...(Components) == kComponents)
        FloatVectorArray(int32_t editOp, int32_t editIndex, Components... components)
        : Base(editOp, editIndex,
            std::array<float, kComponents> { static_cast<float>(components)... }.data())
    {
    }

    void AppendText(std::string& text, VisitedNodeSet& context) const override
    {
        AppendFloatElements(text, context, this->GetItems(), this->GetCount(), kComponents);
    }
    void WriteBinary(BinaryWriter& writer) const override
    {
        // The count is in elements but the loop writes single floats: two elements of three floats
        // give a 2 and then six floats.
        writer.WriteUVarint(static_cast<uint32_t>(this->GetCount()));
        for (int32_t i = 0; i < this->GetStoredCount(); ++i)
            writer.WriteFloat(this->m_items[static_cast<std::size_t>(i)]);
    }

    using Base::Get1Value;
    // Components must be float variables, as they are bound by reference. The comma fold assigns
    // them from left to right, which keeps k in step.
    template <std::same_as<float>... Components>
    requires(sizeof...(Components) == kComponents) void Get1Value(
        int32_t i, Components&... components) const
    {
        float element[kComponents];
        Base::Get1Value(i, element);
        int k = 0;
        ((components = element[k++]), ...);
    }
    using Base::Set1Value;
    // Integers and doubles are accepted and converted to float; the using declaration above keeps
    // the array overload visible beside this one.
    template <std::convertible_to<float>... Components>
    requires(sizeof...(Components) == kComponents) void Set1Value(
        int32_t i, Components... components)
    {
        const float element[kComponents] = { static_cast<float>(components)... };
        Base::Set1Value(i, element);
    }
};

} // namespace orbisk
