// orbisk-dump WORLD: loads a world (a file path or URL: VRML 2.0 text or binary or VRML 1.0, plain
// or gzip-compressed) through the engine, as a browser without a window would, and writes its
// scene as VRML 2.0 text on standard output. Problems go to standard error as console lines; the
// exit code is 1 when the world could not be read or written.

#include "core/ProtoInstance.h"
#include "core/VrmlWriter.h"
#include "engine/Engine.h"
#include "engine/HeadlessBrowser.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

class StandardOutput : public orbisk::TextSink {
public:
    bool Write(std::string_view text) override
    {
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: orbisk-dump WORLD\n");
        return 2;
    }
    orbisk::AssembleEngine();
    bool written = false;
    int code = 1;
    {
        orbisk::HeadlessBrowser browser;
        // The scene belongs to the browser thread: it is written there.
        const bool loaded = browser.Load(argv[1], [&written](orbisk::Node& root) {
            StandardOutput output;
            if (auto* scene = orbisk::As<orbisk::ProtoInstance>(&root))
                written = orbisk::VrmlWriter::WriteWorld(*scene, output);
        });
        code = loaded && written && std::fflush(stdout) == 0 ? 0 : 1;
#ifndef ORBISK_SANITIZE
        // Everything is written: tearing a large world down node by node would only delay the
        // exit (a tenth of the time of a world of 300,000 nodes). The sanitizer builds take the
        // whole way, so that their leak check covers the engine's shutdown too.
        std::_Exit(code);
#endif
    }
    return code;
}
