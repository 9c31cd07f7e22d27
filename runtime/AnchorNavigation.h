#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

// Who chose a URL to go to; where it may go depends on it.
enum class NavigationSource {
    // A world's script or a host's loadURL, or an Anchor the world activated itself: only http and
    // https go to the host.
    World,
    // The user clicked an Anchor: mailto links go to the host too.
    UserClick,
    // The control's own commands (help and home pages).
    Control,
};

// Who asked for a loadURL that leaves the world. A world's script holds one of its browser's
// places for navigations waiting, and past them is refused; a host's navigation is bounded by the
// host's own requests waiting (bridge/RequestRoom.h), so that what a world asked for never
// refuses its host.
enum class NavigationAsker {
    Host,
    WorldScript,
};

// The parameters of a navigation: texts "name=value", in order. The request that carries them owns
// its own copy; every poster builds one for its request.
using NavigationParameters = std::vector<std::string>;

// Form encoding: letters, digits, '-', '.' and '_' stay; every other byte becomes '%' and two
// upper-case hexadecimal digits (a space is "%20").
std::string UrlEncode(std::string_view text);

struct FormData {
    // "name=value" pairs joined by '&', each side form-encoded.
    std::string data;
    // The frame to navigate: the last "target" parameter (any case), else "_self".
    std::string targetFrame = "_self";
};

// Texts without '=' are skipped.
FormData BuildFormData(std::span<const std::string> parameters);

// The request text of a form submission: its length and content type, a blank line, the data.
std::string BuildFormRequest(std::string_view formData);

// The scheme of a URL text in lower case; empty for a relative text.
std::string SchemeOf(std::string_view url);

// Whether a URL that is not a world goes to the host as a hyperlink.
bool MayNavigateHost(std::string_view scheme, NavigationSource source);

// Whether the host can tell the content type of a URL of that scheme.
bool CanProbeContentType(std::string_view scheme);

// Why a URL that a world links to cannot be had, as its host found out before going there.
enum class LinkFailure {
    None,
    // Its file is not there, or its server says nothing is.
    NotFound,
    // Its server did not answer in time.
    NoAnswer,
    // Its host's name is unknown.
    UnknownHost,
    // Its server refused the connection.
    Unreachable,
    // Its local name is no regular file (a folder, a FIFO, a device): nothing is read from it.
    NotAFile,
};

// What a host tells of a URL a world links to: its content type when it could be asked and
// named one, or why it cannot be had.
struct LinkProbe {
    std::optional<std::string> contentType;
    LinkFailure failure = LinkFailure::None;
};

// The question a host asks about a URL a world links to (UIHost::AskAboutLink). It runs on a
// thread of its own, never on the UI thread, since a server may take seconds to answer or a file
// system to look; once stop is set (and notified: a question may wait on it) it ends soon, and
// its answer is dropped.
using LinkQuestion = std::function<LinkProbe(const std::atomic<bool>& stop)>;

// An http or https URL as a user writes it: without the scheme's own port, which a parsed URL's
// text always names. Any other URL unchanged.
std::string WithoutDefaultPort(std::string_view url);

// Exactly "model/vrml" or "x-world/x-vrml".
bool IsVrmlContentType(std::string_view contentType);

// The URL with form data as its query string (after '&' when it has one already).
std::string WithQuery(std::string_view url, std::string_view formData);

} // namespace orbisk
