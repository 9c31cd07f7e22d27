#pragma once

#include "script/VsObject.h"

namespace orbisk {

// The Browser object of scripts: the browser whose world runs the script, through twelve native
// methods that act on the current browser context. Browser thread only, inside a script call.
class VsBrowser : public VsObject {
public:
    VsBrowser();

    // The name and version its getName and getVersion answer.
    static constexpr const char* kProductName = "Orbisk for Developers";
    static constexpr const char* kProductVersion = "2.1.0.378";
};

} // namespace orbisk
