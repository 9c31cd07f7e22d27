#pragma once

#include "runtime/AnchorNavigation.h"

#include <string_view>

namespace orbisk {

// Whether a world may reach the files of the machine it is shown on: not one from the network.
enum class LocalFiles { Reachable, Hidden };

// The question the hosts ask about a URL that a world links to (UIHost::AskAboutLink): a local
// file's type by its extension, or that it is not there or is no regular file; an http or https
// server's answer, asked with short time-outs, or why none came. None for other URLs, and for a
// local file when the world may not reach it.
LinkQuestion AskAboutLinkedUrl(std::string_view url, LocalFiles localFiles);

} // namespace orbisk
