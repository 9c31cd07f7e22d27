#include "render/LoadedMeshObject.h"

#include "platform/rm/RmAnimationSet.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMeshBuilder.h"
#include "tests/render/RenderTestSupport.h"

namespace orbisk {

namespace {

std::string Fixture(const char* name)
{
    return test::ReadDataFile(std::string(ORBISK_RM_DATA_DIR) + "/" + name);
}

bool AnyNameLeft(RmFrame* frame)
{
    if (!frame->GetName().empty())
        return true;
    for (const RefPtr<RmObject>& visual : frame->GetVisuals()) {
        if (!visual->GetName().empty())
            return true;
    }
    for (const RefPtr<RmFrame>& child : frame->GetChildren()) {
        if (AnyNameLeft(child.Get()))
            return true;
    }
    return false;
}

} // namespace

using LoadedMeshObjectTest = test::RenderTest;

TEST_F(LoadedMeshObjectTest, ATopLevelMeshBecomesAVisualOfTheFrame)
{
    std::string file = Fixture("red-square.x");
    ASSERT_FALSE(file.empty());
    FrameObject root(nullptr, nullptr);
    LoadedMeshObject mesh(nullptr, &root);
    mesh.Load(file.data(), file.size());
    ASSERT_EQ(mesh.GetFrame()->GetVisuals().size(), 1u);
    EXPECT_TRUE(D3drmIsMeshBuilder(mesh.GetLoadedObject()));
    EXPECT_FALSE(mesh.HasAnimation());
    EXPECT_FALSE(mesh.Collide({ 0, 0, 0 }, { 0, 0, 0 }, 10));

    mesh.AddTranslation(0, 0, 5);
    mesh.InvalidateBounds();
    RmBox box;
    root.GetBoundingBox(nullptr, box);
    EXPECT_FLOAT_EQ(box.min.x, -1);
    EXPECT_FLOAT_EQ(box.max.y, 1);
    EXPECT_FLOAT_EQ(box.max.z, -5);
}

TEST_F(LoadedMeshObjectTest, AnAnimatedFrameTreeStepsWholeTimesWithItsNamesCleared)
{
    std::string file = Fixture("walking-frames.x");
    ASSERT_FALSE(file.empty());
    LoadedMeshObject mesh(nullptr, nullptr);
    mesh.Load(file.data(), file.size());
    ASSERT_TRUE(mesh.HasAnimation());
    ASSERT_TRUE(D3drmIsFrame(mesh.GetLoadedObject()));
    auto* body = static_cast<RmFrame*>(mesh.GetLoadedObject());
    EXPECT_EQ(body->GetParent(), mesh.GetFrame());
    EXPECT_FALSE(AnyNameLeft(body));

    for (float expected : { 0.0f, 1.0f, 2.0f }) {
        EXPECT_FLOAT_EQ(mesh.GetAnimationTime(), expected);
        mesh.AdvanceAnimation();
    }
    RmVector position;
    body->GetPosition(mesh.GetFrame(), position);
    EXPECT_FLOAT_EQ(position.x, 2);
    RmBox box;
    mesh.GetBoundingBox(nullptr, box);
    EXPECT_TRUE(mesh.HasBox());
}

TEST_F(LoadedMeshObjectTest, AFileThatDoesNotLoadLeavesAnEmptyFrame)
{
    std::string frames = "xof 0303txt 0032\n";
    for (uint32_t i = 0; i <= RmContext::kMaxLoadFrames; ++i)
        frames += "Frame {}";
    struct Case {
        std::string file;
        RmResult result;
        std::string passedLimit;
    };
    const Case cases[] = {
        { "xof 0303txt 0032\nMesh { 1000; 0.0;0.0;0.0;;; }", kRmErrBadFile, "" },
        { "xof 0303txt 0032\nMesh { " + std::to_string(RmContext::kMaxLoadVertices + 1)
                + "; 0.0;0.0;0.0;;; }",
            kRmErrOutOfMemory, std::to_string(RmContext::kMaxLoadVertices) + " vertices" },
        { frames, kRmErrOutOfMemory, std::to_string(RmContext::kMaxLoadFrames) + " frames" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 40));
        LoadedMeshObject mesh(nullptr, nullptr);
        EXPECT_EQ(mesh.Load(c.file.data(), c.file.size()), c.result);
        EXPECT_EQ(mesh.GetPassedLimit(), c.passedLimit);
        EXPECT_EQ(mesh.Load(nullptr, 10), kRmErrBadFile);
        EXPECT_EQ(mesh.GetLoadedObject(), nullptr);
        EXPECT_TRUE(mesh.GetFrame()->GetVisuals().empty());
        EXPECT_TRUE(mesh.GetFrame()->GetChildren().empty());
        RmBox box;
        mesh.GetBoundingBox(nullptr, box);
        EXPECT_FALSE(mesh.HasBox());
    }
}

} // namespace orbisk
