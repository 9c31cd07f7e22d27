#pragma once

#include "platform/rm/RmContext.h"
#include "render/D3drm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orbisk::test {

// The process's retained-mode object for one test; fails the test when no GL context can be
// made.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RmContext* object = nullptr;
        ASSERT_EQ(Direct3DRMCreate(&object), kRmOk);
        ASSERT_TRUE(object->HasGl()) << object->GetGlError();
        D3drmSetProcessObject(object);
        D3drmObjectRelease(object);
    }
    void TearDown() override { D3drmSetProcessObject(nullptr); }
};

// Console lines printed while it lives (no engine runs in these tests, so they go to the error
// stream).
class CapturedConsole {
public:
    CapturedConsole() { ::testing::internal::CaptureStderr(); }
    ~CapturedConsole()
    {
        if (!m_taken)
            ::testing::internal::GetCapturedStderr();
    }
    std::vector<std::string> Lines()
    {
        m_taken = true;
        std::string text = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> lines;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

private:
    bool m_taken = false;
};

inline std::string ReadDataFile(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, count);
        std::fclose(file);
    }
    return text;
}

} // namespace orbisk::test
