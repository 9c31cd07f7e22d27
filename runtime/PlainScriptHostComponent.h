#pragma once

#include "runtime/MwComponent.h"

namespace orbisk {

// System slot 5 until the script hosts install their component: a thread that runs nothing.
class PlainScriptHostComponent : public MwComponent {
public:
    PlainScriptHostComponent() = default;
    ~PlainScriptHostComponent() override = default;
};

} // namespace orbisk
