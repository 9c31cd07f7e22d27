#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace orbisk {

// Libraries that only some worlds need (the movie and MIDI decoders pull in over a hundred
// further libraries) are loaded when first used instead of at process start: a process that never
// plays a movie neither waits for them nor maps them.
//
// The files are the ones the build was checked against, given by full path: nothing is looked up
// by bare name. Loaded libraries stay loaded until the process ends.
class SharedLibraries {
public:
    // paths: the files, separated by ':', dependencies first.
    explicit SharedLibraries(const char* paths);
    ~SharedLibraries() = default;
    SharedLibraries(const SharedLibraries&) = delete;
    SharedLibraries& operator=(const SharedLibraries&) = delete;

    // False when a file could not be loaded; Error says which and why.
    bool IsLoaded() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    // The address of a function in any of the libraries, or null (and Error says which).
    void* Find(const char* name);

    // Fills *function with the function of that name; false (and Error says which) when missing.
    template <typename Function> bool Find(Function*& function, const char* name)
    {
        function = reinterpret_cast<Function*>(Find(name));
        return function != nullptr;
    }

private:
    std::vector<void*> m_handles;
    std::string m_error;
};

// The function table of libraries loaded on first use, loaded once by whichever thread asks
// first. Functions::Load(SharedLibraries&) finds its functions (and sets the libraries up); false
// when one is missing. Null when anything is missing: the reason is printed once, after
// "unavailable", and the caller refuses what needed the libraries.
template <typename Functions>
const Functions* LoadFunctions(const char* paths, const char* unavailable)
{
    static const Functions* const loaded = [&]() -> const Functions* {
        static SharedLibraries libraries(paths);
        static Functions functions;
        if (!libraries.IsLoaded() || !functions.Load(libraries)) {
            std::fprintf(stderr, "%s: %s\n", unavailable, libraries.Error().c_str());
            return nullptr;
        }
        return &functions;
    }();
    return loaded;
}

} // namespace orbisk
