#pragma once

#include <string>
#include <string_view>

namespace orbisk::test {

// The folders the tests read and write, found when the test program runs rather than compiled
// in, so that a clone in any folder compiles the same objects: the build tree is the nearest
// folder above the running program that holds orbisk-source-dir (configuring writes it), and
// that file names the source tree the build tree was configured from. A program run outside a
// build tree stops with a message.
const std::string& BuildDir();
const std::string& SourceDir();
// The folder of the running test program in the build tree.
const std::string& ProgramDir();

// The tests' data files, tests/data of the source tree.
std::string DataDir();
// Where a test program keeps the pictures it made for people to look at: images beside it.
std::string ImageDir();
// A path below the build tree, given relative to it (a program the build made).
std::string BuildPath(std::string_view relative);

} // namespace orbisk::test
