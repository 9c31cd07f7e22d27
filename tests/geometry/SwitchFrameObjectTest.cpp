/*
 * Checks that a Switch frame keeps all its choices as children but puts only the selected one on
 * its Direct3D RM frame. The fixture parses a Switch with three choices and builds their render
 * objects by hand, setting the build slot before each one so that it is filed under its choice.
 * The tests then change the selection, replace or remove children, and look at the frame's
 * contents, the bounds, collision and reference counts. Objects refer to their parent by plain
 * pointer, so the order of construction and destruction matters.
 */
#include "geometry/SwitchFrameObject.h"

#include "core/MFNode.h"
#include "geometry/PrimitiveVisuals.h"
#include "platform/rm/RmFrame.h"
#include "render/FrameObject.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace orbisk {

namespace {

class SwitchFrameObjectTest : public test::MeshTest {
protected:
    // Builds root, Switch and choices from the top down, since each constructor takes its parent.
    // Choice 0 becomes a visual and the other two become frames, so both kinds of content are
    // covered. The node's whichChoice of 1 is the selection the tests start from.
    void SetUp() override
    {
        MeshTest::SetUp();
        m_root = std::make_unique<FrameObject>(nullptr, nullptr);
        m_switchNode = Read(R"(Switch { whichChoice 1 choice [
            Shape { geometry Box {} }
            Transform { children Shape { geometry Sphere {} } }
            Group {}
        ] })");
        m_switch = std::make_unique<SwitchFrameObject>(m_switchNode, m_root.get());
        // The choices attach in order, each into its own slot.
        for (int32_t i = 0; i < 3; ++i) {
            // Must come before the child is made, because the child attaches itself to the Switch
            // in its constructor.
            m_switch->SetBuildSlot(i);
            Node* choice = Choice(i);
            if (i == 0)
                m_objects.push_back(std::make_unique<BoxVisual>(
                    test::FieldNode(choice, "geometry"), m_switch.get()));
            else
                m_objects.push_back(std::make_unique<FrameObject>(choice, m_switch.get()));
        }
    }
    // Releases from the leaves up, and before the base class finishes. A test may already have
    // reset the Switch; resetting it again does nothing.
    void TearDown() override
    {
        m_objects.clear();
        m_switch.reset();
        m_root.reset();
        MeshTest::TearDown();
    }

    Node* Choice(int32_t i)
    {
        return static_cast<MFNode*>(m_switchNode->GetFieldByName("choice"))->Get1Value(i);
    }
    RmFrame* Frame() const { return m_switch->GetFrame(); }
    // Frames are held in the child list and other visuals in the visual list, so both are searched
    // for the object's own RM pointer.
    bool Shows(RenderObject* object) const
    {
        RmObject* rm = object->GetRmObject();
        const auto& children = Frame()->GetChildren();
        const auto& visuals = Frame()->GetVisuals();
        return std::any_of(children.begin(), children.end(), [&](auto& c) { return c.Get() == rm; })
            || std::any_of(visuals.begin(), visuals.end(), [&](auto& v) { return v.Get() == rm; });
    }
    std::vector<bool> Shown() const
    {
        std::vector<bool> shown;
        for (const auto& object : m_objects)
            shown.push_back(Shows(object.get()));
        return shown;
    }

    Node* m_switchNode = nullptr;
    std::unique_ptr<FrameObject> m_root;
    std::unique_ptr<SwitchFrameObject> m_switch;
    // The index equals the choice number until a test erases an element.
    std::vector<std::unique_ptr<SceneRenderObject>> m_objects;
};

} // namespace

TEST_F(SwitchFrameObjectTest, OnlyTheChosenChoiceStaysOnTheFrame)
{
    EXPECT_EQ(m_switch->GetChildCount(), 3);
    EXPECT_EQ(Shown(), (std::vector<bool> { false, true, false }));
    // An index past the last choice is kept as the selection and shows nothing, as -1 does below.
    // The children remain and come back when their choice is selected.
    m_switch->SelectChoice(5);
    EXPECT_EQ(m_switch->GetSelected(), 5);
    EXPECT_EQ(Shown(), (std::vector<bool> { false, false, false }));
    m_switch->SelectChoice(1);
    EXPECT_EQ(Shown(), (std::vector<bool> { false, true, false }));
    m_switch->SelectChoice(0);
    EXPECT_EQ(Shown(), (std::vector<bool> { true, false, false }));
    m_switch->SelectChoice(-1);
    EXPECT_EQ(Shown(), (std::vector<bool> { false, false, false }));

    // Choosing the current choice again changes nothing, not even the bounds.
    m_switch->SelectChoice(0);
    RmBox box;
    m_switch->GetBoundingBox(nullptr, box);
    ASSERT_EQ(m_switch->GetBoundsState(), SceneRenderObject::kBoundsValid);
    m_switch->SelectChoice(0);
    EXPECT_EQ(m_switch->GetBoundsState(), SceneRenderObject::kBoundsValid);
    EXPECT_FLOAT_EQ(box.max.x, 1) << "the box of the chosen choice alone";

    // Only the chosen choice is in the viewer's way.
    const RmVector nearSide { 0.95f, 0, 0 };
    // The point lies 0.05 inside the box's face at x = 1, within the distance of 0.1. The empty
    // Group selected next has nothing to hit.
    EXPECT_TRUE(m_switch->Collide(nearSide, nearSide, 0.1f));
    m_switch->SelectChoice(2);
    EXPECT_FALSE(m_switch->Collide(nearSide, nearSide, 0.1f));
}

TEST_F(SwitchFrameObjectTest, ALateChildGoesToTheSlotOfItsChoice)
{
    // The Box of choice 0 is replaced after the build, whose last slot is 2.
    Node* shape = Choice(0);
    Node* geometry = test::FieldNode(shape, "geometry");
    // Links the geometry upwards to its Shape, the value of choice 0. The build slot is still 2
    // from SetUp, so it cannot lead the new visual to slot 0.
    geometry->AddParent(shape);
    // The new visual is made and attached before the assignment destroys the old one, so slot 0
    // briefly holds both. The next check shows that the old one has left.
    m_objects[0] = std::make_unique<BoxVisual>(geometry, m_switch.get());
    EXPECT_EQ(m_switch->GetSlot(0), std::vector<SceneRenderObject*> { m_objects[0].get() });
    EXPECT_TRUE(m_switch->GetSlot(2).size() == 1);
    EXPECT_EQ(Shown(), (std::vector<bool> { false, true, false }));
    m_switch->SelectChoice(0);
    EXPECT_EQ(Shown(), (std::vector<bool> { true, false, false }));
}

TEST_F(SwitchFrameObjectTest, TheSlotsHoldNoReferencesOfTheirOwn)
{
    RmObject* object = m_objects[1]->GetRmObject();
    // AddRef returns the raised count, so subtracting 1 gives the count before the call. The
    // Release that follows restores it.
    const uint32_t before = D3drmObjectAddRef(object) - 1;
    D3drmObjectRelease(object);
    // Choice 1 is the selected one, so its object is on the frame and exactly one reference must
    // go.
    m_switch->RemoveChildObject(m_objects[1].get());
    EXPECT_TRUE(m_switch->GetSlot(1).empty());
    EXPECT_EQ(D3drmObjectAddRef(object) - 1, before - 1) << "only the frame's own reference went";
    D3drmObjectRelease(object);
    // As its node does, once the child is out.
    m_objects.erase(m_objects.begin() + 1);

    // Destroys the parent before its children, the reverse of TearDown. After the erase, index 1
    // is the Group of choice 2.
    m_switch.reset();
    // The children outlive the Switch with their objects and forget it.
    EXPECT_EQ(m_objects[1]->GetParent(), nullptr);
    EXPECT_TRUE(m_objects[1]->GetRmObject());
    EXPECT_EQ(m_objects[0]->GetParent(), nullptr);
}

} // namespace orbisk
