/*
 * Text helpers for following an Anchor's link: they encode parameters as form data, place that
 * data in a request or a query string, and decide from a URL's scheme whether the host may be sent
 * there. They keep no state and work on the text alone. The scheme checks compare exactly, so they
 * expect the lower-case form that SchemeOf returns.
 */
#include "runtime/AnchorNavigation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace orbisk {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter because tolower is undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(a[i]))
            != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

std::string UrlEncode(std::string_view text)
{
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_') {
            encoded += c;
            continue;
        }
        // Room for '%', two digits and the terminating zero.
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", byte);
        encoded += escape;
    }
    return encoded;
}

FormData BuildFormData(std::span<const std::string> parameters)
{
    FormData form;
    for (const std::string& parameter : parameters) {
        // Only the first '=' splits: "a=b=c" has the name "a" and the value "b=c", which is
        // encoded as "b%3Dc".
        const std::size_t equals = parameter.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string_view name = std::string_view(parameter).substr(0, equals);
        const std::string_view value = std::string_view(parameter).substr(equals + 1);
        // The frame name is taken out of the data and left unencoded.
        if (EqualsIgnoringCase(name, "target")) {
            form.targetFrame = value;
            continue;
        }
        if (!form.data.empty())
            form.data += '&';
        form.data += UrlEncode(name);
        form.data += '=';
        form.data += UrlEncode(value);
    }
    return form;
}

std::string BuildFormRequest(std::string_view formData)
{
    // The length counts the data alone, not the line break added after it.
    std::string request = "Content-Length: " + std::to_string(formData.size());
    request += "\nContent-Type: application/x-www-form-urlencoded\n\n";
    request += formData;
    request += '\n';
    return request;
}

std::string SchemeOf(std::string_view url)
{
    std::string scheme;
    for (char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ':')
            return scheme;
        // A character no scheme can hold, met before any colon, marks a relative text: "a/b:c"
        // gives an empty result.
        if (!std::isalnum(byte) && c != '+' && c != '-' && c != '.')
            return {};
        scheme += static_cast<char>(std::tolower(byte));
    }
    return {};
}

bool MayNavigateHost(std::string_view scheme, NavigationSource source)
{
    if (source == NavigationSource::Control)
        return true;
    if (scheme == "http" || scheme == "https")
        return true;
    // A script cannot open a mail link; only a click can.
    return scheme == "mailto" && source == NavigationSource::UserClick;
}

bool CanProbeContentType(std::string_view scheme)
{
    return scheme == "file" || scheme == "http" || scheme == "https";
}

std::string WithoutDefaultPort(std::string_view url)
{
    const std::string scheme = SchemeOf(url);
    const std::string_view port = scheme == "http" ? ":80" : scheme == "https" ? ":443" : "";
    const std::size_t hostStart = scheme.size() + 3;
    if (port.empty() || url.substr(scheme.size(), 3) != "://")
        return std::string(url);
    const std::size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    const std::string_view authority = url.substr(hostStart, hostEnd - hostStart);
    // The colon is part of the compared text, so ":8080" and ":180" are not taken for ":80".
    if (!authority.ends_with(port))
        return std::string(url);
    std::string shown(url);
    shown.erase(hostEnd - port.size(), port.size());
    return shown;
}

bool IsVrmlContentType(std::string_view contentType)
{
    return contentType == "model/vrml" || contentType == "x-world/x-vrml";
}

std::string WithQuery(std::string_view url, std::string_view formData)
{
    // The data must go before the fragment: "a?x=1#f" with "y=2" becomes "a?x=1&y=2#f".
    const std::size_t fragment = url.find('#');
    const std::string_view base = url.substr(0, fragment);
    std::string result(base);
    result += base.find('?') == std::string_view::npos ? '?' : '&';
    result += formData;
    if (fragment != std::string_view::npos)
        result += url.substr(fragment);
    return result;
}

} // namespace orbisk
