/*
 * Checks what a render scene context works out for a whole world: its bounds, and the ambient
 * level it hands to the view's ambient light. The bounds are read after an UpdateBounds call, so
 * one follows the added box. Adding or removing a light refreshes the ambient level by itself,
 * while a light switched off in place is followed by UpdateAmbient.
 */
#include "render/RenderSceneContext.h"

#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "platform/rm/RmLight.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/render/RenderTestSupport.h"

#include <cmath>

namespace orbisk {

using RenderSceneContextTest = test::ViewTest;

TEST_F(RenderSceneContextTest, AnEmptyWorldHasAUnitBoxAtTheOrigin)
{
    m_context.UpdateBounds();
    EXPECT_FLOAT_EQ(m_context.GetBoundsSize(), 1);
    EXPECT_FLOAT_EQ(m_context.GetBoundsCentre().x, 0);

    AddBox(3, 0, 0, 2, 0xFFFFFFFF);
    m_context.UpdateBounds();
    EXPECT_FLOAT_EQ(m_context.GetBoundsCentre().x, 3);
    // The size is the diagonal of the box, not its edge: edge 2 gives 2 * sqrt(3), about 3.46.
    EXPECT_NEAR(m_context.GetBoundsSize(), 2 * std::sqrt(3.0f), 1e-5f);

    ResourceCache& first = m_context.GetResourceCache();
    first.Insert("x", 0, new UrlTextureResource("x", false));
    m_context.Clear();
    EXPECT_EQ(m_context.GetCollisionRadius(), -1);
    EXPECT_EQ(m_context.GetResourceCache().Find("x", 0), nullptr);
}

TEST_F(RenderSceneContextTest, TheAmbientLevelSumsTheLightsThatAreOn)
{
    RefPtr<Node> a = test::MakeNode("PointLight");
    RefPtr<Node> b = test::MakeNode("DirectionalLight");
    RefPtr<Node> c = test::MakeNode("SpotLight");
    a->GetFieldByName("ambientIntensity")->Assign(SFFloat(0.5f));
    b->GetFieldByName("ambientIntensity")->Assign(SFFloat(2.0f));
    c->GetFieldByName("ambientIntensity")->Assign(SFFloat(-1.0f));
    RenderObject lightA(a.Get()), lightB(b.Get()), lightC(c.Get());
    auto level = [this]() { return m_view->GetAmbientLight()->GetColorRGB().x; };
    EXPECT_FLOAT_EQ(level(), 0.2f);
    m_context.AddLight(&lightA);
    m_context.AddLight(&lightB);
    m_context.AddLight(&lightC);
    // The intensities come to 1.5 in total, and 0.2 * 1.5 = 0.3.
    EXPECT_FLOAT_EQ(m_context.GetAmbientLevel(), 0.3f);
    EXPECT_FLOAT_EQ(level(), 0.3f);

    // A light switched off no longer counts once the level is recomputed; one that goes, too.
    a->GetFieldByName("on")->Assign(SFBool(false));
    m_context.UpdateAmbient();
    EXPECT_FLOAT_EQ(level(), 0.2f);
    m_context.RemoveLight(&lightB);
    // Of the two lights left, one is off and the other negative, and the level stops at 0. With no
    // light at all, as below, it is the default 0.2 again.
    EXPECT_FLOAT_EQ(level(), 0);
    m_context.RemoveLight(&lightA);
    m_context.RemoveLight(&lightC);
    EXPECT_FLOAT_EQ(level(), 0.2f);
}

} // namespace orbisk
