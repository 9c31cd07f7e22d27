#pragma once

#include "core/String.h"
#include "script/VsObject.h"

#include <string_view>

namespace orbisk {

// The object form of a text: "length" and the String methods. Texts are bytes; positions and
// lengths count bytes. The methods are looked up in the class's table rather than stored in every
// object: strings become objects whenever a script reads a member of one. Browser thread only.
class VsString : public VsBuiltinObject {
public:
    explicit VsString(std::string_view text = {})
        : m_text(text)
    {
    }
    // Shares the text of a string value.
    explicit VsString(const VsValue& text)
        : m_text(text)
    {
    }

    int32_t GetClassId() const override { return kVsClassString; }
    bool IsA(int32_t id) const override
    {
        return id <= kVsClassPlainObject || id == kVsClassBuiltin || id == kVsClassString;
    }
    VsObject* NewInstance() const override;
    VsValue GetProperty(std::string_view name) override;
    bool Equals(VsObject* other) override;

    const String& GetText() const { return m_text.GetString(); }
    const VsValue& GetTextValue() const { return m_text; }

private:
    // A string value, so that the text is charged to the script like any other and copies of
    // the object share it.
    VsValue m_text;
};

} // namespace orbisk
