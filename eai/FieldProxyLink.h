#pragma once

#include "eai/VrmlBoundObject.h"
#include "platform/sys/RefPtr.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orbisk {

class FieldValue;

// What a field object of the authoring interface asks of the bridge's field proxy, and nothing
// more: the bridge's proxies answer it (through a small adapter), and tests answer it with a fake.
// Any thread; counted; a field object holds one reference to its link.
class FieldProxyLink : public VrmlBoundObject {
public:
    // The authoring interface's type code (VrmlFieldType, 1 to 20); 0 when the proxy has none.
    virtual int32_t GetFieldType() const = 0;
    // A copy of the current value; null when the proxy has no readable value (an eventIn, a
    // browser that does not answer).
    virtual std::unique_ptr<FieldValue> ReadValue() = 0;
    // Hands a new value (of the proxy's type) to the proxy; returns the bridge status (0 sent).
    virtual int32_t SendValue(std::unique_ptr<FieldValue> value) = 0;
    // A proxy for the same field binding, or over a copy of an owned value; null when none can
    // be made.
    virtual RefPtr<FieldProxyLink> Clone() = 0;
    // The VRML text of the current value, UTF-8; empty without a readable value.
    virtual std::string ToString() = 0;

protected:
    FieldProxyLink()
        : VrmlBoundObject(VrmlBoundKind::FieldProxy)
    {
    }
};

} // namespace orbisk
