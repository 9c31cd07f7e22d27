/*
 * Loads a list of libraries in order and searches them in that same order for functions. The first
 * failure stops the loading, and its text doubles as the flag that IsLoaded tests.
 */
#include "platform/sys/SharedLibraries.h"

#include <dlfcn.h>

#include <string_view>

namespace orbisk {

SharedLibraries::SharedLibraries(const char* paths)
{
    std::string_view rest = paths ? paths : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find(':');
        const std::string path(rest.substr(0, end));
        // "a::b" yields a, an empty piece that is skipped, and b; after the last piece the rest is
        // empty and the loop ends.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (path.empty())
            continue;
        // RTLD_NOW resolves undefined functions here, so one that is missing fails the load and
        // not a later call.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = dlerror();
            m_error = "cannot load " + path + (reason ? std::string(": ") + reason : std::string());
            return;
        }
        m_handles.push_back(handle);
    }
    if (m_handles.empty())
        m_error = "no library to load";
}

void* SharedLibraries::Find(const char* name)
{
    // A failed lookup sets the error too, so later calls answer null at once and the first reason
    // is kept.
    if (!IsLoaded())
        return nullptr;
    for (void* handle : m_handles) {
        if (void* address = dlsym(handle, name))
            return address;
    }
    m_error = std::string("missing function ") + name;
    return nullptr;
}

} // namespace orbisk
