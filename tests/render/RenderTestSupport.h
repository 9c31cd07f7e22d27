#pragma once

#include "core/Node.h"
#include "core/NodeKind.h"
#include "loading/ImageRecord.h"
#include "platform/rm/RmContext.h"
#include "render/D3drm.h"
#include "render/RenderSceneContext.h"
#include "render/TextureResource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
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

// A node that counts the updates its render objects ask for.
class CountingNode final : public Node {
public:
    int32_t GetKind() const override { return kKindTexture; }
    void Update() override { ++updates; }
    int updates = 0;

protected:
    void DoAttach(Node*, bool) override { }
};

// A 32-bit image (red in the low byte) of frames stacked top to bottom, frame k filled with
// colours[k] (0xAABBGGRR).
inline ImagePtr MakeImage(int32_t width, int32_t height, const std::vector<uint32_t>& colours,
    int32_t delay = -1)
{
    auto frames = static_cast<int32_t>(colours.size());
    ImagePtr image = ImageRecord::Allocate(size_t(width) * 4 * height * frames);
    image->width = width;
    image->height = height;
    image->depth = 32;
    image->trueColor = 1;
    image->stride = width * 4;
    image->pixels = image->Data();
    image->redMask = 0xFF;
    image->greenMask = 0xFF00;
    image->blueMask = 0xFF0000;
    image->alphaMask = 0xFF000000;
    image->frameCount = frames;
    image->delay = delay;
    if (frames > 1)
        image->flags |= ImageRecord::kAnimated;
    auto* pixels = static_cast<uint32_t*>(image->pixels);
    for (int32_t k = 0; k < frames; ++k)
        std::fill(pixels + size_t(k) * width * height, pixels + size_t(k + 1) * width * height,
            colours[k]);
    return image;
}

// Image requests kept for the test to answer.
class TestImageSource final : public ImageSource {
public:
    struct Request {
        std::string url;
        RefPtr<TextureDecodeCookie> cookie;
    };

    void RequestImage(const std::string& url, TextureDecodeCookie* cookie) override
    {
        requests.push_back({ url, RefPtr<TextureDecodeCookie>(cookie) });
    }
    ImagePtr LoadImageNow(const std::string& url) override
    {
        loadedNow.push_back(url);
        auto found = images.find(url);
        return found == images.end() ? nullptr : found->second->Copy();
    }

    // Answers every request for the URL.
    void Answer(const std::string& url, const ImagePtr& image, bool more = false)
    {
        for (Request& request : requests) {
            if (request.url == url)
                request.cookie->Deliver(image ? image->Copy() : nullptr, more);
        }
    }

    std::vector<Request> requests;
    std::vector<std::string> loadedNow;
    std::map<std::string, ImagePtr> images;
};

// A render scene context selected on the test's thread, with its image source.
class SelectedContext {
public:
    SelectedContext()
        : m_selection(&context)
    {
        context.SetImageSource(&images);
    }
    ~SelectedContext() { context.Clear(); }

    RenderSceneContext context;
    TestImageSource images;

private:
    RenderSceneContext::Selection m_selection;
};

} // namespace orbisk::test
