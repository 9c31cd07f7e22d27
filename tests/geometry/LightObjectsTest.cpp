/*
 * Builds light objects from parsed scene text and checks the retained-mode lights, frames and
 * scene context entries that result. A test reads a node, constructs the matching light object
 * under a group frame, then looks at the light's values or at its frame relative to that group.
 * The fixture keeps one scene context selected, and lights made meanwhile are listed there. After
 * a test edits a field of the node, it calls SafeApply before it looks at the light again.
 */
#include "geometry/LightObjects.h"

#include "core/SFBool.h"
#include "core/SFVec3f.h"
#include "geometry/FaceSetVisuals.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmLight.h"
#include "render/FrameObject.h"
#include "render/RenderSceneContext.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <memory>
#include <string>

namespace orbisk {

namespace {

class LightObjectsTest : public test::MeshTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up before the frames and, in TearDown, goes down after them.
        MeshTest::SetUp();
        m_root = std::make_unique<FrameObject>(nullptr, nullptr);
        m_group = std::make_unique<FrameObject>(nullptr, m_root.get());
    }
    void TearDown() override
    {
        m_group.reset();
        m_root.reset();
        MeshTest::TearDown();
    }

    RmVector Attenuation(const LightObject& light) { return light.GetLight()->GetAttenuation(); }

    RenderSceneContext m_context;
    // Declared after m_context, whose address it takes, so it is also destroyed before it.
    RenderSceneContext::Selection m_selection { &m_context };
    std::unique_ptr<FrameObject> m_root;
    std::unique_ptr<FrameObject> m_group;
};

} // namespace

TEST_F(LightObjectsTest, PointLightRangeFollowsTheGroupScaleAndTheDefaultAttenuationFades)
{
    struct Case {
        const char* fields;
        float scale;
        float range;
        RmVector attenuation;
    };
    // The range is the radius times the group's scale, and the default attenuation gets a
    // quadratic term of 1 / range²: 100 * 2 = 200 gives 1 / 40000. An attenuation of 0 0 0 counts
    // as the default, so radius 10 gives 0.01. With radius 0 there is nothing to divide by and the
    // term stays 0.
    const Case cases[] = {
        { "radius 100", 2, 200, { 1, 0, 1 / 40000.0f } },
        { "radius 100 attenuation 1 0.5 0", 1, 100, { 1, 0.5f, 0 } },
        { "radius 10 attenuation 0 0 0", 1, 10, { 1, 0, 0.01f } },
        { "radius 0", 1, 0, { 1, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        FrameObject group(nullptr, m_root.get());
        group.AddScale(c.scale, c.scale, c.scale);
        Node* node = Read(std::string("PointLight { location 1 2 3 ") + c.fields + " }");
        PointLightObject light(node, &group);
        ASSERT_TRUE(light.GetLight());
        EXPECT_EQ(light.GetLight()->GetType(), RmLightType::Point);
        EXPECT_FLOAT_EQ(light.GetLight()->GetRange(), c.range);
        RmVector a = Attenuation(light);
        EXPECT_FLOAT_EQ(a.x, c.attenuation.x);
        EXPECT_FLOAT_EQ(a.y, c.attenuation.y);
        EXPECT_FLOAT_EQ(a.z, c.attenuation.z);
        RmVector position;
        D3drmFrameGetPosition(light.GetFrame(), group.GetFrame(), &position);
        // The location's z of 3 turns into -3 because the scene is right-handed and the frames are
        // left-handed. The position is measured in the group's space, so the scale of 2 does not
        // show here.
        EXPECT_FLOAT_EQ(position.z, -3);
        EXPECT_EQ(light.GetLight()->GetEnableFrame(), nullptr) << "lights the whole scene";
    }
}

TEST_F(LightObjectsTest, SpotLightConeRangeAndAttenuation)
{
    // With this scale a scaled range would come out as 21, clearly apart from the 7 expected
    // below.
    m_group->AddScale(3, 3, 3);
    Node* node = Read("SpotLight { cutOffAngle 0 beamWidth 0.5 radius 7 direction 0 -1 0 }");
    SpotLightObject light(node, m_group.get());
    ASSERT_TRUE(light.GetLight());
    EXPECT_EQ(light.GetLight()->GetType(), RmLightType::Spot);
    // A cutOffAngle of 0 still yields a small cone, while beamWidth passes through unchanged as
    // the umbra.
    EXPECT_FLOAT_EQ(light.GetLight()->GetPenumbra(), 0.02f);
    EXPECT_FLOAT_EQ(light.GetLight()->GetUmbra(), 0.5f);
    EXPECT_FLOAT_EQ(light.GetLight()->GetRange(), 7) << "not scaled";
    RmVector a = Attenuation(light);
    EXPECT_EQ(a.x, 1);
    // Unlike a point light's, the default attenuation takes no quadratic term from the radius.
    EXPECT_EQ(a.z, 0);
    RmVector direction, up;
    D3drmFrameGetOrientation(light.GetFrame(), m_group->GetFrame(), &direction, &up);
    EXPECT_NEAR(direction.y, -1, 1e-5);
}

TEST_F(LightObjectsTest, IntensityIsClampedIntoTheColour)
{
    struct Case {
        const char* intensity;
        RmVector color;
    };
    // The intensity is limited to 0..1 before it multiplies the colour. For 2 the green stays 1 *
    // 0.5 = 0.5; clamping the product instead would give 1.
    const Case cases[] = {
        { "2", { 1, 0.5f, 0 } },
        { "-1", { 0, 0, 0 } },
        { "0.5", { 0.5f, 0.25f, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intensity);
        Node* node
            = Read(std::string("DirectionalLight { color 1 0.5 0 intensity ") + c.intensity + " }");
        DirectionalLightObject light(node, m_group.get());
        RmVector color = light.GetLight()->GetColorRGB();
        EXPECT_FLOAT_EQ(color.x, c.color.x);
        EXPECT_FLOAT_EQ(color.y, c.color.y);
        EXPECT_FLOAT_EQ(color.z, c.color.z);
    }
}

TEST_F(LightObjectsTest, DirectionalLightIsLimitedToItsGroupAndKeepsItsTurnForAZeroDirection)
{
    Node* node = Read("DirectionalLight { direction 1 0 0 }");
    DirectionalLightObject light(node, m_group.get());
    ASSERT_TRUE(light.GetLight());
    EXPECT_EQ(light.GetLight()->GetType(), RmLightType::Directional);
    EXPECT_EQ(light.GetLight()->GetEnableFrame(), m_group->GetFrame());
    RmVector direction, up;
    D3drmFrameGetOrientation(light.GetFrame(), m_group->GetFrame(), &direction, &up);
    EXPECT_NEAR(direction.x, 1, 1e-5);

    // A zero vector gives no direction to turn to, so the frame must keep the orientation from the
    // direction applied before.
    const float zero[3] = { 0, 0, 0 };
    static_cast<SFVec3f*>(node->GetFieldByName("direction"))->SetValue(zero);
    light.SafeApply();
    D3drmFrameGetOrientation(light.GetFrame(), m_group->GetFrame(), &direction, &up);
    EXPECT_NEAR(direction.x, 1, 1e-5);
}

TEST_F(LightObjectsTest, SwitchingOffRemovesTheLightAndOnAddsANewOne)
{
    Node* node = Read("PointLight { ambientIntensity 1 }");
    auto light = std::make_unique<PointLightObject>(node, m_group.get());
    ASSERT_EQ(m_context.GetLights().size(), 1u);
    EXPECT_FLOAT_EQ(m_context.GetAmbientLevel(), 0.2f);
    EXPECT_EQ(light->GetFrame()->GetLights().size(), 1u);

    auto* on = static_cast<SFBool*>(node->GetFieldByName("on"));
    on->SetValue(false);
    light->SafeApply();
    // Switching off drops the light but keeps the object's frame, which is why GetFrame can still
    // be used on the next line.
    EXPECT_EQ(light->GetLight(), nullptr);
    EXPECT_TRUE(light->GetFrame()->GetLights().empty());
    on->SetValue(true);
    light->SafeApply();
    ASSERT_TRUE(light->GetLight());
    // One entry, not two: the light from before the switch must not be left in the frame.
    EXPECT_EQ(light->GetFrame()->GetLights().size(), 1u);

    // A light that goes leaves the context and the frame hierarchy.
    EXPECT_EQ(m_group->GetFrame()->GetChildren().size(), 1u);
    light.reset();
    EXPECT_TRUE(m_context.GetLights().empty());
    EXPECT_TRUE(m_group->GetFrame()->GetChildren().empty());
}

// Another browser's context may be selected when a light or a colour-per-vertex shape goes: it
// leaves the context it joined, so no list keeps a freed object.
TEST_F(LightObjectsTest, LightsAndColourShapesLeaveTheContextTheyJoined)
{
    auto light = std::make_unique<PointLightObject>(Read("PointLight {}"), m_group.get());
    auto faces = std::make_unique<IndexedFaceSetVisual>(
        Read("IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } "
             "coordIndex [ 0 1 2 ] color Color { color [ 1 0 0, 0 1 0, 0 0 1 ] } }"),
        m_group.get());
    ASSERT_EQ(m_context.GetLights().size(), 1u);
    ASSERT_EQ(m_context.GetColourShapeCount(), 1u);

    RenderSceneContext other;
    {
        RenderSceneContext::Selection selection(&other);
        PointLightObject otherLight(Read("PointLight {}"), m_group.get());
        light.reset();
        faces.reset();
        // The list holds the new light alone, so the two objects destroyed under this selection
        // neither joined nor disturbed the other context.
        EXPECT_EQ(other.GetLights(), std::vector<RenderObject*> { &otherLight });
    }
    EXPECT_TRUE(m_context.GetLights().empty());
    EXPECT_EQ(m_context.GetColourShapeCount(), 0u);
    // Locals go in reverse order, so otherLight was destroyed while its context was still selected
    // and alive.
    EXPECT_TRUE(other.GetLights().empty());
}

} // namespace orbisk
