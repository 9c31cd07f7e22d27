/*
 * Checks the world dump by loading files through the engine, writing each scene as text and
 * reading that text in again. Load does this work for the tests: it visits a world and keeps two
 * views of it, a description of the scene and the dump itself. The round trip test compares these
 * views over three generations of a file. The others search a dump for pieces of text, so that a
 * node type, declaration, name or route that is left out shows up by name. Files written on the
 * way go to the fixture's directory.
 */
#include "core/ErrorReporter.h"
#include "core/MFNode.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "loading/CompileComponent.h"
#include "loading/CompiledSceneWriter.h"
#include "runtime/MwSystem.h"
#include "tests/engine/SceneDescription.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace orbisk {
namespace {

// What orbisk-dump writes: a world file that reads back to the scene it was written from.
class WorldDumpTest : public ::testing::Test {
protected:
    // Plain strings taken while the scene is being visited, so nothing here points into a scene
    // after its visit ends.
    struct Loaded {
        std::string description;
        std::string text;
    };

    // The scene of a file, described, and its dump.
    Loaded Load(const std::string& path)
    {
        // Stays empty if the callback never runs. The check below is an EXPECT because
        // GoogleTest's ASSERT macros cannot be used in a function that returns a value, so callers
        // go on with empty strings after a failure.
        Loaded loaded;
        EXPECT_TRUE(test::VisitWorld(path, [&loaded](ProtoInstance& scene) {
            loaded = { test::SceneDescription::Of(scene), test::WorldText(scene) };
        })) << path;
        return loaded;
    }

    std::string DumpText(std::string_view text)
    {
        // The header is added here, so callers pass only the body of the world. The file name is
        // the same for each call.
        return Load(m_directory.Write("world.wrl", "#VRML V2.0 utf8\n" + std::string(text))).text;
    }

    // GoogleTest builds a new fixture object for each test, so this member is not carried from one
    // test to the next.
    test::TemporaryDirectory m_directory;
};

// The scene read from the dump holds what the original held: nodes with every field value,
// DEF names, PROTO instances with their bodies, routes. The dump of the dump is the dump.
TEST_F(WorldDumpTest, ADumpReadsBackToTheSameScene)
{
    // A binary world too: its scene has no DEF names and no PROTOs.
    std::string binary;
    // An ASSERT, since the loop below loads the path that this callback stores in binary.
    ASSERT_TRUE(
        test::VisitWorld(test::DataPath("good/standard-nodes.wrl"), [&](ProtoInstance& scene) {
            // The top-level nodes of the world are the children of the scene's first body node;
            // the writer gets them as an array, without the node that holds them.
            auto* roots = static_cast<MFNode*>(scene.GetBodyNode(0)->GetFieldByName("children"));
            // Nodes are numbered by the universe their types come from: the compile component's.
            auto* compiler = MwSystem::Instance()->Get<CompileComponent>();
            // The bytes are written while the scene is still being visited; only the path of the
            // file leaves the callback.
            binary = m_directory.Write("binary.wrb",
                CompiledSceneWriter(*compiler->GetUniverse()).WriteWorld(roots->ToArray()));
        }));
    for (const std::string& path : { test::DataPath("good/sample.wrl"),
             test::DataPath("good/standard-nodes.wrl"), test::DataPath("good/extension-nodes.wrl"),
             test::DataPath("good/protos.wrl"), test::DataPath("good/doors.wrl"),
             test::DataPath("good/draft-header.wrl"), test::DataPath("good/vrml1-house.wrl"),
             test::DataPath("good/vrml1-park.wrl"), binary }) {
        SCOPED_TRACE(path);
        const Loaded original = Load(path);
        const Loaded dumped = Load(m_directory.Write("dump.wrl", original.text));
        const Loaded again = Load(m_directory.Write("dump2.wrl", dumped.text));
        // Holds for the VRML 1.0, draft-header and binary inputs too: whatever the source format,
        // the dump is VRML 2.0 text.
        EXPECT_TRUE(original.text.starts_with("#VRML V2.0 utf8\n"));
        // A converted VRML 1.0 world routes between nodes that have no names; the dump names
        // them after their type.
        std::string description = dumped.description;
        // For example " DEF Transform_12" becomes " DEF -". Only the dump's side is rewritten, so
        // a name of this form in a vrml1- source file would make the descriptions differ.
        if (path.find("vrml1-") != std::string::npos)
            description = std::regex_replace(
                description, std::regex(" DEF [A-Za-z]+_[0-9]+\n"), " DEF -\n");
        EXPECT_EQ(description, original.description) << original.text;
        // The texts need no such rewriting: generated names are already in the first dump, and the
        // next reading takes them as ordinary DEF names.
        EXPECT_EQ(dumped.text, original.text);
        EXPECT_EQ(again.text, dumped.text);
    }
}

// Guards the reach of the round trip test: a node type dropped from both VRML 1.0 files would
// otherwise go unnoticed there.
TEST_F(WorldDumpTest, TheVrml1WorldsUseEveryVrml1NodeType)
{
    // The source files are searched, not their dumps, which hold the converted nodes. A type need
    // appear in only one of the two.
    const std::string files = test::ReadBytes(test::DataPath("good/vrml1-house.wrl"))
        + test::ReadBytes(test::DataPath("good/vrml1-park.wrl"));
    for (const char* type :
        { "AsciiText", "CollisionDetection", "Cone", "Coordinate3", "Cube", "Cylinder",
            "DirectionalLight", "FontStyle", "Group", "IndexedFaceSet", "IndexedLineSet", "Info",
            "LOD", "Material", "MaterialBinding", "MatrixTransform", "Normal", "NormalBinding",
            "OrthographicCamera", "PerspectiveCamera", "PointLight", "PointSet", "Rotation",
            "Scale", "Separator", "ShapeHints", "Sphere", "SpotLight", "Switch", "Texture2",
            "Texture2Transform", "TextureCoordinate2", "Transform", "TransformSeparator",
            "Translation", "WWWAnchor", "WWWInline", "Animator", "AxisAlignment", "CollideStyle",
            "DirectedSound", "MotionBlur", "PointSound", "SpinGroup" }) {
        // The type must be a whole word before a brace: "MatrixTransform {" does not count as
        // Transform, nor "Texture2Transform {" as Texture2. The brace may stand on a later line.
        const std::regex node("(^|[^A-Za-z0-9_])" + std::string(type) + "\\s*\\{");
        EXPECT_TRUE(std::regex_search(files, node)) << type;
    }
}

TEST_F(WorldDumpTest, DeclarationsInstancesAndRoutesAreWritten)
{
    // The first library of Blinker is missing on purpose.
    const std::string text = Load(test::DataPath("good/protos.wrl")).text;
    // The pieces are looked for separately, so their order is not checked. Leading spaces require
    // at least that much indentation, as for Joint, which is declared inside another PROTO.
    for (const char* piece : { "EXTERNPROTO Blinker [", "EXTERNPROTO Column [", "PROTO Arm [",
             "  PROTO Joint [", "PROTO Local [", "DEF Left Arm {", "DEF Right Arm {",
             "DEF Light Blinker {", "ROUTE Tick.fraction_changed TO Left.set_angle",
             "ROUTE Left.position_out TO Watcher.set_translation",
             "ROUTE Tick.cycleTime TO Light.set_period",
             "  ROUTE Angle.value_changed TO Logic.angle", "    translation IS position",
             "    eventOut SFVec3f where IS position_out" }) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    }
    // The candidates of an EXTERNPROTO keep their order and fragments.
    EXPECT_NE(text.find("missing-library.wrl#Blinker\" \"file://"), std::string::npos) << text;
}

// The dump is written once the world's scripts have run their initialize.
TEST_F(WorldDumpTest, ScriptsAreInitializedBeforeTheDump)
{
    const std::string text = DumpText(R"(DEF S Script {
  field SFInt32 n 0
  field SFString said ""
  url "javascript: function initialize() { n = 5; said = 'hello'; }"
})");
    // The file gives 0 and an empty string, so 5 and hello can only come from initialize().
    EXPECT_NE(text.find("field SFInt32 n 5"), std::string::npos) << text;
    EXPECT_NE(text.find("field SFString said \"hello\""), std::string::npos) << text;
}

TEST_F(WorldDumpTest, EveryNodeTypeAndRouteIsWritten)
{
    const std::string standard = Load(test::DataPath("good/standard-nodes.wrl")).text;
    // The round trip accepts whatever the data file holds; this list fixes which types it must
    // hold.
    for (const char* type : { "Anchor", "Appearance", "AudioClip", "Background", "Billboard", "Box",
             "Collision", "Color", "ColorInterpolator", "Cone", "Coordinate",
             "CoordinateInterpolator", "Cylinder", "CylinderSensor", "DirectionalLight",
             "ElevationGrid", "Extrusion", "Fog", "FontStyle", "Group", "ImageTexture",
             "IndexedFaceSet", "IndexedLineSet", "Inline", "LOD", "Material", "MovieTexture",
             "NavigationInfo", "Normal", "NormalInterpolator", "OrientationInterpolator",
             "PixelTexture", "PlaneSensor", "PointLight", "PointSet", "PositionInterpolator",
             "ProximitySensor", "ScalarInterpolator", "Shape", "Sound", "Sphere", "SphereSensor",
             "SpotLight", "Switch", "Text", "TextureCoordinate", "TextureTransform", "TimeSensor",
             "TouchSensor", "Transform", "Viewpoint", "VisibilitySensor", "WorldInfo" }) {
        // The space and brace keep "ColorInterpolator {" from passing for Color.
        EXPECT_NE(standard.find(std::string(type) + " {"), std::string::npos) << type;
    }
    EXPECT_NE(standard.find("ROUTE Bender.value_changed TO Points.set_point"), std::string::npos);
    // A shared node must stay shared: its second use is written as USE, not as a copy.
    EXPECT_NE(standard.find("appearance USE Look"), std::string::npos);

    const std::string extensions = Load(test::DataPath("good/extension-nodes.wrl")).text;
    // Extension nodes are not part of VRML 2.0, so the dump must declare each one as well as write
    // its instance.
    for (const char* type : { "BrowserSettings", "Grid", "StreamingAudioClip", "StreamSensor",
             "PopupText", "BillboardText" }) {
        EXPECT_NE(extensions.find(std::string("EXTERNPROTO ") + type + " ["), std::string::npos)
            << type;
        EXPECT_NE(extensions.find(std::string(type) + " {"), std::string::npos) << type;
    }
    EXPECT_NE(extensions.find("field MFTime times"), std::string::npos);
    EXPECT_NE(extensions.find("eventOut SFVec3f moved"), std::string::npos);
    EXPECT_NE(extensions.find("ROUTE Stream.startTime_changed TO Logic.tick"), std::string::npos);
}

TEST_F(WorldDumpTest, NamesAreUniqueAndKeptByTheNextDump)
{
    // A DEF name given twice, a generated name that a later node already has, and a PROTO
    // declared twice under one name.
    const std::string path = m_directory.Write("names.wrl", R"(#VRML V2.0 utf8
        DEF A Group { } DEF A Group { } Group { children USE A }
        Transform { children [ DEF S Shape { } USE S ] }
        DEF Group_1 Group { }
        DEF T TimeSensor { } DEF U TimeSensor { }
        ROUTE T.cycleTime TO U.startTime
        PROTO P [ ] { Group { } }
        P { }
        PROTO P [ ] { Transform { } }
        P { }
    )");
    const Loaded first = Load(path);
    const Loaded second = Load(m_directory.Write("again.wrl", first.text));
    // USE A follows two nodes named A and means the later one, which is renamed, hence USE A_1. In
    // the same way the second P { } becomes P_1, after the PROTO it was made from. The route's
    // startTime, an exposedField, is written in its set_ form.
    for (const char* piece : { "DEF A Group", "DEF A_1 Group", "USE A_1", "DEF Group_1 Group",
             "ROUTE T.cycleTime TO U.set_startTime", "PROTO P [", "PROTO P_1 [", "\nP {",
             "\nP_1 {" }) {
        EXPECT_NE(first.text.find(piece), std::string::npos) << piece << "\n" << first.text;
    }
    // A_1 and P_1 are now names given in the file and already unique, so the second dump must not
    // number them again.
    EXPECT_EQ(second.text, first.text);
}

} // namespace
} // namespace orbisk
