#pragma once

#include "runtime/AnchorNavigation.h"

#include <string_view>

namespace orbisk {

// Whether a world may reach the files of the machine it is shown on: not one from the network.
enum class LocalFiles { Reachable, Hidden };

// What the hosts tell of a URL that a world links to (UIHost::ProbeLink): a local file's type by
// its extension, or that it is not there; an http or https server's answer, asked on the calling
// thread with short time-outs, or why none came. Nothing for other URLs, and for a local file
// when the world may not reach it.
LinkProbe ProbeLinkedUrl(std::string_view url, LocalFiles localFiles);

} // namespace orbisk
