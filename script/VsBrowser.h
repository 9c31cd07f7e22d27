#pragma once

#include "platform/sys/RefPtr.h"
#include "script/VsObject.h"

#include <optional>
#include <string_view>
#include <vector>

namespace orbisk {

class Node;

// The Browser object of scripts: the browser whose world runs the script, through twelve native
// methods that act on the current browser context. Browser thread only, inside a script call.
class VsBrowser : public VsObject {
public:
    VsBrowser();
};

// The top-level nodes of a VRML text made for the running script by its browser (the Browser
// object's createVrmlFromString and SFNode's constructor), relative URLs taken from the file its
// Script node was read from; an empty list when the text does not compile, nothing when the
// script runs in no registered browser. Browser thread, inside a script call.
std::optional<std::vector<RefPtr<Node>>> VsCreateVrmlFromString(std::string_view text);

} // namespace orbisk
