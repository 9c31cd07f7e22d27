/*
 * Sends fractions to interpolator nodes and checks what comes out of value_changed on the keys,
 * between them and outside their range. Key lists and value lists are set directly on a node, then
 * the At helper sends one fraction and hands back the value the slot holds, or null if the node
 * sent nothing. That null is how the tests tell that the lists were unusable. Results are pointers
 * into the slot, so each is read before the same node is sent another fraction.
 */
#include "core/FieldSlot.h"
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFRotation.h"
#include "core/MFVec3f.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFRotation.h"
#include "core/SFVec3f.h"
#include "nodes/InterpolatorNodes.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace orbisk {
namespace {

// Interpolators made from the registry, each set_fraction in a frame of its own (a second send
// from one eventOut within a frame would be dropped).
class InterpolatorsTest : public ::testing::Test {
protected:
    // The type name and Class must agree: a mismatch gives null and only a non-fatal failure, so
    // callers assert on the result before using it. The raw pointer stays valid because m_nodes
    // holds a reference until the fixture goes.
    template <typename Class> Class* Make(const char* type)
    {
        m_nodes.push_back(test::MakeNode(type));
        auto* node = dynamic_cast<Class*>(m_nodes.back().Get());
        EXPECT_NE(node, nullptr) << type;
        return node;
    }
    // The value sent, or null when nothing was.
    template <typename Value, typename Class> const Value* At(Class* node, float f)
    {
        m_world.BeginCascade();
        FieldSlot* slot = node->FindEventOutSlot("value_changed");
        m_sent = false;
        // Listening only around SetFraction makes m_sent speak for this one send. The slot's value
        // alone could not tell, as it may be left from an earlier fraction.
        slot->AddListener(&InterpolatorsTest::Sent, this);
        node->SetFraction(SFFloat(f));
        slot->RemoveListener(&InterpolatorsTest::Sent, this);
        // The cast is unchecked, so Value has to be the type this node's value_changed carries,
        // such as MFVec3f for coordinates and normals.
        return m_sent ? static_cast<const Value*>(slot->GetValue()) : nullptr;
    }
    static MFFloat Floats(std::initializer_list<float> values)
    {
        std::vector<float> v(values);
        return MFFloat(v.data(), static_cast<int32_t>(v.size()));
    }
    // The count passed on is that of the floats, not of the items: six floats make two vectors,
    // eight make two rotations.
    template <typename Values> static Values Items(std::initializer_list<float> values)
    {
        std::vector<float> v(values);
        return Values(v.data(), static_cast<int32_t>(v.size()));
    }

    // Declared before m_nodes and so destroyed after it: the node references are let go while the
    // world still exists.
    test::TestWorld m_world;
    std::vector<RefPtr<Node>> m_nodes;
    bool m_sent = false;

private:
    static void Sent(FieldSlot&, void* data)
    {
        static_cast<InterpolatorsTest*>(data)->m_sent = true;
    }
};

TEST_F(InterpolatorsTest, EachSingleValueClassClampsAtTheEndsAndBlendsBetween)
{
    auto* scalar = Make<ScalarInterpolatorNode>("ScalarInterpolator");
    auto* position = Make<PositionInterpolatorNode>("PositionInterpolator");
    auto* color = Make<ColorInterpolatorNode>("ColorInterpolator");
    auto* orientation = Make<OrientationInterpolatorNode>("OrientationInterpolator");
    ASSERT_TRUE(scalar && position && color && orientation);
    for (InterpolatorNode* node :
        std::initializer_list<InterpolatorNode*> { scalar, position, color, orientation })
        node->SetKey(Floats({ 0, 1 }));
    scalar->SetKeyValue(Floats({ 10, 20 }));
    position->SetKeyValue(Items<MFVec3f>({ 10, 0, -10, 20, 0, -20 }));
    color->SetKeyValue(Items<MFColor>({ 0, 0.2f, 1, 1, 0.4f, 0 }));
    // Both rotations share the y axis, so blending them changes the angle alone.
    orientation->SetKeyValue(Items<MFRotation>({ 0, 1, 0, 0, 0, 1, 0, 3.14159f }));

    struct Case {
        float f;
        float value;
    } cases[] = { { -1, 10 }, { 0, 10 }, { 0.25f, 12.5f }, { 1, 20 }, { 2, 20 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        // The blend factor, recovered from the expected scalar: 12.5 gives 0.25, for which green
        // is 0.2 + 0.2 * 0.25 = 0.25 and blue 0.75. Fractions outside the keys give 0 or 1.
        const float t = (c.value - 10) / 10;
        ASSERT_NE((At<SFFloat>(scalar, c.f)), nullptr);
        EXPECT_FLOAT_EQ((At<SFFloat>(scalar, c.f))->GetValue(), c.value);
        const SFVec3f* p = At<SFVec3f>(position, c.f);
        EXPECT_FLOAT_EQ(p->GetX(), c.value);
        EXPECT_FLOAT_EQ(p->GetZ(), -c.value);
        const SFColor* rgb = At<SFColor>(color, c.f);
        EXPECT_FLOAT_EQ(rgb->GetR(), t);
        EXPECT_FLOAT_EQ(rgb->GetG(), 0.2f + 0.2f * t);
        EXPECT_FLOAT_EQ(rgb->GetB(), 1 - t);
        const SFRotation* r = At<SFRotation>(orientation, c.f);
        EXPECT_NEAR(r->GetAngle(), 3.14159f * t, 1e-5f);
        // A turn by zero is the same about every axis, so the axis is checked only once there is
        // an angle.
        if (t > 0) {
            EXPECT_NEAR(r->GetY(), 1, 1e-6f);
        }
    }
}

TEST_F(InterpolatorsTest, UnequalListsRepeatedKeysAndEmptyLists)
{
    auto* scalar = Make<ScalarInterpolatorNode>("ScalarInterpolator");
    ASSERT_NE(scalar, nullptr);
    EXPECT_EQ((At<SFFloat>(scalar, 0.5f)), nullptr) << "no keys";
    scalar->SetKeyValue(Floats({ 1, 2 }));
    EXPECT_EQ((At<SFFloat>(scalar, 0.5f)), nullptr) << "values but no keys";

    // Two values for three keys: the first two keys only.
    scalar->SetKey(Floats({ 0, 0.5f, 1 }));
    // The key at 1 has no value and does not count, so 0.75 lies past the last usable key, 0.5,
    // and gets its value.
    EXPECT_FLOAT_EQ((At<SFFloat>(scalar, 0.75f))->GetValue(), 2);
    EXPECT_FLOAT_EQ((At<SFFloat>(scalar, 0.25f))->GetValue(), 1.5f);

    // A repeated key: the first key greater than the fraction decides.
    scalar->SetKey(Floats({ 0, 0.5f, 0.5f, 1 }));
    scalar->SetKeyValue(Floats({ 0, 5, 7, 10 }));
    // The first greater key is the one at 1, so the blend starts from the second of the repeated
    // keys, with value 7 and factor 0. Below 0.5 the first of them ends the segment: 0.25 gives
    // halfway from 0 to 5.
    EXPECT_FLOAT_EQ((At<SFFloat>(scalar, 0.5f))->GetValue(), 7);
    EXPECT_FLOAT_EQ((At<SFFloat>(scalar, 0.25f))->GetValue(), 2.5f);
    EXPECT_FLOAT_EQ((At<SFFloat>(scalar, 0.75f))->GetValue(), 8.5f);
}

TEST_F(InterpolatorsTest, CoordinateBlocksFollowTheKeyCount)
{
    auto* coordinate = Make<CoordinateInterpolatorNode>("CoordinateInterpolator");
    ASSERT_NE(coordinate, nullptr);
    // Two keys, six points: three points per key.
    coordinate->SetKey(Floats({ 0, 1 }));
    coordinate->SetKeyValue(
        Items<MFVec3f>({ 0, 0, 0, 1, 0, 0, 2, 0, 0, 10, 0, 0, 11, 0, 0, 12, 0, 4 }));
    const MFVec3f* points = At<MFVec3f>(coordinate, 0.5f);
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->GetCount(), 3);
    float x, y, z;
    // The last point of each block, halfway from (2, 0, 0) to (12, 0, 4).
    points->Get1Value(2, x, y, z);
    EXPECT_FLOAT_EQ(x, 7);
    EXPECT_FLOAT_EQ(z, 2);

    // Three keys, five points: one point per key, points 0 to 2.
    coordinate->SetKey(Floats({ 0, 1, 2 }));
    coordinate->SetKeyValue(Items<MFVec3f>({ 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0 }));
    struct Case {
        float f;
        // Five points over three keys leave points 3 and 4 unused, so a fraction past the last key
        // gives x = 2, not 4.
        float x;
    } cases[] = { { -1, 0 }, { 1, 1 }, { 1.5f, 1.5f }, { 5, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        points = At<MFVec3f>(coordinate, c.f);
        ASSERT_EQ(points->GetCount(), 1);
        points->Get1Value(0, x, y, z);
        EXPECT_FLOAT_EQ(x, c.x);
    }

    coordinate->SetKeyValue(MFVec3f());
    EXPECT_EQ((At<MFVec3f>(coordinate, 0.5f)), nullptr) << "fewer points than keys";
}

TEST_F(InterpolatorsTest, NormalsTurnAlongTheGreatCircleAndOppositesThroughAPerpendicular)
{
    auto* normal = Make<NormalInterpolatorNode>("NormalInterpolator");
    ASSERT_NE(normal, nullptr);
    normal->SetKey(Floats({ 0, 1 }));
    // The second normal has length 2. Halfway, only the directions count and the result has unit
    // length, whereas a plain average would give (0.5, 0, 1).
    normal->SetKeyValue(Items<MFVec3f>({ 1, 0, 0, 0, 0, 2 }));
    const MFVec3f* out = At<MFVec3f>(normal, 0.5f);
    ASSERT_NE(out, nullptr);
    float x, y, z;
    out->Get1Value(0, x, y, z);
    EXPECT_NEAR(x, 0.70711f, 1e-5f);
    EXPECT_NEAR(y, 0, 1e-6f);
    EXPECT_NEAR(z, 0.70711f, 1e-5f);
    // The end values are copied as they stand.
    At<MFVec3f>(normal, 1)->Get1Value(0, x, y, z);
    EXPECT_FLOAT_EQ(z, 2);

    struct Case {
        float a[3], b[3], half[3];
    } cases[] = {
        // Opposite directions turn towards x, or towards y when they lie along x.
        { { 0, 0, 1 }, { 0, 0, -1 }, { 1, 0, 0 } },
        { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 } },
        { { 0, 3, 0 }, { 0, 3, 0 }, { 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        float half[3];
        // Called without a node or keys. The last case blends two equal vectors of length 3: there
        // is no angle to turn through, yet the result still comes out with length 1.
        NormalInterpolatorNode::BlendNormals(c.a, c.b, 0.5f, half);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(half[k], c.half[k], 1e-5f) << k;
    }
}

TEST_F(InterpolatorsTest, AnAllZeroRotationTurnsAboutZ)
{
    auto* orientation = Make<OrientationInterpolatorNode>("OrientationInterpolator");
    ASSERT_NE(orientation, nullptr);
    orientation->SetKey(Floats({ 0, 1 }));
    orientation->SetKeyValue(Items<MFRotation>({ 0, 0, 0, 0, 0, 0, 1, 1 }));
    // Even on the first key the rotation sent has z as its axis, not the zero axis that was
    // stored.
    const SFRotation* r = At<SFRotation>(orientation, 0);
    EXPECT_FLOAT_EQ(r->GetZ(), 1);
    EXPECT_FLOAT_EQ(r->GetAngle(), 0);
    r = At<SFRotation>(orientation, 0.5f);
    EXPECT_NEAR(r->GetZ(), 1, 1e-6f);
    EXPECT_NEAR(r->GetAngle(), 0.5f, 1e-6f);
}

} // namespace
} // namespace orbisk
