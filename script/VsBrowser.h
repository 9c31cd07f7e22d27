#pragma once

#include "script/VsObject.h"

namespace orbisk {

// The Browser object of scripts: the browser whose world runs the script, through twelve native
// methods that act on the current browser context. Browser thread only, inside a script call.
class VsBrowser : public VsObject {
public:
    VsBrowser();
};

} // namespace orbisk
