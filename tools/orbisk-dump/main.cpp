// orbisk-dump FILE: reads a world file (VRML 2.0 text or binary or VRML 1.0, plain or
// gzip-compressed), builds its scene and writes it as VRML 2.0 text on standard output. Problems
// go to standard error as console lines; the exit code is 1 when the world could not be read or
// written.

#include "core/ProtoInstance.h"
#include "core/VrmlWriter.h"
#include "engine/Engine.h"
#include "tools/orbisk-dump/WorldLoader.h"

#include <cstdio>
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
        std::fprintf(stderr, "usage: orbisk-dump FILE\n");
        return 2;
    }
    orbisk::AssembleEngine();
    orbisk::WorldLoader loader;
    orbisk::RefPtr<orbisk::ProtoInstance> scene = loader.Load(argv[1]);
    if (!scene)
        return 1;
    StandardOutput output;
    const bool written = orbisk::VrmlWriter::WriteWorld(*scene, output);
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
