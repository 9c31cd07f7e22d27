/*
 * Exercises scene frames: who owns whom in the hierarchy, in what order children are listed, how
 * points and poses pass between frames, and what a dying frame tells its callbacks and lights. The
 * fixture gives each test a context of its own, from which the frames are made and held through
 * counted handles. Many checks turn on the moment the last handle goes, so the order of the
 * DeleteChild calls and of the assignments of nullptr matters. A callback that raises an int makes
 * that moment visible.
 */
#include "platform/rm/RmFrame.h"

#include "platform/rm/RmContext.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"

#include <gtest/gtest.h>

namespace orbisk {

namespace {

constexpr float kPi = 3.14159265f;

void ExpectNear(RmVector actual, RmVector expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The counter is reached through a bare pointer, so the int must outlive the object the callback
// is registered on.
void CountDestroy(RmObject*, void* counter)
{
    ++*static_cast<int*>(counter);
}

} // namespace

class RmFrameTest : public ::testing::Test {
protected:
    RefPtr<RmContext> m_context = RmContext::Create(false);
};

TEST_F(RmFrameTest, ParentsHoldTheirChildrenAndMoveThemWithoutCycles)
{
    auto root = m_context->CreateFrame(nullptr);
    auto other = m_context->CreateFrame(nullptr);
    int destroyed = 0;
    // The raw pointer stays valid just as long as some parent holds the frame; after the last
    // DeleteChild below it must not be used.
    RmFrame* child = m_context->CreateFrame(root.Get()).Get();
    child->AddDestroyCallback(&CountDestroy, &destroyed);
    // The caller's reference is gone; the parent keeps the child.
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(child->GetParent(), root.Get());
    EXPECT_EQ(child->GetScene(), root.Get());

    // Adding a child that already has a parent moves it. The count stays 0, so the child is held
    // throughout the change of parents.
    EXPECT_EQ(other->AddChild(child), kRmOk);
    EXPECT_EQ(child->GetParent(), other.Get());
    EXPECT_TRUE(root->GetChildren().empty());
    EXPECT_EQ(destroyed, 0);

    // The chain is now other, child, grandChild. Putting other under grandChild would close a ring
    // of owning references; a frame under itself is the shortest such ring.
    auto grandChild = m_context->CreateFrame(child);
    EXPECT_EQ(grandChild->AddChild(other.Get()), kRmErrBadValue);
    EXPECT_EQ(child->AddChild(child), kRmErrBadValue);
    EXPECT_EQ(root->DeleteChild(child), kRmErrNotFound);

    // This was the last reference, so the callback runs inside the call.
    EXPECT_EQ(other->DeleteChild(child), kRmOk);
    EXPECT_EQ(destroyed, 1);
    // The grand child, held by this test, lost its parent with it.
    EXPECT_EQ(grandChild->GetParent(), nullptr);
}

TEST_F(RmFrameTest, ChildrenKeepTheirOrderThroughRemovalsAndMoves)
{
    auto root = m_context->CreateFrame(nullptr);
    auto other = m_context->CreateFrame(nullptr);
    auto box = m_context->CreateMeshBuilder();
    const RmVector corners[3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    const uint32_t face[] = { 3, 0, 1, 2, 0 };
    ASSERT_EQ(box->AddFaces(3, corners, 0, nullptr, face, 5), kRmOk);
    // These handles keep frames alive after they leave root, so the raw pointers in children can
    // still be compared and added back.
    std::vector<RefPtr<RmFrame>> held;
    std::vector<RmFrame*> children;
    for (int i = 0; i < 8; ++i) {
        held.push_back(m_context->CreateFrame(root.Get()));
        children.push_back(held.back().Get());
        // Child i stands at x = 10 * i and its triangle reaches to 10 * i + 1, so a box tells
        // which child it came from.
        children.back()->AddTranslation(RmCombine::Replace, float(10 * i), 0, 0);
        children.back()->AddVisual(box.Get());
    }
    auto order = [](const RmFrame& frame) {
        std::vector<RmFrame*> list;
        for (const RefPtr<RmFrame>& child : frame.GetChildren())
            list.push_back(child.Get());
        return list;
    };
    // Several leave before the list is read again, from the front, the middle and the end.
    EXPECT_EQ(root->DeleteChild(children[0]), kRmOk);
    EXPECT_EQ(root->DeleteChild(children[3]), kRmOk);
    EXPECT_EQ(other->AddChild(children[7]), kRmOk);
    EXPECT_EQ(root->DeleteChild(children[3]), kRmErrNotFound);
    // A frame that comes back goes to the end, not to its old place.
    EXPECT_EQ(root->AddChild(children[0]), kRmOk);
    EXPECT_EQ(root->DeleteChild(children[1]), kRmOk);
    // From 0 to 7, taking out 0, 3 and 7 leaves 1 2 4 5 6; adding 0 and taking out 1 gives 2 4 5 6
    // 0.
    EXPECT_EQ(order(*root),
        (std::vector<RmFrame*> {
            children[2], children[4], children[5], children[6], children[0] }));
    EXPECT_EQ(order(*other), std::vector<RmFrame*> { children[7] });
    // The boxes follow the children that stayed.
    root->RefreshBounds();
    ASSERT_EQ(root->GetChildBounds().size(), 5u);
    // Boxes run in child order: the first belongs to children[2] at x = 20. The whole reaches from
    // children[0] at 0 to children[6] at 60 + 1.
    EXPECT_NEAR(root->GetChildBounds()[0].min.x, 20.0f, 0.01f);
    EXPECT_NEAR(root->GetBounds().max.x, 61.0f, 0.01f);
    EXPECT_NEAR(root->GetBounds().min.x, 0.0f, 0.01f);
    // Leaving again after the list was closed up.
    EXPECT_EQ(root->DeleteChild(children[5]), kRmOk);
    EXPECT_EQ(root->AddChild(children[7]), kRmOk);
    EXPECT_EQ(order(*root),
        (std::vector<RmFrame*> {
            children[2], children[4], children[6], children[0], children[7] }));
    EXPECT_TRUE(other->GetChildren().empty());
}

TEST_F(RmFrameTest, TransformsPointsThroughTheHierarchy)
{
    auto root = m_context->CreateFrame(nullptr);
    auto a = m_context->CreateFrame(root.Get());
    auto b = m_context->CreateFrame(a.Get());
    a->AddRotation(RmCombine::Replace, 0, 0, 1, kPi / 2);
    a->AddTranslation(RmCombine::After, 10, 0, 0);
    b->AddScale(RmCombine::Replace, 2, 2, 2);
    b->AddTranslation(RmCombine::After, 0, 1, 0);
    // (1, 0, 0) scaled to (2, 0, 0), moved to (2, 1, 0), turned to (-1, 2, 0), moved to (9, 2, 0).
    ExpectNear(b->Transform({ 1, 0, 0 }), { 9, 2, 0 });
    ExpectNear(b->InverseTransform({ 9, 2, 0 }), { 1, 0, 0 });
    RmVector position;
    // The origin of b lies at (0, 1, 0) in a, turns to (-1, 0, 0) and moves to (9, 0, 0). A null
    // reference asks for world space.
    b->GetPosition(nullptr, position);
    ExpectNear(position, { 9, 0, 0 });
    b->GetPosition(a.Get(), position);
    ExpectNear(position, { 0, 1, 0 });
}

TEST_F(RmFrameTest, PositionsAndOrientsRelativeToAReference)
{
    auto root = m_context->CreateFrame(nullptr);
    auto reference = m_context->CreateFrame(root.Get());
    reference->AddRotation(RmCombine::Replace, 0, 1, 0, kPi / 2);
    reference->AddTranslation(RmCombine::After, 0, 0, 5);
    auto parent = m_context->CreateFrame(root.Get());
    // The parent is off the origin, so the position has to be converted into its space: world (0,
    // 2, 4) is (-3, 2, 4) here.
    parent->AddTranslation(RmCombine::Replace, 3, 0, 0);
    auto frame = m_context->CreateFrame(parent.Get());

    ASSERT_EQ(frame->SetPosition(reference.Get(), 1, 2, 0), kRmOk);
    RmVector position;
    frame->GetPosition(reference.Get(), position);
    ExpectNear(position, { 1, 2, 0 });
    // The reference's x axis is world -z.
    frame->GetPosition(nullptr, position);
    // (1, 2, 0) turned a quarter about y is (0, 2, -1), and the reference's own offset of 5 along
    // z makes it (0, 2, 4).
    ExpectNear(position, { 0, 2, 4 });

    ASSERT_EQ(frame->SetOrientation(reference.Get(), { 1, 0, 0 }, { 0, 1, 0 }), kRmOk);
    RmVector direction, up;
    frame->GetOrientation(nullptr, direction, up);
    ExpectNear(direction, { 0, 0, -1 });
    ExpectNear(up, { 0, 1, 0 });
    // Orienting keeps the position.
    frame->GetPosition(nullptr, position);
    ExpectNear(position, { 0, 2, 4 });
}

TEST_F(RmFrameTest, RefusesOrientationsWithoutADirectionOrWithAParallelUp)
{
    auto frame = m_context->CreateFrame(nullptr);
    // Starting from +x rather than a default shows whether a refused call has changed anything.
    frame->SetOrientation(nullptr, { 1, 0, 0 }, { 0, 1, 0 });
    for (auto [direction, up] : { std::pair { RmVector { 0, 0, 0 }, RmVector { 0, 1, 0 } },
             { RmVector { 0, 2, 0 }, RmVector { 0, 1, 0 } },
             { RmVector { 1, 0, 0 }, RmVector { 0, 0, 0 } } }) {
        EXPECT_EQ(frame->SetOrientation(nullptr, direction, up), kRmErrBadValue);
        RmVector d, u;
        frame->GetOrientation(nullptr, d, u);
        ExpectNear(d, { 1, 0, 0 });
    }
    // A slightly leaning up vector is made perpendicular.
    ASSERT_EQ(
        frame->SetOrientation(nullptr, { 0, 0, 1 }, { 0.98756433f, 0.12345679f, 0.56789124f }),
        kRmOk);
    RmVector d, u;
    frame->GetOrientation(nullptr, d, u);
    // The up vector given has a dot product of about 0.568 with the direction, so it cannot have
    // been stored as it came.
    EXPECT_NEAR(RmDot(d, u), 0, 1e-5f);
}

TEST_F(RmFrameTest, CloneKeepsTheWorldPoseAsItWasThen)
{
    auto root = m_context->CreateFrame(nullptr);
    auto frame = m_context->CreateFrame(root.Get());
    frame->AddTranslation(RmCombine::Replace, 1, 2, 3);
    root->AddRotation(RmCombine::Replace, 1, 0, 0, 0.5f);
    // The clone has no parent, so root's rotation has to be folded into its own transform. That is
    // also why moving root afterwards leaves it alone.
    auto clone = RefPtr<RmFrame>::Adopt(static_cast<RmFrame*>(frame->Clone()));
    EXPECT_EQ(clone->GetParent(), nullptr);
    ExpectNear(clone->InverseTransform(frame->Transform({ 4, 5, 6 })), { 4, 5, 6 }, 1e-4f);
    root->AddTranslation(RmCombine::After, 9, 9, 9);
    ExpectNear(clone->Transform({ 0, 0, 0 }),
        RmTransformPoint({ 1, 2, 3 }, RmRotation({ 1, 0, 0 }, 0.5f)), 1e-4f);
}

TEST_F(RmFrameTest, DestroyCallbacksAndApplicationData)
{
    int destroyed = 0;
    auto frame = m_context->CreateFrame(nullptr);
    frame->SetAppData(0x1234567890ABCDEFull);
    EXPECT_EQ(frame->GetAppData(), 0x1234567890ABCDEFull);
    frame->AddDestroyCallback(&CountDestroy, &destroyed);
    frame->AddDestroyCallback(&CountDestroy, &destroyed);
    // The same pair was added twice and one call takes away one of them, so a single count is left
    // for the end. A different argument does not match.
    EXPECT_EQ(frame->DeleteDestroyCallback(&CountDestroy, &destroyed), kRmOk);
    EXPECT_EQ(frame->DeleteDestroyCallback(&CountDestroy, nullptr), kRmErrNotFound);
    frame = nullptr;
    EXPECT_EQ(destroyed, 1);
}

namespace {

// A destroy callback that asks the dying object something through a counted handle.
void HoldForAMoment(RmObject* object, void* counter)
{
    // This raises and drops the count of an object already being destroyed; the drop must not
    // start a second destruction.
    RefPtr<RmObject> held(object);
    ++*static_cast<int*>(counter);
}

} // namespace

TEST_F(RmFrameTest, DestroyCallbacksMayTakeAndDropAReference)
{
    int destroyed = 0;
    auto frame = m_context->CreateFrame(nullptr);
    frame->AddDestroyCallback(&HoldForAMoment, &destroyed);
    frame->AddDestroyCallback(&CountDestroy, &destroyed);
    frame = nullptr;
    // Exactly 2: more would mean the callbacks ran again, fewer that the first one's drop cut the
    // rest short.
    EXPECT_EQ(destroyed, 2);
}

TEST_F(RmFrameTest, ScopedLightForgetsItsFrameWhenTheFrameGoes)
{
    auto light = m_context->CreateLightRGB(RmLightType::Directional, 1, 1, 1);
    auto frame = m_context->CreateFrame(nullptr);
    light->SetEnableFrame(frame.Get());
    EXPECT_EQ(light->GetEnableFrame(), frame.Get());
    // The light does not keep the frame alive, so this handle is the last one and the light has to
    // be told.
    frame = nullptr;
    EXPECT_EQ(light->GetEnableFrame(), nullptr);
    // And a light that goes first unhooks itself from the frame.
    auto other = m_context->CreateFrame(nullptr);
    light->SetEnableFrame(other.Get());
    light = nullptr;
    // Nothing is compared here: the frame must simply go without reaching for the light that went
    // before it.
    other = nullptr;
}

} // namespace orbisk
