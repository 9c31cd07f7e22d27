/*
 * Locates the build, source and program folders by walking up from the running executable. The
 * first accessor called does the search and the others share its cached result, so the references
 * handed out stay valid until the program exits.
 */
#include "tests/support/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orbisk::test {
namespace {

struct Folders {
    std::string build;
    std::string source;
    std::string program;
};

Folders FindFolders()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // The nearest marker file with a non-empty first line wins: for /b/tests/unit with the
        // marker in /b, build is /b and program is /b/tests.
        for (std::filesystem::path folder = program.parent_path();; folder = folder.parent_path()) {
            std::ifstream named(folder / "orbisk-source-dir");
            std::string source;
            if (std::getline(named, source) && !source.empty())
                return { folder.string(), source, program.parent_path().string() };
            // A root folder is its own parent, so without this check the loop would never end.
            if (folder == folder.root_path() || folder.empty())
                break;
        }
    }
    std::fprintf(stderr,
        "%s: no orbisk-source-dir in a folder above the program; run the test programs where "
        "the build made them\n",
        program.empty() ? "test program" : program.c_str());
    std::exit(2);
}

const Folders& GetFolders()
{
    // Initialised once, even when several threads ask first.
    static const Folders folders = FindFolders();
    return folders;
}

} // namespace

const std::string& BuildDir()
{
    return GetFolders().build;
}

const std::string& SourceDir()
{
    return GetFolders().source;
}

const std::string& ProgramDir()
{
    return GetFolders().program;
}

std::string DataDir()
{
    return SourceDir() + "/tests/data";
}

std::string ImageDir()
{
    return ProgramDir() + "/images";
}

std::string BuildPath(std::string_view relative)
{
    return BuildDir() + "/" + std::string(relative);
}

} // namespace orbisk::test
