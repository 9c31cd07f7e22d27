// orbisk-dump FILE: reads a world file (VRML 2.0 text or binary or VRML 1.0, plain or
// gzip-compressed), builds its scene and writes it as VRML 2.0 text on standard output. Problems
// go to standard error as console lines; the exit code is 1 when the world could not be read.

#include "core/ProtoInstance.h"
#include "engine/Engine.h"
#include "tools/orbisk-dump/WorldDumper.h"
#include "tools/orbisk-dump/WorldLoader.h"

#include <cstdio>
#include <string>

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
    const std::string text = orbisk::WorldDumper().Dump(*scene);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
