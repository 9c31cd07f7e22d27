#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/ComTypes.h"

namespace orbisk::test {

// Interface with the four IDispatch operations of an object whose late-bound side the test does
// not use: no type information, no names, no members.
template <typename Interface> using NoLateBinding = WithoutLateBinding<WithoutTypeInfo<Interface>>;

// A counted test object answering IUnknown and Interface, with no late binding.
template <typename Interface> using TestComObject = WithoutLateBinding<ComObject<Interface>>;

} // namespace orbisk::test
