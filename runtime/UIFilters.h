#pragma once

#include "platform/sys/Api.h"

#include <cstdint>

namespace orbisk {

// One mouse or keyboard input that the view window offers to a host's input filter before it
// handles it; the filter may change it.
struct UIInputRecord {
    int32_t code = 0;
    int32_t flags = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// One cursor change that the view window offers to a host's cursor filter; the filter may change
// it.
struct UICursorRecord {
    int32_t flags = 0;
    int32_t data = 0;
};

// A host's filters, registered for one control through the UI-side component. The registering
// side keeps them alive while the control uses them. Called on the UI thread; the answer is 1
// when the view window must not handle the input (or cursor change) itself, anything else lets
// it carry on as usual.
class ORBISK_API InputFilter {
public:
    virtual int32_t Filter(UIInputRecord& input) = 0;

protected:
    ~InputFilter() = default;
};

class ORBISK_API CursorFilter {
public:
    virtual int32_t Filter(UICursorRecord& cursor) = 0;

protected:
    ~CursorFilter() = default;
};

} // namespace orbisk
