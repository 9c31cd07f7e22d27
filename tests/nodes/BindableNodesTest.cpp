/*
 * Checks which background and viewpoint are bound after a world loads and after set_bind events,
 * and that the view's background renderer and camera follow the bound node. The first node of
 * either kind binds itself on load, and a later one takes over when it is sent true. The last test
 * needs no world and scans navigation type lists directly.
 */
#include "nodes/BindableNodes.h"

#include "core/MFString.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "render/BackgroundRenderer.h"
#include "tests/nodes/NodeViewTest.h"

namespace orbisk {
namespace {

class BindableNodesTest : public test::NodeViewTest { };

TEST_F(BindableNodesTest, TwoBackgroundsTakeTheViewInTurn)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF FIRST Background { skyColor [ 1 0 0 ] }
DEF SECOND Background { skyColor [ 0 0 1 ] }
)"));
    auto* first = As<BackgroundNode>(Def("FIRST"));
    auto* second = As<BackgroundNode>(Def("SECOND"));
    EXPECT_TRUE(first->IsBound());
    EXPECT_FALSE(second->IsBound());
    EXPECT_EQ(m_view->GetBackgroundRenderer(), first->GetRenderObject());

    BeginCascade();
    Send(second, "set_bind", std::make_unique<SFBool>(true));
    EXPECT_FALSE(first->IsBound());
    EXPECT_EQ(m_view->GetBackgroundRenderer(), second->GetRenderObject());
    BeginCascade();
    // Unbinding the current background hands the view back to first with no event sent to it, so
    // the earlier binding has to be remembered.
    Send(second, "set_bind", std::make_unique<SFBool>(false));
    EXPECT_TRUE(first->IsBound());
    EXPECT_EQ(m_view->GetBackgroundRenderer(), first->GetRenderObject());
    std::vector<uint8_t> pixels = RenderAndRead();
    ASSERT_FALSE(pixels.empty());
    // The centre pixel shows the sky colour, red for first; blue would mean that second was still
    // drawn.
    EXPECT_TRUE(NearColor(PixelOf(pixels, kWidth / 2, kHeight / 2), { 255, 0, 0 }, 2));
}

TEST_F(BindableNodesTest, TheFirstViewpointCarriesTheCameraAndInlineContentDoesNotBind)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF V1 Viewpoint { position 0 0 5 }
DEF V2 Viewpoint { position 0 0 20 }
DEF F Fog { visibilityRange 10 }
)"));
    Node* v1 = Def("V1");
    EXPECT_TRUE(As<ViewpointNode>(v1)->IsBound());
    EXPECT_EQ(m_view->GetCamera()->GetFollowedCamera(), v1->GetRenderObject());
    EXPECT_EQ(GetWorld().GetViewpoints().size(), 2u);
    BeginCascade();
    Send(Def("V2"), "set_bind", std::make_unique<SFBool>(true));
    EXPECT_EQ(m_view->GetCamera()->GetFollowedCamera(), Def("V2")->GetRenderObject());

    // Setting the fog's colour to what it has sends nothing.
    Counter changed;
    Listen(Def("F"), "color_changed", changed);
    BeginCascade();
    // White is the default colour of a Fog, and the world above leaves it unset.
    Send(Def("F"), "set_color", std::make_unique<SFColor>(1, 1, 1));
    EXPECT_EQ(changed.sends, 0);

    // A world attached as an Inline's content binds none of its own.
    test::NodeViewTest::TearDown();
    // Calling SetUp again after TearDown keeps the two paired, since gtest runs TearDown once more
    // when the test ends.
    test::NodeViewTest::SetUp();
    // Must come before Show, because the viewpoint and background would otherwise bind during
    // loading.
    GetWorld().SetInlineAttaching(true);
    ASSERT_TRUE(Show("#VRML V2.0 utf8\nDEF V Viewpoint { }\nDEF B Background { }"));
    EXPECT_FALSE(As<ViewpointNode>(Def("V"))->IsBound());
    EXPECT_FALSE(As<BackgroundNode>(Def("B"))->IsBound());
}

TEST(NavigationTypesTest, TheTypeListGivesTheModeAndTheOfferedTypes)
{
    struct Case {
        std::vector<const char*> types;
        int32_t mode;
        bool walk, examine, none, any;
    };
    for (const Case& c : {
             // The first entry picks the mode: EXAMINE gives 3 although WALK follows. NONE in
             // first place hides the WALK after it, but behind WALK it is ignored. ANY and an
             // empty list both give -1, so only the any flag tells them apart.
             Case { { "EXAMINE", "WALK" }, 3, true, true, false, false },
             Case { { "NONE", "WALK" }, 7, false, false, true, false },
             Case { { "WALK", "NONE" }, 0, true, false, false, false },
             Case { { "ANY" }, -1, false, false, false, true },
             Case { {}, -1, false, false, false, false },
             Case { { "walk", "FLY" }, 0, false, false, false, false },
         }) {
        MFString types(c.types.data(), static_cast<int32_t>(c.types.size()));
        NavigationTypes scanned = NavigationTypes::Scan(&types);
        SCOPED_TRACE(testing::Message() << c.types.size() << " types, mode " << c.mode);
        EXPECT_EQ(scanned.mode, c.mode);
        EXPECT_EQ(scanned.walk, c.walk);
        EXPECT_EQ(scanned.examine, c.examine);
        EXPECT_EQ(scanned.none, c.none);
        EXPECT_EQ(scanned.any, c.any);
    }
}

} // namespace
} // namespace orbisk
