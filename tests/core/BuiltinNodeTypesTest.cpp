/*
 * Compares the registered node types with a hand-written table of their interfaces, then checks
 * that the types can be put to work. Each type is turned back into text lines, one per
 * declaration, and matched by position against the table, so both the order of types and the order
 * of declarations count. Further tests check the field and handler counts, make a node of each
 * type and send an event through one of them. The last test builds a universe of its own, to see
 * which library names are recorded while it is made and how the PROTOs wrap the types.
 */
#include "core/BuiltinNodeTypes.h"

#include "core/FieldSlot.h"
#include "core/LibraryNameList.h"
#include "core/ProtoType.h"
#include "core/SFFloat.h"
#include "tests/core/FieldValueTestSupport.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace orbisk {
namespace {

// One registered type as the test expects it: its name, and its declarations in order, each in the
// form that InterfaceOf builds. Events have access, type and name; fields have their default value
// after these.
struct Reference {
    const char* type;
    std::vector<std::string> interface;
};

// The VRML 97 node reference, declaration by declaration, with the deviations of the registry:
// Background skyColor empty, ElevationGrid xSpacing and zSpacing 0, FontStyle justify "BEGIN",
// "FIRST". Defaults are written as the writer writes them, blanks collapsed.
const std::vector<Reference>& References()
{
    // Built on the first call and shared afterwards. The entries must stay in registry order,
    // because entry 0 is compared with registered type 1, entry 1 with type 2, and so on. The
    // lines inside an entry are ordered too: ProximitySensor has size before enabled,
    // VisibilitySensor has them the other way round, and sorting either would fail the comparison.
    // A new type needs its entry at the matching place, and the totals in the tests below raised.
    // The types whose names start with "#" come after the 53 VRML ones.
    static const std::vector<Reference> references = {
        { "Anchor",
            { "eventIn MFNode addChildren", "eventIn MFNode removeChildren",
                "exposedField MFNode children [ ]", "exposedField SFString description \"\"",
                "exposedField MFString parameter [ ]", "exposedField MFString url [ ]",
                "field SFVec3f bboxCenter 0 0 0", "field SFVec3f bboxSize -1 -1 -1" } },
        { "Appearance",
            { "exposedField SFNode material NULL", "exposedField SFNode texture NULL",
                "exposedField SFNode textureTransform NULL" } },
        { "AudioClip",
            { "exposedField SFString description \"\"", "exposedField SFBool loop FALSE",
                "exposedField SFFloat pitch 1", "exposedField SFTime startTime 0",
                "exposedField SFTime stopTime 0", "exposedField MFString url [ ]",
                "eventOut SFTime duration_changed", "eventOut SFBool isActive" } },
        { "Background",
            { "eventIn SFBool set_bind", "exposedField MFFloat groundAngle [ ]",
                "exposedField MFColor groundColor [ ]", "exposedField MFString backUrl [ ]",
                "exposedField MFString bottomUrl [ ]", "exposedField MFString frontUrl [ ]",
                "exposedField MFString leftUrl [ ]", "exposedField MFString rightUrl [ ]",
                "exposedField MFString topUrl [ ]", "exposedField MFFloat skyAngle [ ]",
                "exposedField MFColor skyColor [ ]", "eventOut SFBool isBound" } },
        { "Billboard",
            { "eventIn MFNode addChildren", "eventIn MFNode removeChildren",
                "exposedField SFVec3f axisOfRotation 0 1 0", "exposedField MFNode children [ ]",
                "field SFVec3f bboxCenter 0 0 0", "field SFVec3f bboxSize -1 -1 -1" } },
        { "Box", { "field SFVec3f size 2 2 2" } },
        { "Collision",
            { "eventIn MFNode addChildren", "eventIn MFNode removeChildren",
                "exposedField MFNode children [ ]", "exposedField SFBool collide TRUE",
                "field SFVec3f bboxCenter 0 0 0", "field SFVec3f bboxSize -1 -1 -1",
                "field SFNode proxy NULL", "eventOut SFTime collideTime" } },
        { "Color", { "exposedField MFColor color [ ]" } },
        { "ColorInterpolator",
            { "eventIn SFFloat set_fraction", "exposedField MFFloat key [ ]",
                "exposedField MFColor keyValue [ ]", "eventOut SFColor value_changed" } },
        { "Cone",
            { "field SFFloat bottomRadius 1", "field SFFloat height 2", "field SFBool side TRUE",
                "field SFBool bottom TRUE" } },
        { "Coordinate", { "exposedField MFVec3f point [ ]" } },
        { "CoordinateInterpolator",
            { "eventIn SFFloat set_fraction", "exposedField MFFloat key [ ]",
                "exposedField MFVec3f keyValue [ ]", "eventOut MFVec3f value_changed" } },
        { "Cylinder",
            { "field SFBool bottom TRUE", "field SFFloat height 2", "field SFFloat radius 1",
                "field SFBool side TRUE", "field SFBool top TRUE" } },
        { "CylinderSensor",
            { "exposedField SFBool autoOffset TRUE", "exposedField SFFloat diskAngle 0.262",
                "exposedField SFBool enabled TRUE", "exposedField SFFloat maxAngle -1",
                "exposedField SFFloat minAngle 0", "exposedField SFFloat offset 0",
                "eventOut SFBool isActive", "eventOut SFRotation rotation_changed",
                "eventOut SFVec3f trackPoint_changed" } },
        { "DirectionalLight",
            { "exposedField SFFloat ambientIntensity 0", "exposedField SFColor color 1 1 1",
                "exposedField SFVec3f direction 0 0 -1", "exposedField SFFloat intensity 1",
                "exposedField SFBool on TRUE" } },
        { "ElevationGrid",
            { "eventIn MFFloat set_height", "exposedField SFNode color NULL",
                "exposedField SFNode normal NULL", "exposedField SFNode texCoord NULL",
                "field MFFloat height [ ]", "field SFBool ccw TRUE",
                "field SFBool colorPerVertex TRUE", "field SFFloat creaseAngle 0",
                "field SFBool normalPerVertex TRUE", "field SFBool solid TRUE",
                "field SFInt32 xDimension 0", "field SFFloat xSpacing 0",
                "field SFInt32 zDimension 0", "field SFFloat zSpacing 0" } },
        { "Extrusion",
            { "eventIn MFVec2f set_crossSection", "eventIn MFRotation set_orientation",
                "eventIn MFVec2f set_scale", "eventIn MFVec3f set_spine",
                "field SFBool beginCap TRUE", "field SFBool ccw TRUE", "field SFBool convex TRUE",
                "field SFFloat creaseAngle 0",
                "field MFVec2f crossSection [ 1 1, 1 -1, -1 -1, -1 1, 1 1 ]",
                "field SFBool endCap TRUE", "field MFRotation orientation [ 0 0 1 0 ]",
                "field MFVec2f scale [ 1 1 ]", "field SFBool solid TRUE",
                "field MFVec3f spine [ 0 0 0, 0 1 0 ]" } },
        { "Fog",
            { "eventIn SFBool set_bind", "exposedField SFColor color 1 1 1",
                "exposedField SFString fogType \"LINEAR\"",
                "exposedField SFFloat visibilityRange 0", "eventOut SFBool isBound" } },
        { "FontStyle",
            { "field MFString family [ \"SERIF\" ]", "field SFBool horizontal TRUE",
                "field MFString justify [ \"BEGIN\", \"FIRST\" ]", "field SFString language \"\"",
                "field SFBool leftToRight TRUE", "field SFFloat size 1", "field SFFloat spacing 1",
                "field SFString style \"PLAIN\"", "field SFBool topToBottom TRUE" } },
        { "Group",
            { "eventIn MFNode addChildren", "eventIn MFNode removeChildren",
                "exposedField MFNode children [ ]", "field SFVec3f bboxCenter 0 0 0",
                "field SFVec3f bboxSize -1 -1 -1" } },
        { "ImageTexture",
            { "exposedField MFString url [ ]", "field SFBool repeatS TRUE",
                "field SFBool repeatT TRUE" } },
        { "IndexedFaceSet",
            { "eventIn MFInt32 set_colorIndex", "eventIn MFInt32 set_coordIndex",
                "eventIn MFInt32 set_normalIndex", "eventIn MFInt32 set_texCoordIndex",
                "exposedField SFNode color NULL", "exposedField SFNode coord NULL",
                "exposedField SFNode normal NULL", "exposedField SFNode texCoord NULL",
                "field SFBool ccw TRUE", "field MFInt32 colorIndex [ ]",
                "field SFBool colorPerVertex TRUE", "field SFBool convex TRUE",
                "field MFInt32 coordIndex [ ]", "field SFFloat creaseAngle 0",
                "field MFInt32 normalIndex [ ]", "field SFBool normalPerVertex TRUE",
                "field SFBool solid TRUE", "field MFInt32 texCoordIndex [ ]" } },
        { "IndexedLineSet",
            { "eventIn MFInt32 set_colorIndex", "eventIn MFInt32 set_coordIndex",
                "exposedField SFNode color NULL", "exposedField SFNode coord NULL",
                "field MFInt32 colorIndex [ ]", "field SFBool colorPerVertex TRUE",
                "field MFInt32 coordIndex [ ]" } },
        { "Inline",
            { "exposedField MFString url [ ]", "field SFVec3f bboxCenter 0 0 0",
                "field SFVec3f bboxSize -1 -1 -1" } },
        { "LOD",
            { "exposedField MFNode level [ ]", "field SFVec3f center 0 0 0",
                "field MFFloat range [ ]" } },
        { "Material",
            { "exposedField SFFloat ambientIntensity 0.2",
                "exposedField SFColor diffuseColor 0.8 0.8 0.8",
                "exposedField SFColor emissiveColor 0 0 0", "exposedField SFFloat shininess 0.2",
                "exposedField SFColor specularColor 0 0 0",
                "exposedField SFFloat transparency 0" } },
        { "MovieTexture",
            { "exposedField SFBool loop FALSE", "exposedField SFFloat speed 1",
                "exposedField SFTime startTime 0", "exposedField SFTime stopTime 0",
                "exposedField MFString url [ ]", "field SFBool repeatS TRUE",
                "field SFBool repeatT TRUE", "eventOut SFTime duration_changed",
                "eventOut SFBool isActive" } },
        { "NavigationInfo",
            { "eventIn SFBool set_bind", "exposedField MFFloat avatarSize [ 0.25 1.6 0.75 ]",
                "exposedField SFBool headlight TRUE", "exposedField SFFloat speed 1",
                "exposedField MFString type [ \"WALK\", \"ANY\" ]",
                "exposedField SFFloat visibilityLimit 0", "eventOut SFBool isBound" } },
        { "Normal", { "exposedField MFVec3f vector [ ]" } },
        { "NormalInterpolator",
            { "eventIn SFFloat set_fraction", "exposedField MFFloat key [ ]",
                "exposedField MFVec3f keyValue [ ]", "eventOut MFVec3f value_changed" } },
        { "OrientationInterpolator",
            { "eventIn SFFloat set_fraction", "exposedField MFFloat key [ ]",
                "exposedField MFRotation keyValue [ ]", "eventOut SFRotation value_changed" } },
        { "PixelTexture",
            { "exposedField SFImage image 0 0 0", "field SFBool repeatS TRUE",
                "field SFBool repeatT TRUE" } },
        { "PlaneSensor",
            { "exposedField SFBool autoOffset TRUE", "exposedField SFBool enabled TRUE",
                "exposedField SFVec2f maxPosition -1 -1", "exposedField SFVec2f minPosition 0 0",
                "exposedField SFVec3f offset 0 0 0", "eventOut SFBool isActive",
                "eventOut SFVec3f trackPoint_changed", "eventOut SFVec3f translation_changed" } },
        { "PointLight",
            { "exposedField SFFloat ambientIntensity 0", "exposedField SFVec3f attenuation 1 0 0",
                "exposedField SFColor color 1 1 1", "exposedField SFFloat intensity 1",
                "exposedField SFVec3f location 0 0 0", "exposedField SFBool on TRUE",
                "exposedField SFFloat radius 100" } },
        { "PointSet", { "exposedField SFNode color NULL", "exposedField SFNode coord NULL" } },
        { "PositionInterpolator",
            { "eventIn SFFloat set_fraction", "exposedField MFFloat key [ ]",
                "exposedField MFVec3f keyValue [ ]", "eventOut SFVec3f value_changed" } },
        { "ProximitySensor",
            { "exposedField SFVec3f center 0 0 0", "exposedField SFVec3f size 0 0 0",
                "exposedField SFBool enabled TRUE", "eventOut SFBool isActive",
                "eventOut SFVec3f position_changed", "eventOut SFRotation orientation_changed",
                "eventOut SFTime enterTime", "eventOut SFTime exitTime" } },
        { "ScalarInterpolator",
            { "eventIn SFFloat set_fraction", "exposedField MFFloat key [ ]",
                "exposedField MFFloat keyValue [ ]", "eventOut SFFloat value_changed" } },
        { "Shape", { "exposedField SFNode appearance NULL", "exposedField SFNode geometry NULL" } },
        { "Sound",
            { "exposedField SFVec3f direction 0 0 1", "exposedField SFFloat intensity 1",
                "exposedField SFVec3f location 0 0 0", "exposedField SFFloat maxBack 10",
                "exposedField SFFloat maxFront 10", "exposedField SFFloat minBack 1",
                "exposedField SFFloat minFront 1", "exposedField SFFloat priority 0",
                "exposedField SFNode source NULL", "field SFBool spatialize TRUE" } },
        { "Sphere", { "field SFFloat radius 1" } },
        { "SphereSensor",
            { "exposedField SFBool autoOffset TRUE", "exposedField SFBool enabled TRUE",
                "exposedField SFRotation offset 0 1 0 0", "eventOut SFBool isActive",
                "eventOut SFRotation rotation_changed", "eventOut SFVec3f trackPoint_changed" } },
        { "SpotLight",
            { "exposedField SFFloat ambientIntensity 0", "exposedField SFVec3f attenuation 1 0 0",
                "exposedField SFFloat beamWidth 1.5708", "exposedField SFColor color 1 1 1",
                "exposedField SFFloat cutOffAngle 0.785398",
                "exposedField SFVec3f direction 0 0 -1", "exposedField SFFloat intensity 1",
                "exposedField SFVec3f location 0 0 0", "exposedField SFBool on TRUE",
                "exposedField SFFloat radius 100" } },
        { "Switch", { "exposedField MFNode choice [ ]", "exposedField SFInt32 whichChoice -1" } },
        { "Text",
            { "exposedField MFString string [ ]", "exposedField SFNode fontStyle NULL",
                "exposedField MFFloat length [ ]", "exposedField SFFloat maxExtent 0" } },
        { "TextureCoordinate", { "exposedField MFVec2f point [ ]" } },
        { "TextureTransform",
            { "exposedField SFVec2f center 0 0", "exposedField SFFloat rotation 0",
                "exposedField SFVec2f scale 1 1", "exposedField SFVec2f translation 0 0" } },
        { "TimeSensor",
            { "exposedField SFTime cycleInterval 1", "exposedField SFBool enabled TRUE",
                "exposedField SFBool loop FALSE", "exposedField SFTime startTime 0",
                "exposedField SFTime stopTime 0", "eventOut SFTime cycleTime",
                "eventOut SFFloat fraction_changed", "eventOut SFBool isActive",
                "eventOut SFTime time" } },
        { "TouchSensor",
            { "exposedField SFBool enabled TRUE", "eventOut SFVec3f hitNormal_changed",
                "eventOut SFVec3f hitPoint_changed", "eventOut SFVec2f hitTexCoord_changed",
                "eventOut SFBool isActive", "eventOut SFBool isOver",
                "eventOut SFTime touchTime" } },
        { "Transform",
            { "eventIn MFNode addChildren", "eventIn MFNode removeChildren",
                "exposedField SFVec3f center 0 0 0", "exposedField MFNode children [ ]",
                "exposedField SFRotation rotation 0 0 1 0", "exposedField SFVec3f scale 1 1 1",
                "exposedField SFRotation scaleOrientation 0 0 1 0",
                "exposedField SFVec3f translation 0 0 0", "field SFVec3f bboxCenter 0 0 0",
                "field SFVec3f bboxSize -1 -1 -1" } },
        { "Viewpoint",
            { "eventIn SFBool set_bind", "exposedField SFFloat fieldOfView 0.785398",
                "exposedField SFBool jump TRUE", "exposedField SFRotation orientation 0 0 1 0",
                "exposedField SFVec3f position 0 0 10", "field SFString description \"\"",
                "eventOut SFTime bindTime", "eventOut SFBool isBound" } },
        { "VisibilitySensor",
            { "exposedField SFVec3f center 0 0 0", "exposedField SFBool enabled TRUE",
                "exposedField SFVec3f size 0 0 0", "eventOut SFTime enterTime",
                "eventOut SFTime exitTime", "eventOut SFBool isActive" } },
        { "WorldInfo", { "field MFString info [ ]", "field SFString title \"\"" } },
        { "#StreamingAudioClip",
            { "eventIn MFInt32 set_data", "exposedField SFString description \"\"",
                "exposedField SFFloat pitch 1", "exposedField SFTime startTime 0",
                "exposedField SFTime stopTime 0", "eventOut SFBool isActive",
                "eventOut SFBool isReady" } },
        { "#BrowserSettings",
            { "exposedField SFString quality \"DEFAULT\"",
                "exposedField SFString qualityWhenMoving \"DEFAULT\"",
                "exposedField SFString showNavigationBar \"DEFAULT\"",
                "exposedField SFString fullColor \"DEFAULT\"",
                "exposedField SFString dithering \"DEFAULT\"",
                "exposedField SFString popupMenu \"DEFAULT\"",
                "exposedField SFString rotateObjectsAutomatically \"DEFAULT\"",
                "exposedField SFString highQualityText \"DEFAULT\"",
                "exposedField SFString preventCollisions \"DEFAULT\"" } },
        { "#Grid",
            { "exposedField SFInt32 xDimension 0", "exposedField SFInt32 zDimension 0",
                "exposedField SFFloat spacing 1", "exposedField MFInt32 divisions [ ]",
                "exposedField MFColor color [ ]", "exposedField MFFloat visibilityLimit [ ]",
                "exposedField SFString type \"\"" } },
        { "#StreamSensor",
            { "exposedField SFTime startTime 0", "exposedField SFTime stopTime 0",
                "field MFString url [ ]", "field SFNode streamMap NULL",
                "eventOut SFBool isActive" } },
        { "#PopupText",
            { "exposedField SFVec3f position 0 0 0", "exposedField MFString string [ ]",
                "exposedField SFColor textColor 1 1 1",
                "exposedField SFColor backgroundColor 0 0 0",
                "exposedField SFColor borderColor 1 1 1", "exposedField SFInt32 borderWidth 1",
                "exposedField MFString family [ \"SERIF\" ]", "exposedField SFInt32 pointSize 12",
                "exposedField SFString style \"PLAIN\"", "exposedField SFString justify \"LEFT\"",
                "exposedField SFString anchor \"CENTER\"", "exposedField SFBool transparent FALSE",
                "exposedField SFString language \"\"",
                "exposedField SFString positionType \"LOCAL\"" } },
        { "#BillboardText",
            { "exposedField MFString string [ ]", "exposedField SFNode fontStyle NULL",
                "exposedField MFFloat length [ ]", "exposedField SFFloat maxExtent 0" } },
    };
    return references;
}

// Turns each run of blanks and line breaks into a single space and drops them at both ends, so
// that the writer's line layout does not matter to the comparison. Splitting is by white space
// alone, with no regard for quotes: a default string holding two blanks in a row would come out
// with one. Commas stay attached to the word before them, as in "[ 1 1, 1 -1 ]". Blank input gives
// an empty string.
std::string Collapse(std::string_view text)
{
    // The braces matter: with parentheses this line would declare a function named words instead
    // of a stream.
    std::istringstream words { std::string(text) };
    std::string word;
    std::string out;
    while (words >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// The declarations of a type as the records list them: generated exposedField events left out.
std::vector<std::string> InterfaceOf(const NodeType& type)
{
    // The lines keep declaration order, which is what lets the caller compare the whole vector at
    // once.
    std::vector<std::string> lines;
    for (int32_t i = 0; i < type.GetDeclarationOrderCount(); ++i) {
        const FieldDecl* decl = type.GetDeclarationInOrder(i);
        // Null for a declaration that is a plain field or an exposedField; the code below uses
        // this to tell the two kinds apart.
        const EventDecl* event = AsEventDecl(decl);
        // Material's shininess, for example, brings set_shininess and shininess_changed with it.
        // Both are paired with the field and skipped here, since the exposedField line already
        // stands for them. ElevationGrid's set_height is kept: its height is a plain field, so the
        // event was declared on its own and has no pair.
        if (event && event->GetPairedField())
            continue;
        // Two choices are folded together here. An event that is not an eventIn is written as an
        // eventOut, and a field that is not exposed as a plain field.
        std::string line = event ? (event->GetDirection() == kEventIn ? "eventIn " : "eventOut ")
                                 : (decl->IsExposed() ? "exposedField " : "field ");
        line += FieldTypeName(decl->GetFieldType());
        line += ' ';
        line += decl->Name();
        if (!event) {
            // The value is made afresh from the declaration, so its text is the declared default
            // and not the state of some node. Events have no default, and their line ends with the
            // name.
            std::unique_ptr<FieldValue> value = CreateFieldValue(decl);
            // The table has to spell numbers just as the writer prints them: 1 rather than 1.0,
            // and 0.785398 with no further digits. An empty list is "[ ]" and an empty node field
            // is "NULL".
            line += ' ' + Collapse(test::TextOf(*value));
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(BuiltinNodeTypesTest, InterfacesMatchTheNodeReference)
{
    ProtoType& universe = test::Universe();
    // Both totals are asserted before the loop, because it indexes the table and the registry with
    // the same fixed bound. With a shorter table, references[i] would run past the end of the
    // vector.
    ASSERT_EQ(universe.GetRegisteredTypeCount(), 59);
    const std::vector<Reference>& references = References();
    ASSERT_EQ(references.size(), 59u);
    for (int32_t i = 0; i < 59; ++i) {
        const Reference& reference = references[i];
        SCOPED_TRACE(reference.type);
        // Registered types are numbered from 1 while the table starts at 0, hence the added one: i
        // = 0 compares "Anchor" with type 1, i = 58 compares "#BillboardText" with type 59.
        NodeType* type = universe.GetRegisteredType(i + 1);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->Name(), reference.type);
        // A mismatch does not stop the loop, so one run shows the differences of all types; the
        // trace above names the type each one belongs to.
        EXPECT_EQ(InterfaceOf(*type), reference.interface);
    }
}

TEST(BuiltinNodeTypesTest, RegistryCountsAndTablesFollowTheRecords)
{
    // The expected totals for one type. Offsets is checked against the accessors and against the
    // declared fields, handlers against the eventIn handlers and against the declared eventIns, so
    // neither pair can drift apart unnoticed.
    struct Count {
        const char* type;
        int32_t offsets;
        int32_t handlers;
    };
    // A sample of the registry table, including both ends and the extremes.
    for (const Count& c : { Count { "Anchor", 6, 6 }, { "Background", 10, 11 }, { "Box", 1, 0 },
             { "Collision", 5, 4 }, { "ElevationGrid", 13, 4 }, { "IndexedFaceSet", 14, 8 },
             { "Sound", 10, 9 }, { "TouchSensor", 1, 1 }, { "Transform", 8, 8 },
             { "WorldInfo", 2, 0 }, { "#StreamSensor", 4, 2 }, { "#PopupText", 14, 14 } }) {
        SCOPED_TRACE(c.type);
        // Anchor shows how the numbers arise. It has four exposedFields and two plain fields,
        // which makes 6 offsets. Its two declared eventIns and the four set_ events of the
        // exposedFields make 6 handlers. Box has a single plain field and therefore 1 and 0.
        // Adding an exposedField to a type raises both numbers, adding a plain field only the
        // first.
        NodeType* type = test::Universe().FindNodeType(c.type);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->GetFieldAccessorCount(), c.offsets);
        EXPECT_EQ(type->GetEventInHandlerCount(), c.handlers);
        EXPECT_EQ(type->GetFieldCount(), c.offsets);
        EXPECT_EQ(type->GetEventInCount(), c.handlers);
    }
    EXPECT_STREQ(test::Universe().GetRegisteredType(1)->Name(), "Anchor");
    EXPECT_STREQ(test::Universe().GetRegisteredType(59)->Name(), "#BillboardText");
    // One past the last number is answered with null, not with a neighbouring type.
    EXPECT_EQ(test::Universe().GetRegisteredType(60), nullptr);
}

TEST(BuiltinNodeTypesTest, EveryTypeMakesANodeThatHoldsAndRoutesItsFields)
{
    // Declared ahead of the nodes, so it is destroyed after them.
    test::TestWorld world;
    for (int32_t i = 1; i <= 59; ++i) {
        NodeType* type = test::Universe().GetRegisteredType(i);
        SCOPED_TRACE(type->Name());
        // The node is made by name, and the check on its type below shows that the name leads back
        // to the same type object that the number gave.
        RefPtr<Node> node = test::MakeNode(type->Name());
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetNodeType(), type);
        // Slots belong to eventOuts, not to fields. Box, with one plain field and no eventOut, has
        // none, whereas Material has a slot for shininess_changed even though its table entry
        // lists no eventOut.
        EXPECT_EQ(node->GetFieldSlotCount(), type->GetEventOutCount());
        // A new node must have a value object for each field from the start. That includes fields
        // whose default is NULL or an empty list: these are values with nothing in them, not
        // missing values.
        for (int32_t f = 0; f < type->GetFieldCount(); ++f)
            EXPECT_NE(node->GetField(f), nullptr) << type->GetFieldDecl(f)->Name();
    }
    RefPtr<Node> spot = test::MakeNode("SpotLight");
    EXPECT_EQ(test::TextOf(*spot->GetFieldByName("cutOffAngle")), "0.785398");

    // An exposedField event is stored and sent on.
    RefPtr<Node> material = test::MakeNode("Material");
    // SendEvent addresses the eventIn by its index in the type, so the name is looked up first.
    // The set_ event is found here although InterfaceOf leaves it out of its lines.
    int32_t setShininess = material->GetNodeType()->FindEventIn("set_shininess")->GetIndex();
    // The cascade is begun first, so that the event below is sent within one.
    world.BeginCascade();
    material->SendEvent(setShininess, std::make_unique<SFFloat>(0.5f), true);
    // The default is 0.2, so reading 0.5 here proves that the event reached the field.
    EXPECT_EQ(test::TextOf(*material->GetFieldByName("shininess")), "0.5");
    // The same value has to show in the eventOut's slot. No route is attached in this test, so the
    // slot itself is the evidence that the change was passed on.
    EXPECT_EQ(test::TextOf(*material->FindEventOutSlot("shininess_changed")->GetValue()), "0.5");
}

TEST(BuiltinNodeTypesTest, ExtensionTypesAreReachedThroughTheirProtosAndUrns)
{
    // The list is handed to the builder by address and filled while the universe is made, so it
    // has to exist before the builder and outlive its use. This test needs a universe of its own,
    // because the entries are gathered during that construction.
    LibraryNameList names;
    SceneBuilder builder(nullptr, nullptr, nullptr, &names);
    // Held for the whole test: the types and declarations fetched below are plain pointers
    // obtained through this universe.
    RefPtr<ProtoType> universe = builder.CreateUniverse();
    // The six extension types, then the standard form of the 53 VRML 2.0 types.
    ASSERT_EQ(names.GetEntries().size(), 6u + 53u);
    // The position decides which form of URN is expected: entries 0 to 5 are the extension types,
    // those from 6 on the standard ones. An entry inserted out of order would be checked against
    // the wrong prefix.
    for (size_t i = 0; i < names.GetEntries().size(); ++i) {
        const LibraryNameList::Entry& entry = names.GetEntries()[i];
        SCOPED_TRACE(entry.typeName.CStr());
        // The lengths 9 and 22 are those of the two prefixes, "urn:inet:" and
        // "urn:web3d:vrml97:node:". Only the start is compared here; the check below covers the
        // end.
        EXPECT_EQ(entry.url.View().substr(0, i < 6 ? 9 : 22),
            i < 6 ? "urn:inet:" : "urn:web3d:vrml97:node:");
        // The URN must end with the type name. For a name of three letters this takes the last
        // three characters of the URL.
        EXPECT_EQ(entry.url.View().substr(entry.url.Length() - entry.typeName.Length()),
            entry.typeName.View());
        // The entry's type name has no "#" of its own. "Grid" leads to the PROTO "#GridProto",
        // which is a different type from the inner "#Grid" that it wraps.
        std::string protoName = "#" + std::string(entry.typeName.View()) + "Proto";
        EXPECT_EQ(universe->FindNodeType(protoName)->Kind(), NamedKind::ProtoType);
    }

    // The lookup returns a general node type and the cast itself checks nothing. It relies on the
    // kind, which the loop above has compared for the names in the list.
    auto* grid = static_cast<ProtoType*>(universe->FindNodeType("#GridProto"));
    NodeType* hidden = universe->FindNodeType("#Grid");
    // The PROTO's "set_xDimension" is the one made with the exposedField, and it is the one
    // linked to the inner node's.
    EventDecl* set = grid->FindEventIn("set_xDimension");
    ASSERT_NE(set, nullptr);
    // Compared by address: the event must be paired with the PROTO's own xDimension, not with a
    // field of the same name in the inner type.
    EXPECT_EQ(set->GetPairedField(), grid->FindField("xDimension"));
    // A single link is expected. A second one would mean that the event had been connected twice;
    // none would leave the PROTO's event without a way to the inner node. The count is asserted
    // because the next line reads the first link.
    ASSERT_EQ(set->GetIsLinks().size(), 1u);
    EXPECT_EQ(set->GetIsLinks()[0].inner, hidden->FindEventIn("set_xDimension"));
    // The body of the PROTO is one node of the hidden type and nothing beside it.
    EXPECT_EQ(grid->GetTopLevelFrames().size(), 1u);
    EXPECT_EQ(grid->GetTopLevelFrames()[0]->GetNodeType(), hidden);
    // A hidden name cannot be written in a world: "#" starts a comment.
    EXPECT_EQ(universe->FindNodeType("Grid"), nullptr);

    // A standard type's PROTO wraps the type itself.
    auto* box = static_cast<ProtoType*>(universe->FindNodeType("#BoxProto"));
    ASSERT_EQ(box->GetTopLevelFrames().size(), 1u);
    // Box is registered under its plain name as well, unlike Grid, so the PROTO's inner type can
    // be compared with the one that a direct lookup finds.
    EXPECT_EQ(box->GetTopLevelFrames()[0]->GetNodeType(), universe->FindNodeType("Box"));
    // The PROTO repeats the fields of the type it wraps, here just size. Its count therefore
    // follows the type's, and a field added to Box but not carried over to the PROTO would show up
    // here.
    EXPECT_EQ(box->GetFieldCount(), universe->FindNodeType("Box")->GetFieldCount());
}

} // namespace
} // namespace orbisk
