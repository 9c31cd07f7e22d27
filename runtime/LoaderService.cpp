/*
 * Copies a name byte by byte, expanding only percent signs.
 */
#include "runtime/LoaderService.h"

namespace orbisk {

std::string LoaderService::EscapePercent(std::string_view name)
{
    std::string escaped;
    escaped.reserve(name.size());
    for (char c : name) {
        // "a%20b" becomes "a%2520b", so one unescaping yields "a%20b", not "a b".
        if (c == '%')
            escaped += "%25";
        else
            escaped += c;
    }
    return escaped;
}

} // namespace orbisk
