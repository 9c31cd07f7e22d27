/*
 * Checks two tables against the nodes that the builder really makes. The first test walks a
 * hand-written list: it makes a node of each type, compares its class and kind, then attaches it
 * to a chosen parent and reads the outcome from the report log. The second looks up the declared
 * names of every built-in type and expects the index that the node's own type gives them. The
 * report log is shared, so it is cleared before each attach and once more at the end.
 */
#include "core/BuiltinNodeTypes.h"
#include "core/MessageIds.h"
#include "core/NodeType.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

// Every class of the grouping, shape, appearance, geometry, property, light, bindable and sound
// types: its kind, and the text its parent check names under a parent of another kind.
TEST(NodeClassTableTest, KindsAndParentChecks)
{
    struct Row {
        const char* type;
        // The kind alone does not identify a type: Group, Switch and Anchor share kKindGrouping,
        // while CylinderSensor has a kind apart from the other sensors.
        int32_t kind;
        // The parent kind it needs (0: any) and the text a wrong parent reports.
        int32_t parentKind;
        // Null goes with parentKind 0 and marks a type that takes any parent; the loop then
        // expects an attach that succeeds without a report.
        const char* text;
    };
    // For rows whose report lists the allowed parents, Inline among them despite its own kind.
    // Other rows name the node or its family, such as "Light" for all three lights.
    const char* const group = "either an Anchor, Billboard, Collision, Group or Transform node";
    const Row rows[] = {
        { "Group", kKindGrouping, kKindGrouping, group },
        { "Transform", kKindGrouping, kKindGrouping, group },
        { "Collision", kKindGrouping, kKindGrouping, group },
        { "Billboard", kKindGrouping, kKindGrouping, "Billboard" },
        { "Switch", kKindGrouping, kKindGrouping, "Switch" },
        { "LOD", kKindGrouping, kKindGrouping, "LOD" },
        { "Shape", kKindShape, kKindGrouping, "Shape" },
        { "DirectionalLight", kKindLight, kKindGrouping, "Light" },
        { "PointLight", kKindLight, kKindGrouping, "Light" },
        { "SpotLight", kKindLight, kKindGrouping, "Light" },
        { "Background", kKindBackground, kKindGrouping, "BackGround" },
        { "Fog", kKindFog, kKindGrouping, "Fog" },
        { "NavigationInfo", kKindNavigationInfo, kKindGrouping, "NavigationInfo" },
        { "Viewpoint", kKindViewpoint, kKindGrouping, "Viewpoint" },
        { "Appearance", kKindAppearance, kKindShape, "Appearance" },
        { "Box", kKindBox, kKindShape, "Box" },
        { "Cone", kKindCone, kKindShape, "Cone" },
        { "Cylinder", kKindCylinder, kKindShape, "Cylinder" },
        { "Sphere", kKindSphere, kKindShape, "Sphere" },
        { "IndexedFaceSet", kKindIndexedFaceSet, kKindShape, "IndexedFaceSet" },
        { "IndexedLineSet", kKindIndexedLineSet, kKindShape, "IndexedLineSet" },
        { "PointSet", kKindPointSet, kKindShape, "PointSet" },
        { "ElevationGrid", kKindElevationGrid, kKindShape, "ElevationGrid" },
        { "Extrusion", kKindExtrusion, kKindShape, "Extrusion" },
        { "Text", kKindText, kKindShape, "Text" },
        { "Material", kKindMaterial, kKindAppearance, "Material" },
        { "ImageTexture", kKindTexture, kKindAppearance, "ImageTexture" },
        { "PixelTexture", kKindTexture, kKindAppearance, "PixelTexture" },
        { "TextureTransform", kKindTextureTransform, kKindAppearance, "TextureTransform" },
        { "Coordinate", kKindCoordinate, 0, nullptr },
        { "Color", kKindColor, 0, nullptr },
        { "Normal", kKindNormal, 0, nullptr },
        { "TextureCoordinate", kKindTextureCoordinate, 0, nullptr },
        { "FontStyle", kKindFontStyle, 0, nullptr },
        { "Sound", kKindSound, kKindGrouping, "Sound" },
        { "AudioClip", kKindAudioClip, kKindSound, "AudioClip" },
        { "Anchor", kKindGrouping, kKindGrouping, group },
        { "Inline", kKindInline, kKindGrouping, group },
        { "#PopupText", kKindPopupText, kKindGrouping, "PopupText" },
        { "#BillboardText", kKindBillboardText, kKindShape, "BillboardText" },
        { "#Grid", kKindGrid, kKindShape, "Grid" },
        { "#BrowserSettings", kKindBrowserSettings, 0, nullptr },
        { "TouchSensor", kKindSensor, kKindGrouping, "sensor" },
        { "PlaneSensor", kKindSensor, kKindGrouping, "sensor" },
        { "SphereSensor", kKindSensor, kKindGrouping, "sensor" },
        { "CylinderSensor", kKindCylinderSensor, kKindGrouping, "sensor" },
    };
    test::TestWorld world;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        RefPtr<Node> node = test::MakeNode(row.type);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(As<GenericNode>(node.Get()), nullptr) << "still the generic class";
        EXPECT_EQ(As<GenericGroupNode>(node.Get()), nullptr) << "still the generic class";
        EXPECT_EQ(node->GetKind(), row.kind);

        // A parent of another kind: a WorldInfo, or a Group where a Shape or Appearance is due.
        RefPtr<Node> wrong
            = test::MakeNode(row.parentKind == kKindGrouping ? "WorldInfo" : "Group");
        // Cleared right before the attach, so that nothing reported while making the two nodes
        // counts below.
        test::ReportLog::Clear();
        // Box needs a Shape and gets a Group, so it reports "Box"; Coordinate gets a Group as well
        // and accepts it.
        node->AttachTo(wrong.Get(), false);
        std::vector<test::KeptReport> reports = test::ReportLog::Kept();
        if (!row.text) {
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(node->GetParents().size(), 1u);
            continue;
        }
        // ASSERT rather than EXPECT, since reports[0] is read next and an empty vector has no such
        // element.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].id, kMsgIllegalParent);
        ASSERT_EQ(reports[0].arguments.size(), 1u);
        EXPECT_EQ(reports[0].arguments[0], row.text);
        // A refused attach must also leave the parent list empty, not just send a report.
        EXPECT_TRUE(node->GetParents().empty());
    }
    test::ReportLog::Clear();
}

// The indices the classes take from the declaration table while compiling, against the types
// the builder makes: every field, eventIn and eventOut of every built-in type.
TEST(NodeClassTableTest, DeclarationTableIndicesMatchTheRegistry)
{
    for (int32_t t = 0; t < kBuiltinTypeCount; ++t) {
        const BuiltinType type = static_cast<BuiltinType>(t);
        const char* name = BuiltinRecordOf(type).name;
        SCOPED_TRACE(name);
        RefPtr<Node> node = test::MakeNode(name);
        ASSERT_TRUE(node && node->GetNodeType());
        const NodeType& nodeType = *node->GetNodeType();
        EXPECT_TRUE(nodeType.IsBuiltinType(type));
        // A round trip: the name of field i must lead back to i, so a table whose order differs
        // from the type's fails at the first entry that moved.
        for (int32_t i = 0; i < nodeType.GetFieldCount(); ++i)
            EXPECT_EQ(FindBuiltinField(type, nodeType.GetFieldDecl(i)->Name()), i);
        // Fields, eventIns and eventOuts are each numbered from 0, so one index can stand for
        // three different declarations and every list needs its own lookup.
        for (int32_t i = 0; i < nodeType.GetEventInCount(); ++i)
            EXPECT_EQ(FindBuiltinEventIn(type, nodeType.GetEventInDecl(i)->Name()), i);
        for (int32_t i = 0; i < nodeType.GetEventOutCount(); ++i)
            EXPECT_EQ(FindBuiltinEventOut(type, nodeType.GetEventOutDecl(i)->Name()), i);
        // An unknown name gives -1, which cannot be mistaken for the first entry at 0.
        EXPECT_EQ(FindBuiltinField(type, "noSuchField"), -1);
    }
}

} // namespace
} // namespace orbisk
