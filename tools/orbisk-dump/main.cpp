// orbisk-dump WORLD: loads a world (a file path or URL: VRML 2.0 text or binary or VRML 1.0, plain
// or gzip-compressed) through the engine, as a browser without a window would, and writes its
// scene as VRML 2.0 text on standard output. Problems go to standard error as console lines, and
// so does whatever else the engine prints; the exit code is 1 when the world could not be read or
// written.

#include "core/ProtoInstance.h"
#include "core/VrmlWriter.h"
#include "engine/Engine.h"
#include "engine/HeadlessBrowser.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

class FileOutput : public orbisk::TextSink {
public:
    explicit FileOutput(std::FILE* file)
        : m_file(file)
    {
    }
    bool Write(std::string_view text) override
    {
        return std::fwrite(text.data(), 1, text.size(), m_file) == text.size();
    }

private:
    std::FILE* m_file;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: orbisk-dump WORLD\n");
        return 2;
    }
    // The world's streams trace to standard output while it loads: the scene text keeps the
    // standard output to itself, and everything else printed there goes to standard error.
    std::fflush(stdout);
    const int sceneFd = dup(STDOUT_FILENO);
    std::FILE* scene = sceneFd >= 0 ? fdopen(sceneFd, "w") : nullptr;
    if (!scene || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "orbisk-dump: the standard output cannot be set apart\n");
        return 1;
    }
    orbisk::AssembleEngine();
    bool written = false;
    int code = 1;
    {
        orbisk::HeadlessBrowser browser;
        // The scene belongs to the browser thread: it is written there.
        const bool loaded = browser.Load(argv[1], [&written, scene](orbisk::Node& root) {
            FileOutput output(scene);
            if (auto* world = orbisk::As<orbisk::ProtoInstance>(&root))
                written = orbisk::VrmlWriter::WriteWorld(*world, output);
        });
        code = loaded && written && std::fflush(scene) == 0 ? 0 : 1;
#ifndef ORBISK_SANITIZE
        // Everything is written: tearing a large world down node by node would only delay the
        // exit (a tenth of the time of a world of 300,000 nodes). The sanitizer builds take the
        // whole way, so that their leak check covers the engine's shutdown too.
        std::_Exit(code);
#endif
    }
    std::fclose(scene);
    return code;
}
