#pragma once

#include "tests/render/RenderTestSupport.h"

namespace orbisk::test {

// A view large enough to read text in.
using TextViewTest = SizedViewTest<256, 160>;

} // namespace orbisk::test
