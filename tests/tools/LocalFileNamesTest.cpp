// The programs open a world by any file name a user gives them.

#include "tests/support/ImageFiles.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbisk {
namespace {

// A red box that fills the view, its type from a file beside the world: a world is shown only
// with its EXTERNPROTO libraries, so a picture of it is red in the middle only when both the
// world and its folder were found.
constexpr const char* kWorld = "#VRML V2.0 utf8\n"
                               "EXTERNPROTO RedBox [] \"parts.wrl#RedBox\"\n"
                               "RedBox { }\n";
constexpr const char* kParts
    = "#VRML V2.0 utf8\n"
      "PROTO RedBox [] { Shape {\n"
      "  appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } }\n"
      "  geometry Box { size 40 40 1 }\n"
      "} }\n";

bool IsRedInTheMiddle(const std::string& picture)
{
    int32_t width = 0;
    int32_t height = 0;
    const std::vector<uint8_t> pixels = test::ReadRgbaPng(picture, width, height);
    if (pixels.empty())
        return false;
    const size_t middle = (size_t(height / 2) * size_t(width) + size_t(width / 2)) * 4;
    return pixels[middle] > 100 && pixels[middle] > 2 * pixels[middle + 1]
        && pixels[middle] > 2 * pixels[middle + 2];
}

// The programs' command lines: "WORLD" and "PICTURE" stand for the world's name and the picture's
// path; a program without a picture writes the scene.
std::vector<std::vector<std::string>> ProgramLines()
{
    std::vector<std::vector<std::string>> programs = {
        { test::BuildPath(ORBISK_DUMP_PROGRAM), "WORLD" },
        { test::BuildPath(ORBISK_SNAPSHOT_PROGRAM), "--size", "64x48", "WORLD", "PICTURE" },
    };
#ifdef ORBISK_VIEW_PROGRAM
    programs.push_back({ test::BuildPath(ORBISK_VIEW_PROGRAM), "--screenshot", "PICTURE", "--after",
        "0", "WORLD" });
#endif
    return programs;
}

struct Launch {
    std::string trace;
    std::string picture; // empty for the scene
    std::string output;
    std::unique_ptr<test::ProgramRun> run;
};

// Starts every program on the world's name, given relative to the folder it runs in. The runs go
// side by side: the viewer's splash alone holds each of its runs for 2 s.
void StartPrograms(std::vector<Launch>& runs, const test::TemporaryDirectory& directory,
    const std::filesystem::path& folder, const std::string& name)
{
    for (const std::vector<std::string>& program : ProgramLines()) {
        const std::string number = std::to_string(runs.size());
        Launch& run = runs.emplace_back();
        run.trace = program.front() + " '" + name + "'";
        run.output = directory.Write("scene" + number + ".wrl", "");
        std::vector<std::string> arguments = program;
        for (std::string& argument : arguments) {
            if (argument == "WORLD") {
                argument = name;
            } else if (argument == "PICTURE") {
                // Named for the test as well: the tests of this file run side by side.
                run.picture = test::ImageDir() + "/"
                    + testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + number
                    + ".png";
                argument = run.picture;
            }
        }
        run.run = std::make_unique<test::ProgramRun>(arguments,
            directory.Write("errors" + number + ".txt", ""), std::vector<std::string> {},
            test::RunPlace { folder.string(), run.output });
    }
}

// The run ended, showing the red box or failing as expected; the standard error it wrote.
std::string Finish(Launch& run, bool opens)
{
    EXPECT_TRUE(run.run->Started());
    const std::optional<int> status = run.run->WaitForExit(std::chrono::seconds(90));
    EXPECT_TRUE(status) << "still running";
    const std::string errors = run.run->Stderr();
    if (!status)
        return errors;
    const bool succeeded = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    EXPECT_EQ(succeeded, opens) << errors;
    EXPECT_EQ(errors.find("Unable to open") == std::string::npos, opens) << errors;
    if (opens && !run.picture.empty()) {
        EXPECT_TRUE(IsRedInTheMiddle(run.picture));
    } else if (opens) {
        EXPECT_NE(test::ReadBytes(run.output).find("RedBox {"), std::string::npos);
    }
    return errors;
}

// Each name is given relative to the working folder; the programs keep every character of it,
// and of its folder, where the world's library lies.
TEST(LocalFileNamesTest, EachProgramOpensAWorldByItsFileName)
{
    test::TemporaryDirectory directory;
    const std::filesystem::path folder
        = std::filesystem::path(directory.Write("parts.wrl", kParts)).parent_path();
    std::vector<Launch> runs;
    for (const char* name : {
             "a#1.wrl",
             "x?y.wrl",
             "50%.wrl",
             "a%41.wrl",
             "my world.wrl",
             " leading blank.wrl",
             "back\\slash.wrl",
             "wörld Ñ #1.wrl",
             "Room #2?/50% über/a%20b #c?d.wrl",
         }) {
        const std::filesystem::path world = folder / name;
        std::filesystem::create_directories(world.parent_path());
        std::ofstream(world) << kWorld;
        std::ofstream(world.parent_path() / "parts.wrl") << kParts;
        StartPrograms(runs, directory, folder, name);
    }
    for (Launch& run : runs) {
        SCOPED_TRACE(run.trace);
        Finish(run, true);
    }
}

// A ".." after a symbolic link climbs from the folder the link leads to, as the system's own
// programs read the path; after a folder that is not there, the path names no file. The file the
// path would name if the ".." only struck out the name before it holds another world. The world
// finds its library through its own folder's parent: its URL names the folder it lies in.
TEST(LocalFileNamesTest, EachProgramOpensTheFileTheSystemNames)
{
    test::TemporaryDirectory directory;
    const std::filesystem::path folder = std::filesystem::path(
        directory.Write("w.wrl", "#VRML V2.0 utf8\nShape { geometry Box { } }\n"))
                                             .parent_path();
    std::filesystem::create_directories(folder / "far" / "inner");
    std::ofstream(folder / "far" / "w.wrl") << "#VRML V2.0 utf8\n"
                                               "EXTERNPROTO RedBox [] \"../far/parts.wrl#RedBox\"\n"
                                               "RedBox { }\n";
    std::ofstream(folder / "far" / "parts.wrl") << kParts;
    std::filesystem::create_directory_symlink("far/inner", folder / "link");
    struct Case {
        const char* name;
        bool opens;
    };
    const Case cases[] = { { "link/../w.wrl", true }, { "nosuch/../w.wrl", false } };
    std::vector<Launch> runs;
    std::vector<const Case*> caseOfRun;
    for (const Case& c : cases) {
        StartPrograms(runs, directory, folder, c.name);
        caseOfRun.resize(runs.size(), &c);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].trace);
        const std::string errors = Finish(runs[i], caseOfRun[i]->opens);
        if (!caseOfRun[i]->opens) {
            EXPECT_NE(errors.find("nosuch/"), std::string::npos) << errors;
        }
    }
}

} // namespace
} // namespace orbisk
