#include "platform/sys/TemporaryFile.h"

#include "tests/support/PrivateTmpdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace orbisk {
namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::shared_ptr<const TemporaryFile> WriteText(std::string_view text)
{
    return TemporaryFile::Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A file has no name in the temporary folder from the start; its path opens it as often as
// asked, each time from its first byte, for as long as anyone holds it; the last holder closes
// it.
TEST(TemporaryFileTest, HasNoNameAndOpensByItsPathWhileHeld)
{
    test::PrivateTmpdir folder;
    const std::string bytes("RIFF\0\x01WAVE", 10);
    std::shared_ptr<const TemporaryFile> sound = WriteText(bytes);
    std::shared_ptr<const TemporaryFile> empty = WriteText("");
    ASSERT_TRUE(sound && empty);
    EXPECT_NE(sound->GetPath(), empty->GetPath());
    EXPECT_EQ(folder.Names(), 0);
    EXPECT_EQ(folder.HeldFiles(), 2);
    EXPECT_EQ(ReadAll(sound->GetPath()), bytes);
    EXPECT_EQ(ReadAll(sound->GetPath()), bytes);
    EXPECT_EQ(ReadAll(empty->GetPath()), "");

    std::shared_ptr<const TemporaryFile> other = sound;
    sound.reset();
    empty.reset();
    EXPECT_EQ(folder.HeldFiles(), 1);
    EXPECT_EQ(ReadAll(other->GetPath()), bytes);
    other.reset();
    EXPECT_EQ(folder.HeldFiles(), 0);
    EXPECT_EQ(folder.Names(), 0);
}

// Where no file can be made (the folder is gone) there is none, and the caller is told.
TEST(TemporaryFileTest, NoneWhereTheFolderIsMissing)
{
    test::PrivateTmpdir folder;
    ASSERT_EQ(setenv("TMPDIR", (folder.Path() + "/gone").c_str(), 1), 0);
    EXPECT_FALSE(TemporaryFile::Make());
    EXPECT_FALSE(WriteText("RIFF"));
}

} // namespace
} // namespace orbisk
