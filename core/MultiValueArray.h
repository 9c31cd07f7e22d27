#pragma once

#include "core/FieldValue.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orbisk {

// The element storage and edit operations that eight of the multiple-value classes share: a
// buffer of kComponents items of T per element (floats for the vector classes, one number or one
// text for the others). Derived is the concrete class; it supplies the text and binary forms.
template <typename Derived, typename T, int kComponents, int32_t kTypeCode>
class MultiValueArray : public MultiFieldValue {
public:
    using Item = T;
    static constexpr int kItemsPerElement = kComponents;

    std::unique_ptr<FieldValue> Clone() const override
    {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }

    int32_t GetType() const override { return kTypeCode; }
    int32_t GetCount() const override { return static_cast<int32_t>(m_items.size()) / kComponents; }

    // The number of items kept: floats for the vector classes, elements for the others.
    int32_t GetStoredCount() const { return static_cast<int32_t>(m_items.size()); }
    const T* GetItems() const { return m_items.empty() ? nullptr : m_items.data(); }

    void Assign(const FieldValue& other) override
    {
        if (other.GetType() == kTypeCode)
            ApplyEdit(static_cast<const Derived&>(other));
    }

    // Performs other's edit operation on this value with other's first element.
    void ApplyEdit(const Derived& other);

    // Copies element i into out (kComponents items); default items when i is out of range.
    void Get1Value(int32_t i, T* out) const
    {
        if (InRange(i))
            std::copy_n(m_items.begin() + Offset(i), kComponents, out);
        else
            std::fill_n(out, kComponents, T());
    }

    // Stores element i, growing the value to i + 1 elements first when needed.
    void Set1Value(int32_t i, const T* element)
    {
        if (i < 0)
            return;
        if (i >= GetCount() && !GrowTo(static_cast<int64_t>(i) + 1))
            return;
        std::copy_n(element, kComponents, m_items.begin() + Offset(i));
    }

    // n elements: new ones default, later ones dropped. A count beyond the field limit is refused
    // with a console warning; answers false then.
    bool Resize(int32_t n) { return GrowTo(n); }

    // Replaces every element by count items of values (whole elements only).
    void SetValues(const T* values, int32_t count)
    {
        m_items.clear();
        if (values && count > 0)
            m_items.assign(values, values + WholeItems(count));
        m_items.shrink_to_fit();
    }

    // Takes the items' storage instead of copying them (whole elements only): for long values
    // read from a file, whose storage the reader would otherwise copy and throw away.
    void AdoptItems(std::vector<T>&& items)
    {
        m_items = std::move(items);
        m_items.resize(WholeItems(static_cast<int32_t>(
            std::min<std::size_t>(m_items.size(), static_cast<std::size_t>(INT32_MAX)))));
    }

protected:
    MultiValueArray() = default;
    // count items (floats for the vector classes); a trailing part of an element is dropped.
    MultiValueArray(const T* values, int32_t count)
    {
        if (values && count > 0)
            m_items.assign(values, values + WholeItems(count));
    }
    // count items, default-valued.
    explicit MultiValueArray(int32_t count)
    {
        if (count > 0 && CheckGrowth(kTypeCode, count / kComponents))
            m_items.resize(WholeItems(count));
    }
    // An edit event holding one element.
    MultiValueArray(int32_t editOp, int32_t editIndex, const T* element)
        : MultiFieldValue(editOp, editIndex)
    {
        if (element)
            m_items.assign(element, element + kComponents);
    }
    MultiValueArray(const MultiValueArray& other) = default;

    bool GrowTo(int64_t n)
    {
        if (!CheckGrowth(kTypeCode, n))
            return false;
        m_items.resize(static_cast<std::size_t>(n) * kComponents);
        m_items.shrink_to_fit();
        return true;
    }

    bool InRange(int32_t i) const { return i >= 0 && i < GetCount(); }
    static std::size_t Offset(int32_t i) { return static_cast<std::size_t>(i) * kComponents; }
    static std::size_t WholeItems(int32_t count)
    {
        return static_cast<std::size_t>(count / kComponents) * kComponents;
    }

    const T* ElementAt(int32_t i) const { return m_items.data() + Offset(i); }

    std::vector<T> m_items;
};

template <typename Derived, typename T, int kComponents, int32_t kTypeCode>
void MultiValueArray<Derived, T, kComponents, kTypeCode>::ApplyEdit(const Derived& other)
{
    const int32_t i = other.GetEditIndex();
    switch (other.GetEditOp()) {
    case kAssignAll:
        if (&other != this) {
            m_items = other.m_items;
            m_items.shrink_to_fit();
        }
        return;
    case kClear:
        m_items.clear();
        m_items.shrink_to_fit();
        return;
    case kDeleteOne:
        if (InRange(i)) {
            m_items.erase(m_items.begin() + Offset(i), m_items.begin() + Offset(i + 1));
            m_items.shrink_to_fit();
        }
        return;
    default:
        break;
    }

    if (other.GetCount() < 1)
        return;
    // Copy the element first: other may be this value.
    T element[kComponents];
    std::copy_n(other.m_items.begin(), kComponents, element);
    switch (other.GetEditOp()) {
    case kSetOne:
        if (InRange(i))
            std::copy_n(element, kComponents, m_items.begin() + Offset(i));
        break;
    case kAppend:
        if (CheckGrowth(kTypeCode, static_cast<int64_t>(GetCount()) + 1)) {
            m_items.reserve(m_items.size() + kComponents);
            m_items.insert(m_items.end(), element, element + kComponents);
        }
        break;
    case kInsert:
        if (InRange(i) && CheckGrowth(kTypeCode, static_cast<int64_t>(GetCount()) + 1)) {
            m_items.reserve(m_items.size() + kComponents);
            m_items.insert(m_items.begin() + Offset(i), element, element + kComponents);
        }
        break;
    default:
        break;
    }
}

} // namespace orbisk
