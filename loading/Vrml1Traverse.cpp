// The VRML 1.0 traversal: each node kind's part, depth first and in child order.

#include "loading/Vrml1Converter.h"
#include "loading/Vrml1Node.h"
#include "loading/Vrml1State.h"

namespace orbisk {

namespace {

using K = Vrml1NodeKind;
using S = Vrml1StateKind;
using E = Vrml1ElementType;

// A node that is no group gives null and the loop ends at once. After a failure the loop still
// runs on, but each remaining child returns at its own CanContinue check.
void TraverseChildren(Vrml1Node& node, Vrml1State& state)
{
    Vrml1Group* group = node.AsGroup();
    for (int32_t i = 0; group && i < group->GetNumChildren(); ++i)
        group->GetChild(i)->Traverse(state);
}

// A group that separates: the properties its children set end with it.
void TraverseSeparated(Vrml1Node& node, Vrml1State& state)
{
    state.Push();
    TraverseChildren(node, state);
    state.Pop();
    // Ends the node for the Separator, SpinGroup and WWWAnchor cases, which therefore must not
    // call EndNode themselves.
    state.GetConverter().EndNode(node);
}

// A node kind whose whole part in the traversal is to add itself to one stack, with no call to the
// converter.
struct PropertyRow {
    K kind;
    S stack;
};
constexpr PropertyRow kProperties[] = {
    { K::Coordinate3, S::Coordinate3 },
    { K::FontStyle, S::FontStyle },
    { K::MaterialBinding, S::MaterialBinding },
    { K::Material, S::Material },
    { K::NormalBinding, S::NormalBinding },
    { K::Normal, S::Normal },
    { K::ShapeHints, S::ShapeHints },
    { K::Texture2, S::Texture2 },
    { K::Texture2Transform, S::Texture2Transformation },
    { K::TextureCoordinate2, S::TextureCoordinate2 },
};

} // namespace

// Adds the node to its property stack or hands it to the converter, then goes down into its
// children through TraverseChildren, which calls back here. The order matters: a property affects
// only what is traversed after it, while its element is still on the stack.
void Vrml1Node::Traverse(Vrml1State& state)
{
    Vrml1Converter& converter = state.GetConverter();
    if (!converter.CanContinue())
        return;
    // Kinds found in the table return here, before the group count is raised, so they owe no
    // LeaveGroup and need no case in the switch below.
    for (const PropertyRow& row : kProperties) {
        if (row.kind == m_kind) {
            state.AddElement(row.stack, this, E::Unknown);
            return;
        }
    }
    // WWWInline and Foreign nodes are not counted because their children are not traversed here.
    // With 512 groups open the next one fails, and it returns without LeaveGroup since EnterGroup
    // did not count it.
    if (AsGroup() && m_kind != K::WWWInline && m_kind != K::Foreign) {
        if (!state.EnterGroup()) {
            converter.Fail("groups nested too deeply");
            return;
        }
    }
    switch (m_kind) {
    // No Push and no converter call: properties set inside a plain group stay in force for the
    // siblings that follow it.
    case K::Group:
        TraverseChildren(*this, state);
        break;
    case K::Separator:
        converter.ConvertSeparator(*this);
        TraverseSeparated(*this, state);
        break;
    // There is no Push here, so a Material set by a child outlasts this node, while a Rotation
    // does not.
    case K::TransformSeparator: {
        // Only the transformations end with it; a sentinel marks where they start.
        state.AddElement(S::Transformation, this, E::NoOpTransform);
        converter.ConvertSeparator(*this);
        TraverseChildren(*this, state);
        const Vrml1Element* top = state.Top(S::Transformation);
        // Unwinds to the sentinel and leaves it on the stack: sentinel, Rotation, Scale becomes
        // sentinel alone, which goes with the Pop of an enclosing separating group. A separator
        // among the children cannot remove it, because its Pop drops only elements deeper than the
        // depth at which the sentinel was added.
        while (top && !(top->data == this && top->type == E::NoOpTransform)) {
            state.PopElement(S::Transformation);
            top = state.Top(S::Transformation);
        }
        converter.EndNode(*this);
        break;
    }
    // All children are traversed, as nothing here selects one. Without a Push, the properties they
    // set remain in force after EndNode; LOD below works the same way.
    case K::Switch:
        converter.ConvertSwitch(*this);
        TraverseChildren(*this, state);
        converter.EndNode(*this);
        break;
    case K::LOD:
        converter.ConvertLOD(*this);
        TraverseChildren(*this, state);
        converter.EndNode(*this);
        break;
    case K::SpinGroup:
        converter.ConvertSpinGroup(*this);
        TraverseSeparated(*this, state);
        break;
    case K::WWWAnchor:
        converter.ConvertAnchor(*this);
        TraverseSeparated(*this, state);
        break;
    // Treated as a leaf: no children are traversed and no EndNode follows.
    case K::WWWInline:
        converter.ConvertInline(*this);
        break;
    // A light's element stays until the enclosing separating group pops it, and its type tells
    // which of the three light kinds the node is.
    case K::DirectionalLight:
        state.AddElement(S::Light, this, E::DirectionalLight);
        converter.ConvertDirectionalLight(*this);
        break;
    case K::PointLight:
        state.AddElement(S::Light, this, E::PointLight);
        converter.ConvertPointLight(*this);
        break;
    case K::SpotLight:
        state.AddElement(S::Light, this, E::SpotLight);
        converter.ConvertSpotLight(*this);
        break;
    case K::OrthographicCamera:
        state.AddElement(S::Camera, this, E::OrthographicCamera);
        converter.ConvertOrthographicCamera(*this);
        break;
    case K::PerspectiveCamera:
        state.AddElement(S::Camera, this, E::PerspectiveCamera);
        converter.ConvertPerspectiveCamera(*this);
        break;
    // Transformations pile up on one shared stack instead of replacing each other: a Translation
    // followed by a Rotation leaves two elements, with the Rotation on top.
    case K::MatrixTransform:
        state.AddElement(S::Transformation, this, E::MatrixTransform);
        converter.ConvertMatrixTransform(*this);
        break;
    case K::AxisAlignment:
        state.AddElement(S::Transformation, this, E::AxisAlignment);
        converter.ConvertAxisAlignment(*this);
        break;
    case K::Rotation:
        state.AddElement(S::Transformation, this, E::Rotation);
        converter.ConvertRotation(*this);
        break;
    case K::Scale:
        state.AddElement(S::Transformation, this, E::Scale);
        converter.ConvertScale(*this);
        break;
    case K::Transform:
        state.AddElement(S::Transformation, this, E::Transform);
        converter.ConvertTransform(*this);
        break;
    case K::Translation:
        state.AddElement(S::Transformation, this, E::Translation);
        converter.ConvertTranslation(*this);
        break;
    // Shapes add no element. They are handed the state as well as the node, because the properties
    // that apply to them lie on its stacks and not in the shape.
    case K::Cube:
        converter.ConvertCube(*this, state);
        break;
    case K::Cone:
        converter.ConvertCone(*this, state);
        break;
    case K::Cylinder:
        converter.ConvertCylinder(*this, state);
        break;
    case K::Sphere:
        converter.ConvertSphere(*this, state);
        break;
    case K::IndexedFaceSet:
        converter.ConvertIndexedFaceSet(*this, state);
        break;
    case K::IndexedLineSet:
        converter.ConvertIndexedLineSet(*this, state);
        break;
    case K::PointSet:
        converter.ConvertPointSet(*this, state);
        break;
    case K::AsciiText:
        converter.ConvertAsciiText(*this, state);
        break;
    case K::Info:
        converter.ConvertInfo(*this);
        break;
    default:
        // Animator, CollideStyle, CollisionDetection, DirectedSound, MotionBlur, PointSound and
        // the types a file declares take no part, nor do their children.
        break;
    }
    // The condition must stay the same as the one guarding EnterGroup. Cases have to leave the
    // switch by break: a return from a counted group would keep its level occupied for the rest of
    // the traversal, and enough of them would make shallow groups fail as too deep.
    if (AsGroup() && m_kind != K::WWWInline && m_kind != K::Foreign)
        state.LeaveGroup();
}

} // namespace orbisk
