#pragma once

#include "core/ProtoInstance.h"
#include "core/VrmlWriter.h"
#include "engine/HeadlessBrowser.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace orbisk::test {

// The world file text of a scene, as orbisk-dump writes it.
inline std::string WorldText(ProtoInstance& scene)
{
    struct StringSink : TextSink {
        bool Write(std::string_view text) override
        {
            bytes += text;
            return true;
        }
        std::string bytes;
    } sink;
    VrmlWriter::WriteWorld(scene, sink);
    return sink.bytes;
}

inline std::string DataPath(std::string_view name)
{
    return DataDir() + "/loading/" + std::string(name);
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A directory of the test's own, removed with it.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path()
            / (std::string("orbisk-") + test->test_suite_name() + "-" + test->name() + "-"
                + std::to_string(::getpid()));
        std::filesystem::create_directories(m_path);
    }
    ~TemporaryDirectory() { std::filesystem::remove_all(m_path); }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    std::string Write(std::string_view name, std::string_view bytes) const
    {
        const std::string path = (m_path / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A FIFO that nothing writes to: opening it to read waits for a writer, for good.
    std::string MakeFifo(std::string_view name) const
    {
        const std::string path = (m_path / name).string();
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }

private:
    std::filesystem::path m_path;
};

// Loads a world through the engine, as orbisk-dump does, and visits its scene on the browser
// thread; false when the world could not be read.
inline bool VisitWorld(
    const std::string& pathOrUrl, const std::function<void(ProtoInstance& scene)>& visit)
{
    bool visited = false;
    HeadlessBrowser browser;
    browser.Load(pathOrUrl, [&](Node& root) {
        if (auto* scene = As<ProtoInstance>(&root)) {
            visit(*scene);
            visited = true;
        }
    });
    return visited;
}

// The world's dump; empty when the world could not be read.
inline std::string DumpWorld(const std::string& pathOrUrl)
{
    std::string text;
    VisitWorld(pathOrUrl, [&text](ProtoInstance& scene) { text = WorldText(scene); });
    return text;
}

} // namespace orbisk::test
