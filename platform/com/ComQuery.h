#pragma once

#include "platform/com/ComTypes.h"
#include "platform/sys/RefPtr.h"

namespace orbisk {

// The object's Interface, held; null when the object is null or does not offer it.
template <typename Interface, typename Object> RefPtr<Interface> QueryAs(Object* object)
{
    void* out = nullptr;
    if (!object || Failed(object->QueryInterface(Interface::kIid, &out)) || !out)
        return nullptr;
    return RefPtr<Interface>::Adopt(static_cast<Interface*>(out));
}

} // namespace orbisk
