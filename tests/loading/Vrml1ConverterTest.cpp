/*
 * Feeds short VRML 1.0 texts through the reader and converter and checks the VRML 2.0 scene graph
 * that comes out. Free helpers look up fields by name and type and print a scene as a compact
 * outline; the fixture wraps them, keeping the latest scene in m_scene so that the raw node
 * pointers handed to a test stay usable until its next conversion. Most tests are tables of texts
 * with expected outlines, indices or field values. The last ones cover unreadable input, the node
 * limits of reading and of converting, and two threads that convert at once, where promises set
 * from stream messages show which world is being read.
 */
#include "loading/Vrml1Converter.h"

#include "core/DefEntry.h"
#include "core/FieldSlot.h"
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFRotation.h"
#include "core/MFString.h"
#include "core/MFVec3f.h"
#include "core/NodeType.h"
#include "core/Route.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFImage.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFRotation.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/SFVec3f.h"
#include "loading/Vrml1Reader.h"
#include "loading/Vrml1State.h"
#include "runtime/DataChunk.h"
#include "runtime/MwMessage.h"
#include "runtime/StreamJob.h"
#include "tests/loading/Vrml1TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

using test::Vrml1Error;
using test::Vrml1ErrorOf;

// Gives "NULL" for a missing node, type or name, so a comparison fails with readable text instead
// of dereferencing null.
std::string TypeName(const Node* node)
{
    const NodeType* type = node ? node->GetNodeType() : nullptr;
    return type && type->Name() ? type->Name() : "NULL";
}

// The children of a grouping node (its choices, its levels).
std::vector<Node*> Children(Node* node)
{
    // The first of these fields that exists and holds a node list wins; a field of another type is
    // passed over. The node itself must not be null here, unlike in NodeField and Value.
    for (const char* name : { "children", "choice", "level" }) {
        if (FieldValue* value = node->GetFieldByName(name); value && value->GetType() == kMFNode)
            return static_cast<MFNode*>(value)->ToArray();
    }
    // Leaves such as a Shape end here with an empty list, which ends the recursion of Outline and
    // Collect.
    return {};
}

// Accepts a null node and returns null for a missing or differently typed field, so lookups can be
// nested, as in Material(): a shape without an appearance simply has no material.
Node* NodeField(Node* node, std::string_view name)
{
    FieldValue* value = node ? node->GetFieldByName(name) : nullptr;
    return value && value->GetType() == kSFNode ? static_cast<SFNode*>(value)->GetNode() : nullptr;
}

// A default-constructed T supplies the type tag to compare with, so a field of another type gives
// null instead of a wrong cast. Callers that use the result directly rely on the field being there
// with exactly that type.
template <typename T> T* Value(Node* node, std::string_view name)
{
    FieldValue* value = node ? node->GetFieldByName(name) : nullptr;
    return value && value->GetType() == T().GetType() ? static_cast<T*>(value) : nullptr;
}

// A compact picture of a converted scene: grouping nodes list their children in brackets, a
// Shape shows its geometry.
std::string Outline(Node* node)
{
    std::string text = TypeName(node);
    // A Shape is written as a leaf with its geometry type, as in "Shape(Box)", or "Shape(NULL)"
    // when it has none.
    if (text == "Shape")
        return text + "(" + TypeName(NodeField(node, "geometry")) + ")";
    // Only these types get brackets, even when empty: a childless Transform reads "Transform[]",
    // while an Inline or a WorldInfo is just its name.
    if (text != "Transform" && text != "Switch" && text != "LOD" && text != "Anchor"
        && text != "Billboard")
        return text;
    text += '[';
    const std::vector<Node*> children = Children(node);
    // The comma goes before each child but the first, so a Transform over a box and a sphere gives
    // "Transform[Shape(Box),Shape(Sphere)]".
    for (size_t i = 0; i < children.size(); ++i)
        text += (i ? "," : "") + Outline(children[i]);
    return text + ']';
}

class Vrml1ConverterTest : public ::testing::Test {
protected:
    // The Transform that the conversion makes for the whole file.
    Node* Convert(std::string_view text)
    {
        // Replacing m_scene lets go of the previous scene, so nodes taken from an earlier call
        // must not be used after this one.
        m_scene = test::ConvertVrml1(text);
        const std::vector<Node*> roots = test::RootNodes(m_scene.Get());
        // Any other number of roots fails the test with the source text and returns null, which
        // callers check before they index children.
        EXPECT_EQ(roots.size(), 1u) << text;
        return roots.size() == 1 ? roots[0] : nullptr;
    }

    // The outline of the file's nodes, inside the file's Transform.
    std::string OutlineOf(std::string_view text)
    {
        Node* root = Convert(text);
        if (!root)
            return "none";
        const std::string outline = Outline(root);
        // Cuts the ten characters of "Transform[" and the closing bracket. "Transform[Shape(Box)]"
        // has 21 characters, so 21 - 11 = 10 remain: "Shape(Box)". A file that converts to nothing
        // gives "Transform[]" and thus an empty string. This relies on the root being a Transform.
        return outline.substr(std::string_view("Transform[").size(),
            outline.size() - std::string_view("Transform[]").size());
    }

    // The shapes of the converted file in traversal order.
    std::vector<Node*> Shapes(std::string_view text)
    {
        std::vector<Node*> shapes;
        // A failed conversion passes null on to Collect, which leaves the list empty, so the
        // callers' size checks report it.
        Collect(Convert(text), shapes);
        return shapes;
    }

    // Walks depth first and adds a node before its children. Nodes are not remembered, so one that
    // is reached by two paths is listed twice.
    static void Collect(Node* node, std::vector<Node*>& shapes)
    {
        if (!node)
            return;
        if (TypeName(node) == "Shape")
            shapes.push_back(node);
        for (Node* child : Children(node))
            Collect(child, shapes);
    }

    static Node* Geometry(Node* shape) { return NodeField(shape, "geometry"); }
    static Node* Material(Node* shape)
    {
        return NodeField(NodeField(shape, "appearance"), "material");
    }
    // Copies three floats into a vector so that GoogleTest can compare and print them; it serves
    // sizes and translations as well as colours.
    static std::vector<float> Color3(const float* rgb) { return { rgb[0], rgb[1], rgb[2] }; }
    static std::vector<int32_t> Indices(Node* node, std::string_view name)
    {
        const MFInt32* value = Value<MFInt32>(node, name);
        // A missing field gives -99, which is neither an index nor the -1 that ends a face, so it
        // cannot pass for an empty list.
        if (!value)
            return { -99 };
        return std::vector<int32_t>(value->GetItems(), value->GetItems() + value->GetCount());
    }

    // The tests read the reports through static functions of the class; as a member this object
    // exists before the test body runs and until after it.
    test::Reports m_reports;
    // Keeps the converted scene alive while a test looks at its nodes through raw pointers.
    RefPtr<ProtoInstance> m_scene;
};

TEST_F(Vrml1ConverterTest, ASeparatorWithAMaterialAndACube)
{
    Node* root = Convert("Separator { Material { diffuseColor 1 0 0 } Cube { } }");
    ASSERT_TRUE(root);
    EXPECT_EQ(Outline(root), "Transform[Transform[Shape(Box)]]");
    // From the outside in: the file's Transform, the Separator's Transform, then the shape.
    Node* shape = Children(Children(root)[0])[0];
    Node* material = Material(shape);
    ASSERT_EQ(TypeName(material), "Material");
    EXPECT_EQ(Color3(Value<SFColor>(material, "diffuseColor")->GetValue()),
        std::vector<float>({ 1, 0, 0 }));
    // The text sets no ambientColor, and the result is 0.2, which is also the VRML 2.0 default.
    EXPECT_FLOAT_EQ(Value<SFFloat>(material, "ambientIntensity")->GetValue(), 0.2f);
    // A VRML 1.0 Cube without fields is 2 wide, high and deep.
    EXPECT_EQ(Color3(Value<SFVec3f>(Geometry(shape), "size")->GetValue()),
        std::vector<float>({ 2, 2, 2 }));
    EXPECT_TRUE(test::Reports::List().empty());
}

TEST_F(Vrml1ConverterTest, ATransformationHoldsTheNodesAfterIt)
{
    struct Case {
        std::string_view text;
        std::string_view outline;
    };
    // A transformation opens a Transform that takes in the siblings after it. In the first row the
    // outer Transform is the Separator and the inner one the Translation. A Group makes no node of
    // its own: its Translation still holds the Sphere after it, and inside a Switch its shapes are
    // listed directly among the choices. The empty outlines at the end show that those nodes leave
    // nothing behind, not even the Cube inside Foo.
    const Case cases[] = {
        { "Separator { Translation { translation 1 0 0 } Cube { } Sphere { } }",
            "Transform[Transform[Shape(Box),Shape(Sphere)]]" },
        { "Rotation { } Scale { } Cube { }", "Transform[Transform[Shape(Box)]]" },
        { "Group { Translation { } Cube { } } Sphere { }", "Transform[Shape(Box),Shape(Sphere)]" },
        // Only the transformations end with a TransformSeparator.
        { "TransformSeparator { Translation { } Cube { } } Sphere { }",
            "Transform[Transform[Shape(Box)]],Shape(Sphere)" },
        { "AxisAlignment { } Cube { }", "Billboard[Shape(Box)]" },
        { "Switch { whichChild 1 Cube { } Group { Sphere { } Cone { } } }",
            "Switch[Shape(Box),Shape(Sphere),Shape(Cone)]" },
        { "LOD { range [ 5, 10 ] Cube { } Sphere { } Info { } }",
            "LOD[Shape(Box),Shape(Sphere),WorldInfo]" },
        { "WWWAnchor { name \"next.wrl\" Cube { } }", "Anchor[Shape(Box)]" },
        // An inline's children are never converted.
        { "WWWInline { name \"a.wrl\" Cube { } }", "Inline" },
        // Shapes need their coordinates.
        { "IndexedFaceSet { coordIndex [ 0, 1, 2 ] } IndexedLineSet { } PointSet { }", "" },
        { "Animator { } CollideStyle { } CollisionDetection { } DirectedSound { } MotionBlur { } "
          "PointSound { } Foo { fields [ SFFloat a ] Cube { } }",
            "" },
    };
    for (const Case& c : cases) {
        // Adds the source text to any failure in this round, since the rows share the same
        // assertion.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OutlineOf(c.text), c.outline);
    }
}

TEST_F(Vrml1ConverterTest, PropertiesHoldUntilTheirSeparatorEnds)
{
    struct Case {
        std::string_view text;
        std::vector<float> reds;
    };
    // Red tells which material is in force: 1 is the one set inside the group, 0.8 the default
    // that returns once it has ended. Separator and WWWAnchor restore what was there before;
    // Group, Switch and TransformSeparator let the material run on. The Switch row has two values
    // because both cubes are converted. The last row shows that the outer material returns, not
    // the default.
    const Case cases[] = {
        { "Separator { Material { diffuseColor 1 0 0 } Cube { } } Cube { }", { 1, 0.8f } },
        { "Group { Material { diffuseColor 1 0 0 } } Cube { }", { 1 } },
        { "Switch { whichChild 0 Material { diffuseColor 1 0 0 } Cube { } } Cube { }", { 1, 1 } },
        { "TransformSeparator { Material { diffuseColor 1 0 0 } } Cube { }", { 1 } },
        { "WWWAnchor { Material { diffuseColor 1 0 0 } } Cube { }", { 0.8f } },
        { "Material { diffuseColor 0 0 0 } Separator { Material { diffuseColor 1 0 0 } } Cube { }",
            { 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<float> reds;
        // Reading the material without a check works because a shape with no Material before it
        // still gets the default one.
        for (Node* shape : Shapes(c.text))
            reds.push_back(Value<SFColor>(Material(shape), "diffuseColor")->GetValue()[0]);
        EXPECT_EQ(reds, c.reds);
    }
}

TEST_F(Vrml1ConverterTest, ADefinedNodeIsOneNodeWithItsName)
{
    const std::vector<Node*> shapes = Shapes("DEF C Cube { } USE C");
    ASSERT_EQ(shapes.size(), 2u);
    // Each use gets a Shape of its own, but both point to the same Box. The name therefore belongs
    // to the geometry, not to the Shape around it.
    EXPECT_NE(shapes[0], shapes[1]);
    Node* box = Geometry(shapes[0]);
    EXPECT_EQ(Geometry(shapes[1]), box);
    ASSERT_TRUE(box->GetInstanceDecl());
    EXPECT_STREQ(box->GetInstanceDecl()->Name(), "C");
    // The USE adds no second entry: one DEF in the text is one entry in the scene, and it leads to
    // the shared Box.
    ASSERT_EQ(m_scene->GetDefCount(), 1);
    EXPECT_EQ(m_scene->GetDefNode(0), box);
    // The scene's own node type is the prototype that lists the DEF entries, which is what makes
    // this cast valid.
    auto* world = static_cast<ProtoType*>(m_scene->GetNodeType());
    ASSERT_TRUE(world->FindDefEntry("C"));
    EXPECT_EQ(world->FindDefEntry("C")->GetNodeType(), box->GetNodeType());

    // Parts are shared too; groups are made anew at every use and named at the first.
    Node* root = Convert("DEF S Separator { DEF M Material { } DEF K Coordinate3 { } "
                         "IndexedFaceSet { coordIndex [ 0, 0, 0 ] } } USE S");
    ASSERT_TRUE(root);
    const std::vector<Node*> separators = Children(root);
    ASSERT_EQ(separators.size(), 2u);
    EXPECT_NE(separators[0], separators[1]);
    EXPECT_STREQ(separators[0]->GetInstanceDecl()->Name(), "S");
    // The Coordinate3 is left at its default of a single point, so a face of 0, 0, 0 has valid
    // indices. The unnamed face set is made again for the second use, while the named coordinates
    // and material are the same nodes in both.
    Node* first = Children(separators[0])[0];
    Node* second = Children(separators[1])[0];
    EXPECT_NE(Geometry(first), Geometry(second));
    EXPECT_EQ(NodeField(Geometry(first), "coord"), NodeField(Geometry(second), "coord"));
    EXPECT_EQ(Material(first), Material(second));
    // S, M and K, although S was converted twice.
    EXPECT_EQ(m_scene->GetDefCount(), 3);
}

TEST_F(Vrml1ConverterTest, DefNamesAreVrml2Names)
{
    Node* root = Convert("DEF \"Part.001 [a]\" Sphere { } DEF Cam#1 PerspectiveCamera { }");
    ASSERT_TRUE(root);
    // Characters that a VRML 2.0 name cannot hold become underscores one by one: the dot, the
    // space and both brackets of "Part.001 [a]" give "Part_001__a_", with two in a row for the
    // space and the opening bracket.
    EXPECT_STREQ(Geometry(Children(root)[0])->GetInstanceDecl()->Name(), "Part_001__a_");
    Node* viewpoint = Children(root)[1];
    EXPECT_STREQ(viewpoint->GetInstanceDecl()->Name(), "Cam_1");
    // The description is a free string, so it keeps the name as it was written, '#' included.
    EXPECT_STREQ(Value<SFString>(viewpoint, "description")->GetValue().CStr(), "Cam#1");
}

TEST_F(Vrml1ConverterTest, InfoNodesSpeakByTheirName)
{
    EXPECT_EQ(OutlineOf("DEF Viewer Info { string \"Walk\" }"), "NavigationInfo");
    // The VRML 1.0 viewer name is translated, not copied: "Examiner" becomes the VRML 2.0 type
    // "EXAMINE".
    Node* navigation = Children(Convert("DEF Viewer Info { string \"Examiner\" }"))[0];
    EXPECT_STREQ(Value<MFString>(navigation, "type")->Get1Value(0), "EXAMINE");
    // Viewer names are matched with their case. An unknown one gives no node at all, not even a
    // WorldInfo with its text.
    EXPECT_EQ(OutlineOf("DEF Viewer Info { string \"walk\" }"), "");

    Node* root = Convert("DEF BackgroundColor Info { string \"0 0 1\" } Cube { }\n"
                         "DEF BackgroundColor Info { string \"1 0.5 0\" }\n"
                         "DEF BackgroundColor Info { string \"1 0\" }");
    ASSERT_TRUE(root);
    // Three BackgroundColor nodes make a single Background, placed where the first one stood,
    // before the box.
    EXPECT_EQ(Outline(root), "Transform[Background,Shape(Box)]");
    const MFColor* sky = Value<MFColor>(Children(root)[0], "skyColor");
    ASSERT_EQ(sky->GetCount(), 1);
    // The second colour replaces the first. The third has only two numbers, so it changes nothing.
    EXPECT_EQ(Color3(sky->GetItems()), std::vector<float>({ 1, 0.5f, 0 }));

    root = Convert("DEF Title Info { string \"A world\" } Info { string \"by hand\" }");
    ASSERT_TRUE(root);
    // A Title fills the title of a WorldInfo, while an Info without a name goes into the info
    // strings of another one.
    EXPECT_STREQ(Value<SFString>(Children(root)[0], "title")->GetValue().CStr(), "A world");
    EXPECT_STREQ(Value<MFString>(Children(root)[1], "info")->Get1Value(0), "by hand");
}

TEST_F(Vrml1ConverterTest, ASpinGroupTurnsWithATimerAndAnInterpolator)
{
    struct Case {
        std::string_view text;
        float axisY;
    };
    // A negative speed turns round the opposite axis at the same pace.
    for (const Case& c : { Case { "SpinGroup { rotation 0 1 0 1 Cube { } }", 1 },
             Case { "SpinGroup { rotation 0 1 0 -1 Cube { } }", -1 } }) {
        SCOPED_TRACE(c.text);
        Node* root = Convert(c.text);
        ASSERT_TRUE(root);
        // The timer and the interpolator are placed ahead of the group's own content, so the
        // children are read by index below.
        EXPECT_EQ(
            Outline(root), "Transform[Transform[TimeSensor,OrientationInterpolator,Shape(Box)]]");
        Node* spin = Children(root)[0];
        EXPECT_EQ(Value<SFRotation>(spin, "rotation")->GetAngle(), 0.0f);
        Node* timer = Children(spin)[0];
        Node* interpolator = Children(spin)[1];
        // For an angle of 1 the cycle is a full turn divided by five: 6.2831855 / 5 = 1.2566371
        // seconds. The expected value is a float widened to double, because the exact comparison
        // would fail against the same quotient computed in double.
        EXPECT_EQ(Value<SFTime>(timer, "cycleInterval")->GetValue(), double(1.2566371f));
        EXPECT_TRUE(Value<SFBool>(timer, "loop")->GetValue());
        const MFRotation* keys = Value<MFRotation>(interpolator, "keyValue");
        // Two keys would not do: 0 and a full turn are the same orientation, so nothing would move
        // between them. The middle key fixes the direction.
        ASSERT_EQ(keys->GetCount(), 3);
        // Keys lie flat, four floats each: item 1 is the y axis of the first key and item 11 (2 *
        // 4 + 3) the angle of the third. The angle ends at a positive full turn for both speeds;
        // only the axis changes sign.
        EXPECT_EQ(keys->GetItems()[1], c.axisY);
        EXPECT_FLOAT_EQ(keys->GetItems()[11], 6.2831855f);
        // The routes form a chain: the timer drives the interpolator, which turns the Transform
        // that contains them both.
        ASSERT_EQ(timer->GetOutRoutes().size(), 1u);
        EXPECT_EQ(timer->GetOutRoutes()[0]->GetTarget(), interpolator);
        ASSERT_EQ(interpolator->GetOutRoutes().size(), 1u);
        EXPECT_EQ(interpolator->GetOutRoutes()[0]->GetTarget(), spin);
    }
    // Without a rotation there is nothing to animate, so the group is a plain Transform.
    EXPECT_EQ(OutlineOf("SpinGroup { Cube { } }"), "Transform[Shape(Box)]");
}

TEST_F(Vrml1ConverterTest, FaceSetColoursFollowTheMaterialBinding)
{
    struct Case {
        std::string_view binding;
        std::string_view materialIndex;
        std::vector<int32_t> colorIndex;
        bool perVertex;
        bool colored;
    };
    // An empty index list with perVertex false means that the colours go to the faces in order.
    // PER_VERTEX counts corners on through the whole set, so the second face starts at 3 and not
    // at 0. PER_VERTEX_INDEXED takes materialIndex when there is one and otherwise repeats
    // coordIndex. Without a Color node the list stays empty and colorPerVertex keeps its TRUE
    // default.
    const Case cases[] = {
        { "OVERALL", "", {}, true, false },
        { "DEFAULT", "", {}, true, false },
        { "PER_FACE", "", {}, false, true },
        // A face set's parts are its faces.
        { "PER_PART", "", {}, false, true },
        { "PER_FACE_INDEXED", "materialIndex [ 1, 0 ]", { 1, 0 }, false, true },
        { "PER_PART_INDEXED", "materialIndex [ 1, 0 ]", { 1, 0 }, false, true },
        // One colour per vertex as the vertices come, face ends kept.
        { "PER_VERTEX", "", { 0, 1, 2, -1, 3, 4, 5, -1 }, true, true },
        { "PER_VERTEX_INDEXED", "", { 0, 1, 2, -1, 0, 2, 3, -1 }, true, true },
        { "PER_VERTEX_INDEXED", "materialIndex [ 3, 2, 1, -1, 0, 1, 2, -1 ]",
            { 3, 2, 1, -1, 0, 1, 2, -1 }, true, true },
    };
    for (const Case& c : cases) {
        // Two triangles share four points, so corners (six), points (four) and faces (two) all
        // differ in number and a mixed-up binding shows in the indices.
        const std::string text = "Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }\n"
                                 "Material { diffuseColor [ 1 0 0, 0 1 0, 0 0 1, 1 1 0 ] }\n"
                                 "MaterialBinding { value "
            + std::string(c.binding)
            + " }\nIndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 2, 3, -1 ] "
            + std::string(c.materialIndex) + " }";
        SCOPED_TRACE(text);
        const std::vector<Node*> shapes = Shapes(text);
        ASSERT_EQ(shapes.size(), 1u);
        Node* faces = Geometry(shapes[0]);
        EXPECT_EQ(Indices(faces, "colorIndex"), c.colorIndex);
        EXPECT_EQ(Value<SFBool>(faces, "colorPerVertex")->GetValue(), c.perVertex);
        Node* color = NodeField(faces, "color");
        EXPECT_EQ(color != nullptr, c.colored);
        if (color) {
            // The whole list of diffuse colours is taken over, also when the binding uses only two
            // of them.
            EXPECT_EQ(Value<MFColor>(color, "color")->GetCount(), 4);
        }
        // The appearance takes the first colour.
        EXPECT_EQ(Color3(Value<SFColor>(Material(shapes[0]), "diffuseColor")->GetValue()),
            std::vector<float>({ 1, 0, 0 }));
    }
    // A single face over four coordinates.
    const std::vector<Node*> shapes = Shapes("Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }"
                                             "Material { } MaterialBinding { value PER_VERTEX }"
                                             "IndexedFaceSet { coordIndex [ 0, 1, 2, 3 ] }");
    ASSERT_EQ(shapes.size(), 1u);
    // The source list does not end with -1, and the colour indices, which have to match it entry
    // by entry, do not get one either.
    EXPECT_EQ(Indices(Geometry(shapes[0]), "colorIndex"), std::vector<int32_t>({ 0, 1, 2, 3 }));
}

TEST_F(Vrml1ConverterTest, FaceSetNormalsFollowTheNormalBinding)
{
    struct Case {
        std::string_view binding;
        std::string_view normalIndex;
        std::vector<int32_t> expected;
        bool perVertex;
    };
    // An empty list with perVertex true leaves the normals to coordIndex. OVERALL writes { 0, 0 },
    // the first normal for each of the two faces. PER_FACE writes { 0, 1 } explicitly, where
    // colours with the same binding are left without indices. PER_VERTEX counts through the six
    // corners, which is why the text below gives six normals.
    const Case cases[] = {
        // The default binding goes through the normal indices, else the coordinate indices.
        { "", "", {}, true },
        { "", "normalIndex [ 3, 2, 1, -1, 0, 1, 2, -1 ]", { 3, 2, 1, -1, 0, 1, 2, -1 }, true },
        { "NormalBinding { value DEFAULT }", "normalIndex [ 3, 2, 1, -1, 0, 1, 2, -1 ]",
            { 3, 2, 1, -1, 0, 1, 2, -1 }, true },
        { "NormalBinding { value PER_VERTEX_INDEXED }", "", {}, true },
        { "NormalBinding { value OVERALL }", "", { 0, 0 }, false },
        { "NormalBinding { value PER_FACE }", "", { 0, 1 }, false },
        { "NormalBinding { value PER_PART }", "", { 0, 1 }, false },
        { "NormalBinding { value PER_FACE_INDEXED }", "normalIndex [ 1, 0 ]", { 1, 0 }, false },
        { "NormalBinding { value PER_VERTEX }", "", { 0, 1, 2, -1, 3, 4, 5, -1 }, true },
    };
    for (const Case& c : cases) {
        const std::string text = "Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }\n"
                                 "Normal { vector [ 0 0 1, 0 0 1, 0 0 1, 0 0 1, 0 0 1, 0 0 1 ] }\n"
            + std::string(c.binding) + "\nIndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 2, 3, -1 ] "
            + std::string(c.normalIndex) + " }";
        SCOPED_TRACE(text);
        const std::vector<Node*> shapes = Shapes(text);
        ASSERT_EQ(shapes.size(), 1u);
        Node* faces = Geometry(shapes[0]);
        EXPECT_EQ(Indices(faces, "normalIndex"), c.expected);
        EXPECT_EQ(Value<SFBool>(faces, "normalPerVertex")->GetValue(), c.perVertex);
        EXPECT_EQ(TypeName(NodeField(faces, "normal")), "Normal");
    }
}

TEST_F(Vrml1ConverterTest, FaceSetsTakeTextureCoordinatesAndShapeHints)
{
    struct Case {
        std::string_view hints;
        bool ccw;
        bool solid;
        bool convex;
        float creaseAngle;
    };
    // The row with an empty ShapeHints differs from the one without hints only in its crease
    // angle: 0.5 is the node's own default, 0 applies when the node is absent. Solid comes out
    // true only for shapeType SOLID without an unknown ordering. An ordering that is left out
    // counts as counterclockwise, while UNKNOWN_ORDERING written out gives ccw false.
    const Case cases[] = {
        // Without hints both sides of the faces show, as in VRML 1.0.
        { "", true, false, true, 0 },
        { "ShapeHints { }", true, false, true, 0.5f },
        { "ShapeHints { vertexOrdering CLOCKWISE shapeType SOLID faceType UNKNOWN_FACE_TYPE "
          "creaseAngle 1 }",
            false, true, false, 1 },
        { "ShapeHints { shapeType SOLID }", true, true, true, 0.5f },
        // Which side is the back is not known: nothing may be culled.
        { "ShapeHints { vertexOrdering UNKNOWN_ORDERING shapeType SOLID }", false, false, true,
            0.5f },
    };
    for (const Case& c : cases) {
        const std::string text = "Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0 ] }\n"
                                 "TextureCoordinate2 { point [ 0 0, 1 0, 1 1 ] }\n"
            + std::string(c.hints)
            + "\nIndexedFaceSet { coordIndex [ 0, 1, 2 ] textureCoordIndex [ 2, 1, 0 ] }";
        SCOPED_TRACE(text);
        const std::vector<Node*> shapes = Shapes(text);
        ASSERT_EQ(shapes.size(), 1u);
        Node* faces = Geometry(shapes[0]);
        EXPECT_EQ(Value<SFBool>(faces, "ccw")->GetValue(), c.ccw);
        EXPECT_EQ(Value<SFBool>(faces, "solid")->GetValue(), c.solid);
        EXPECT_EQ(Value<SFBool>(faces, "convex")->GetValue(), c.convex);
        EXPECT_EQ(Value<SFFloat>(faces, "creaseAngle")->GetValue(), c.creaseAngle);
        EXPECT_EQ(TypeName(NodeField(faces, "texCoord")), "TextureCoordinate");
        // Texture indices are copied as they stand, with no -1 added at the end.
        EXPECT_EQ(Indices(faces, "texCoordIndex"), std::vector<int32_t>({ 2, 1, 0 }));
    }
}

TEST_F(Vrml1ConverterTest, LineSetsTakeTheirColours)
{
    const std::vector<Node*> shapes
        = Shapes("Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0 ] } Material { diffuseColor [ 1 0 0, "
                 "0 1 0 ] } IndexedLineSet { coordIndex [ 0, 1, -1, 1, 2 ] }\n"
                 "MaterialBinding { value PER_VERTEX } IndexedLineSet { coordIndex [ 0, 1, -1, 1, "
                 "2 ] }");
    ASSERT_EQ(shapes.size(), 2u);
    Node* overall = Geometry(shapes[0]);
    // Unlike a face set, a line set with an overall colour still gets a Color node. Lines are not
    // lit in VRML 2.0 and without one would show the emissive colour, so the diffuse colour is
    // given as a single entry that both lines index with 0.
    EXPECT_EQ(Indices(overall, "colorIndex"), std::vector<int32_t>({ 0, 0 }));
    EXPECT_FALSE(Value<SFBool>(overall, "colorPerVertex")->GetValue());
    EXPECT_EQ(Value<MFColor>(NodeField(overall, "color"), "color")->GetCount(), 1);
    Node* perVertex = Geometry(shapes[1]);
    // The count runs on over both lines, 0, 1 and then 2, 3, with the separator kept and no -1 at
    // the end, as in coordIndex.
    EXPECT_EQ(Indices(perVertex, "colorIndex"), std::vector<int32_t>({ 0, 1, -1, 2, 3 }));
    EXPECT_EQ(Value<MFColor>(NodeField(perVertex, "color"), "color")->GetCount(), 2);
}

TEST_F(Vrml1ConverterTest, PointSetsUseThePointsThereAre)
{
    struct Case {
        std::string_view fields;
        std::vector<float> xs;
        std::vector<float> reds;
    };
    // Each point's x is its own index, so xs names the points that were taken. A negative
    // numPoints means all the rest, and a count that is too large is cut: 10 from point 2 leaves 2
    // and 3. A start outside the list gives no points. The last row would overflow 32 bits if
    // start and count were simply added. Colours go by the point's index in the Coordinate3, and
    // the last colour repeats: point 1 is already 0.5 when it comes first.
    const Case cases[] = {
        { "", { 0, 1, 2, 3 }, { 1, 0.5f, 0.5f, 0.5f } },
        { "startIndex 1 numPoints 2", { 1, 2 }, { 0.5f, 0.5f } },
        { "startIndex 2 numPoints 10", { 2, 3 }, { 0.5f, 0.5f } },
        { "startIndex 3 numPoints -7", { 3 }, { 0.5f } },
        { "startIndex 4", {}, {} },
        { "startIndex -1 numPoints 2", {}, {} },
        { "startIndex 2147483647 numPoints 2147483647", {}, {} },
    };
    for (const Case& c : cases) {
        const std::string text = "Coordinate3 { point [ 0 0 0, 1 0 0, 2 0 0, 3 0 0 ] }\n"
                                 "Material { diffuseColor [ 1 0 0, 0.5 0 0 ] }\n"
                                 "MaterialBinding { value PER_VERTEX }\nPointSet { "
            + std::string(c.fields) + " }";
        SCOPED_TRACE(text);
        const std::vector<Node*> shapes = Shapes(text);
        // The shape is there even when no point is left; only its lists are empty.
        ASSERT_EQ(shapes.size(), 1u);
        Node* points = Geometry(shapes[0]);
        const MFVec3f* coords = Value<MFVec3f>(NodeField(points, "coord"), "point");
        std::vector<float> xs;
        // Points lie flat, three floats each, so i * 3 is the x of point i; the colours below are
        // read the same way for their red.
        for (int32_t i = 0; i < coords->GetCount(); ++i)
            xs.push_back(coords->GetItems()[i * 3]);
        EXPECT_EQ(xs, c.xs);
        const MFColor* colors = Value<MFColor>(NodeField(points, "color"), "color");
        std::vector<float> reds;
        for (int32_t i = 0; i < colors->GetCount(); ++i)
            reds.push_back(colors->GetItems()[i * 3]);
        EXPECT_EQ(reds, c.reds);
    }
}

TEST_F(Vrml1ConverterTest, PrimitivesKeepTheirParts)
{
    struct Case {
        std::string_view text;
        std::vector<std::pair<std::string_view, bool>> parts;
    };
    // Without a parts field all parts are on. Once it is given, the parts it does not name are
    // switched off, so each row checks those as well.
    const Case cases[] = {
        { "Cone { }", { { "side", true }, { "bottom", true } } },
        { "Cone { parts SIDES }", { { "side", true }, { "bottom", false } } },
        { "Cone { parts BOTTOM }", { { "side", false }, { "bottom", true } } },
        { "Cylinder { }", { { "side", true }, { "top", true }, { "bottom", true } } },
        { "Cylinder { parts ( SIDES | BOTTOM ) }",
            { { "side", true }, { "top", false }, { "bottom", true } } },
        { "Cylinder { parts TOP }", { { "side", false }, { "top", true }, { "bottom", false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<Node*> shapes = Shapes(c.text);
        ASSERT_EQ(shapes.size(), 1u);
        for (const auto& [name, on] : c.parts)
            EXPECT_EQ(Value<SFBool>(Geometry(shapes[0]), name)->GetValue(), on) << name;
    }
}

TEST_F(Vrml1ConverterTest, AppearancesAreLitAsInVrml1)
{
    // A shape without a Material takes the default one, lit; an empty colour list its default.
    const std::vector<Node*> shapes
        = Shapes("Cube { } Sphere { } Material { diffuseColor [ ] ambientColor [ ] "
                 "shininess [ ] } Cone { }");
    ASSERT_EQ(shapes.size(), 3u);
    Node* standard = Material(shapes[0]);
    ASSERT_EQ(TypeName(standard), "Material");
    // Both shapes are converted under the same default properties and share one Material node, so
    // a change to it would show on both.
    EXPECT_EQ(Material(shapes[1]), standard);
    EXPECT_FLOAT_EQ(Value<SFColor>(standard, "diffuseColor")->GetValue()[0], 0.8f);
    // Empty lists have no first value to take, so each field falls back to its own default instead
    // of reading past the end.
    Node* empty = Material(shapes[2]);
    EXPECT_FLOAT_EQ(Value<SFColor>(empty, "diffuseColor")->GetValue()[1], 0.8f);
    EXPECT_FLOAT_EQ(Value<SFFloat>(empty, "ambientIntensity")->GetValue(), 0.2f);
    EXPECT_FLOAT_EQ(Value<SFFloat>(empty, "shininess")->GetValue(), 0.2f);
}

TEST_F(Vrml1ConverterTest, TexturesComeFromAFileOrAnImage)
{
    const std::vector<Node*> shapes = Shapes(
        "Texture2 { filename \"wood.jpg\" wrapS CLAMP } Texture2Transform { translation 0.5 0 "
        "rotation 1 scaleFactor 2 2 center 0.5 0.5 } Cube { }\n"
        "Texture2 { image 2 1 3 0xFF0000 0x00FF00 } Sphere { }\n"
        "Texture2 { filename \"a.png\" image 1 1 1 0xFF } Cone { }");
    ASSERT_EQ(shapes.size(), 3u);
    Node* appearance = NodeField(shapes[0], "appearance");
    Node* image = NodeField(appearance, "texture");
    ASSERT_EQ(TypeName(image), "ImageTexture");
    EXPECT_STREQ(Value<MFString>(image, "url")->Get1Value(0), "wood.jpg");
    // wrapS CLAMP turns repeatS off, and wrapT, which was not given, keeps repeating.
    EXPECT_FALSE(Value<SFBool>(image, "repeatS")->GetValue());
    EXPECT_TRUE(Value<SFBool>(image, "repeatT")->GetValue());
    Node* transform = NodeField(appearance, "textureTransform");
    ASSERT_EQ(TypeName(transform), "TextureTransform");
    EXPECT_EQ(Value<SFFloat>(transform, "rotation")->GetValue(), 1.0f);

    Node* pixels = NodeField(NodeField(shapes[1], "appearance"), "texture");
    ASSERT_EQ(TypeName(pixels), "PixelTexture");
    // Width, height and number of components come first, then one word for each pixel: 2 x 1
    // pixels make 3 + 2 = 5 words.
    const SFImage* words = Value<SFImage>(pixels, "image");
    EXPECT_EQ(std::vector<int32_t>(words->GetWords(), words->GetWords() + words->GetWordCount()),
        std::vector<int32_t>({ 2, 1, 3, 0xFF0000, 0x00FF00 }));
    // When a texture has both a filename and an image, the filename wins.
    EXPECT_EQ(TypeName(NodeField(NodeField(shapes[2], "appearance"), "texture")), "ImageTexture");
}

TEST_F(Vrml1ConverterTest, TextIsAsLargeAsItsFontStyle)
{
    const std::vector<Node*> shapes
        = Shapes("AsciiText { string [ \"a\", \"b\" ] justification RIGHT spacing 2 width [ 3 ] }\n"
                 "FontStyle { size 4 family SANS style BOLD } AsciiText { string \"c\" }");
    ASSERT_EQ(shapes.size(), 2u);
    Node* text = Geometry(shapes[0]);
    EXPECT_EQ(Value<MFString>(text, "string")->GetCount(), 2);
    // The VRML 1.0 width of a string is the VRML 2.0 length.
    EXPECT_EQ(Value<MFFloat>(text, "length")->Get1Value(0), 3.0f);
    Node* font = NodeField(text, "fontStyle");
    // Justification and spacing belong to AsciiText in VRML 1.0 but to the FontStyle in VRML 2.0,
    // so that node is put together from both sources. Size and family here are the defaults, as no
    // FontStyle precedes this text.
    EXPECT_STREQ(Value<MFString>(font, "justify")->Get1Value(0), "END");
    EXPECT_EQ(Value<SFFloat>(font, "spacing")->GetValue(), 2.0f);
    EXPECT_EQ(Value<SFFloat>(font, "size")->GetValue(), 10.0f);
    EXPECT_STREQ(Value<MFString>(font, "family")->Get1Value(0), "SERIF");
    Node* styled = NodeField(Geometry(shapes[1]), "fontStyle");
    EXPECT_EQ(Value<SFFloat>(styled, "size")->GetValue(), 4.0f);
    EXPECT_STREQ(Value<MFString>(styled, "family")->Get1Value(0), "SANS");
    EXPECT_STREQ(Value<SFString>(styled, "style")->GetValue().CStr(), "BOLD");
}

TEST_F(Vrml1ConverterTest, CamerasLightsLinksAndInlines)
{
    Node* root = Convert(
        "DEF Entry PerspectiveCamera { position 0 1 5 orientation 0 1 0 0.5 heightAngle 0.6 }\n"
        "OrthographicCamera { height 7 }\n"
        "SpotLight { on FALSE dropOffRate 0.25 cutOffAngle 0.5 color 1 0 0 }\n"
        "WWWAnchor { name \"http://example.com/\" description \"Home\" target \"main\" }\n"
        "WWWInline { name \"part.wrl\" bboxSize 1 2 3 bboxCenter 0 1 0 } WWWInline { }");
    ASSERT_TRUE(root);
    const std::vector<Node*> nodes = Children(root);
    // Two viewpoints, the light, the anchor and two inlines; the WWWInline without a name also
    // makes a node. The indices below depend on this order.
    ASSERT_EQ(nodes.size(), 6u);
    EXPECT_FLOAT_EQ(Value<SFFloat>(nodes[0], "fieldOfView")->GetValue(), 0.6f);
    // A camera's DEF name doubles as the description of its viewpoint.
    EXPECT_STREQ(Value<SFString>(nodes[0], "description")->GetValue().CStr(), "Entry");
    EXPECT_EQ(Value<SFRotation>(nodes[0], "orientation")->GetAngle(), 0.5f);
    // The height of an orthographic camera has no counterpart here: the field of view is the VRML
    // 2.0 default, not something derived from 7.
    EXPECT_EQ(Value<SFFloat>(nodes[1], "fieldOfView")->GetValue(), 0.785398f);
    EXPECT_FALSE(Value<SFBool>(nodes[2], "on")->GetValue());
    // The drop-off rate arrives as the first, constant term of the attenuation.
    EXPECT_EQ(Value<SFVec3f>(nodes[2], "attenuation")->GetX(), 0.25f);
    EXPECT_EQ(Value<SFFloat>(nodes[2], "cutOffAngle")->GetValue(), 0.5f);
    // The anchor's target becomes a "target=" entry in the parameter strings.
    EXPECT_STREQ(Value<MFString>(nodes[3], "parameter")->Get1Value(0), "target=main");
    EXPECT_STREQ(Value<SFString>(nodes[3], "description")->GetValue().CStr(), "Home");
    EXPECT_EQ(Value<SFVec3f>(nodes[4], "bboxSize")->GetZ(), 3.0f);
    // An inline without a box keeps the VRML 2.0 default, which says so.
    EXPECT_EQ(Value<SFVec3f>(nodes[5], "bboxSize")->GetX(), -1.0f);
}

TEST_F(Vrml1ConverterTest, MatrixTransformsAreDecomposed)
{
    // Rows are the images of the axes and the last row is the translation. The x axis goes to (0,
    // 2, 0) and y to (-2, 0, 0): a quarter turn about z with a scale of 2, moved by (1, 2, 3).
    Node* root = Convert("MatrixTransform { matrix 0 2 0 0  -2 0 0 0  0 0 2 0  1 2 3 1 } Cube { }");
    ASSERT_TRUE(root);
    Node* transform = Children(root)[0];
    EXPECT_EQ(Color3(Value<SFVec3f>(transform, "translation")->GetValue()),
        std::vector<float>({ 1, 2, 3 }));
    const float* scale = Value<SFVec3f>(transform, "scale")->GetValue();
    EXPECT_FLOAT_EQ(scale[0], 2);
    EXPECT_FLOAT_EQ(scale[2], 2);
    const SFRotation* rotation = Value<SFRotation>(transform, "rotation");
    // Axis and angle are computed from the matrix, so they are compared with a tolerance, while
    // the translation above has to match exactly.
    EXPECT_NEAR(rotation->GetZ(), 1, 1e-5);
    EXPECT_NEAR(rotation->GetAngle(), M_PI / 2, 1e-5);
}

TEST_F(Vrml1ConverterTest, AFileThatCannotBeReadGivesNoScene)
{
    // A Cube has no radius field, so reading fails and no partial scene is returned. The single
    // report names the field and the line.
    EXPECT_FALSE(test::ConvertVrml1("Separator { Cube { radius 2 } }"));
    EXPECT_EQ(
        test::Vrml1Errors(), std::vector<Vrml1Error> { Vrml1ErrorOf(22204, { "radius" }, 1) });
}

TEST_F(Vrml1ConverterTest, UsesThatMultiplyStopWhileTheFileIsRead)
{
    // Every level uses the one before twice: 2^30 cubes if nothing stopped them.
    std::string text = "DEF L0 Separator { Cube { } }\n";
    for (int i = 1; i <= 30; ++i) {
        // Level i stands on line i + 1 and refers back to the level before it, which must already
        // be defined when USE is read.
        text += "DEF L" + std::to_string(i) + " Separator { USE L" + std::to_string(i - 1)
            + " USE L" + std::to_string(i - 1) + " }\n";
    }
    EXPECT_FALSE(test::ConvertVrml1(text));
    // With level 18 on line 19 the file's levels hold more than a million nodes between them.
    EXPECT_EQ(test::Vrml1Errors(),
        std::vector<Vrml1Error> {
            Vrml1ErrorOf(10008, { "ReadNode", "the world uses too many nodes" }, 19) });
}

TEST_F(Vrml1ConverterTest, TheConversionStopsAtItsNodeLimit)
{
    // Runs the stages one by one instead of through ConvertVrml1, because only the converter's
    // constructor takes a limit. The source is declared first so that it outlives the reader that
    // uses its input.
    test::Vrml1Source source("Separator { Cube { } Cube { } Cube { } }");
    Vrml1Reader reader(source.Input());
    RefPtr<Vrml1Node> root = reader.ReadAll();
    ASSERT_TRUE(root);
    SceneBuilder builder(nullptr, nullptr, &test::Universe());
    // Three shapes, their geometry and the Transforms around them go past a limit of five,
    // although the file itself is small enough to be read.
    Vrml1Converter converter(builder, 5);
    Vrml1State state(converter);
    root->Traverse(state);
    EXPECT_FALSE(converter.CanContinue());
    // Exactly one report, however many nodes were still to come after the limit. This has to be an
    // ASSERT because the next line reads the first entry.
    ASSERT_EQ(test::Reports::Ids(), std::vector<int32_t> { 10008 });
    EXPECT_EQ(test::Reports::List()[0].arguments.at(1), "the world makes too many nodes");
}

// The converter's stream as a compile job gives it: data chunks, then the end.
DataChunk* Chunk(std::string_view bytes)
{
    // The extra byte stays zero, as make_unique clears the array, and is not part of the size
    // given to the chunk. The chunk takes over the buffer.
    auto data = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    return new DataChunk(std::move(data), static_cast<int32_t>(bytes.size()), 0, 4);
}

DataChunk* End()
{
    // The end is a chunk of its own, without data and marked by its flag, so a stream can be left
    // open for as long as a test needs.
    return new DataChunk(nullptr, 0, ChunkBytes::kEndOfData, 4);
}

// Set by a message that a world's reader meets while it waits for more data, holding the lock.
std::promise<void>* g_reading[2] = {};

// A message handler here is a plain function without captures, so the world's number is a template
// argument and the promise is found through the global array. A promise can be set only once, so
// each world's message is posted once.
template <int kWorld> void SignalReading(MwComponent&, MwMessage&)
{
    g_reading[kWorld]->set_value();
}

TEST(Vrml1WorldTest, TwoWorldsLoadingAtOnceConvertOneAfterTheOther)
{
    // Called before any thread starts, so that the calls inside the two conversions are not the
    // first ones.
    test::Universe();
    // Each conversion has its own builder and input, so the two threads share nothing through this
    // lambda except the universe.
    auto convert = [](StreamJob& job) {
        SceneBuilder builder(nullptr, nullptr, &test::Universe());
        WorldInput input;
        input.SetStream(&job);
        return ConvertVrml1File(input, builder);
    };
    // The streams and promises are locals used by both threads, so both have to be joined before
    // this function ends.
    StreamJob first;
    StreamJob second;
    std::promise<void> firstReading;
    std::promise<void> secondReading;
    g_reading[0] = &firstReading;
    g_reading[1] = &secondReading;
    // The Separator is left open, so the reader has to ask for more data and then meets the
    // message posted next. Its signal therefore says that the first world is in the middle of
    // reading.
    first.Post(Chunk("\nSeparator { Cube { }"));
    first.Post(new MwMessage(nullptr, nullptr, &SignalReading<0>));
    // The second stream is complete from the start: nothing but the other world's conversion can
    // hold it up. Its message lies between two chunks, so it runs as soon as this world is really
    // read.
    second.Post(Chunk("\n"));
    second.Post(new MwMessage(nullptr, nullptr, &SignalReading<1>));
    second.Post(Chunk("Sphere { }"));
    second.Post(End());

    std::thread firstThread([&] { EXPECT_TRUE(convert(first)); });
    // The first thread reads until its end is posted below.
    EXPECT_EQ(
        firstReading.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Started only after the first world has signalled, as otherwise the second could get its turn
    // first and the order would be left to chance.
    std::thread secondThread([&] { EXPECT_TRUE(convert(second)); });
    // The second world does not start while the first is being read.
    std::future<void> secondStarted = secondReading.get_future();
    // A passing run waits out the full 200 ms here, because the expected result is that no signal
    // comes.
    EXPECT_EQ(secondStarted.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Closes the Separator and ends the stream, which lets the first conversion finish and make
    // way for the second.
    first.Post(Chunk(" Cone { } }"));
    first.Post(End());
    firstThread.join();
    // The 30 seconds are only an upper bound; the wait ends as soon as the second world reads its
    // message.
    EXPECT_EQ(secondStarted.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    secondThread.join();
    // The promises are about to go out of scope. Clearing the pointers after both joins means that
    // no handler can still be using them.
    g_reading[0] = g_reading[1] = nullptr;
}

} // namespace
} // namespace orbisk
