/*
 * Keeps an array's elements in the first m_length places of its property list, each named by its
 * decimal index, with the named properties behind them. Writing past the end and assigning
 * "length" both lead to SetLength, which changes the list and m_length together. A value that is
 * written is first copied by ToPrimitive, and the copy then gets the array as its owner.
 */
#include "script/VsArray.h"

#include "core/MessageIds.h"
#include "script/VsException.h"
#include "script/VsHeap.h"

#include <charconv>
#include <memory>

namespace orbisk {

void VsArray::SetElement(int32_t index, const VsValue& value)
{
    // Summed in 64 bits, since 2147483647 + 1 does not fit an int32_t, and checked before anything
    // grows.
    CheckGrowth(int64_t(index) + 1);
    // Writing element 5 of an array of length 2 first makes elements 2 to 5 with default values,
    // then replaces the last.
    if (m_length < index + 1)
        SetLength(index + 1);
    const VsValue copy = value.ToPrimitive();
    VsPlainObject::SetElement(index, copy);
    VsValue::SetOwnerNode(copy, this);
}

void VsArray::SetProperty(std::string_view name, const VsValue& value)
{
    if (name == "length") {
        const VsValue length = value.ConvertTo(kVsInteger);
        if (length.IsUndefined())
            throw VsException(kVsErrCannotConvert, value.TypeName(), "number");
        const int32_t previous = m_length;
        SetLength(length.GetInt());
        // A new length is a change of the value like a write of an element: the owner keeps it
        // (a field) or sends it (an eventOut), even when nothing but the length changed.
        if (m_length != previous && GetOwner())
            GetOwner()->ChildChanged(this);
        return;
    }
    const VsValue copy = value.ToPrimitive();
    VsPlainObject::SetProperty(name, copy);
    VsValue::SetOwnerNode(copy, this);
}

VsValue VsArray::GetProperty(std::string_view name)
{
    if (name == "length")
        return VsValue(m_length);
    return VsPlainObject::GetProperty(name);
}

void VsArray::CopyArrayTo(VsArray& target) const
{
    CopyMethods(target);
    target.m_length = m_length;
}

void VsArray::SetLength(int32_t length)
{
    if (length < 0) {
        char text[16];
        const auto end = std::to_chars(text, text + sizeof text, length).ptr;
        throw VsException(kVsErrIndexTooLarge, std::string_view(text, end - text));
    }
    CheckGrowth(length);
    auto& properties = Properties();
    if (length < m_length) {
        // The named properties after the elements keep their order.
        for (int32_t i = length; i < m_length; ++i)
            StoreValue(*properties[i], VsValue());
        // Cutting length 5 to 2 erases places 2 to 4, and a named property at place 5 moves to
        // place 2.
        properties.erase(properties.begin() + length, properties.begin() + m_length);
        m_length = length;
        return;
    }
    if (length == m_length)
        return;
    // The new cells are built apart, so an allocation that fails while they are made leaves the
    // list and m_length unchanged.
    std::vector<std::unique_ptr<VsProperty>> cells;
    for (int32_t i = m_length; i < length; ++i) {
        auto cell = std::make_unique<VsProperty>();
        char text[16];
        const auto end = std::to_chars(text, text + sizeof text, i).ptr;
        cell->name = String(text, static_cast<int>(end - text));
        cells.push_back(std::move(cell));
    }
    properties.insert(properties.begin() + m_length, std::make_move_iterator(cells.begin()),
        std::make_move_iterator(cells.end()));
    const int32_t oldLength = m_length;
    m_length = length;
    // The base class's SetElement is named outright, which passes by this class's override and its
    // growth check and copy.
    for (int32_t i = oldLength; i < length; ++i)
        VsObject::SetElement(i, NewDefaultElement());
}

} // namespace orbisk
