#pragma once

#include "script/VsObject.h"

namespace orbisk {

// The base of the multiple-value classes: elements take the first GetLength() positions and the
// named properties follow them. Each element and property is a copy owned by the array.
class VsArray : public VsBuiltinObject {
public:
    int32_t GetClassId() const override { return kVsClassArray; }
    bool IsA(int32_t id) const override
    {
        return id <= kVsClassPlainObject || id == kVsClassBuiltin || id == kVsClassArray;
    }
    void SetElement(int32_t index, const VsValue& value) override;
    void SetProperty(std::string_view name, const VsValue& value) override;
    VsValue GetProperty(std::string_view name) override;
    // The value a grown element starts with.
    virtual VsValue NewDefaultElement() const = 0;

    int32_t GetLength() const { return m_length; }
    // Grows with default elements or truncates; named properties keep their order after the
    // elements.
    void SetLength(int32_t length);

protected:
    // Gives target copies of every element and property (object values deep-copied) and this
    // length; for NewInstance.
    void CopyArrayTo(VsArray& target) const;

private:
    int32_t m_length = 0;
};

} // namespace orbisk
