/*
 * Loads VRML worlds, writes them back as text and checks that text, either by searching it for
 * fragments or by dumping it a second time and comparing. Worlds come from data files or from
 * short texts written to a temporary directory, because loading goes through a path. The VRML 1
 * test is the exception: it searches the source files themselves, to show that the inputs of the
 * repeated-dump test cover the node types.
 */
#include "tools/orbisk-dump/WorldDumper.h"

#include "core/ErrorReporter.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "tests/tools/TestFiles.h"
#include "tools/orbisk-dump/WorldLoader.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace orbisk {
namespace {

// GoogleTest builds a new fixture for each test, so the fixed file names used below are not shared
// through one directory object.
class WorldDumperTest : public ::testing::Test {
protected:
    // The dump of a file, and the dump of that dump read back from a file of its own.
    std::pair<std::string, std::string> DumpTwice(const std::string& path)
    {
        const std::string first = Dump(path);
        const std::string second = Dump(m_directory.Write("dump.wrl", first));
        return { first, second };
    }

    std::string Dump(const std::string& path)
    {
        WorldLoader loader;
        RefPtr<ProtoInstance> scene = loader.Load(path);
        // The expectation is non-fatal because ASSERT macros need a void function. After a failed
        // load the test continues with an empty string, which the searches for expected fragments
        // then reject too.
        EXPECT_TRUE(scene) << path;
        return scene ? WorldDumper().Dump(*scene) : std::string();
    }

    std::string DumpText(std::string_view text)
    {
        // The header must be the first line of the file, so callers pass only the body.
        return Dump(m_directory.Write("world.wrl", "#VRML V2.0 utf8\n" + std::string(text)));
    }

    test::TemporaryDirectory m_directory;
};

TEST_F(WorldDumperTest, DumpingTheDumpGivesTheSameText)
{
    for (const char* name : { "good/sample.wrl", "good/standard-nodes.wrl",
             "good/extension-nodes.wrl", "good/protos.wrl", "good/draft-header.wrl",
             "good/vrml1-house.wrl", "good/vrml1-park.wrl" }) {
        SCOPED_TRACE(name);
        const auto [first, second] = DumpTwice(test::DataPath(name));
        // Two failed loads would give two equal empty strings, so the header is checked before the
        // comparison. It is the same header even for the VRML 1 inputs.
        EXPECT_TRUE(first.starts_with("#VRML V2.0 utf8\n"));
        // The second dump is compared with the first, not with the source, whose layout and names
        // may differ from the dumper's.
        EXPECT_EQ(second, first);
    }
}

TEST_F(WorldDumperTest, EveryNodeTypeAndRouteIsWritten)
{
    const std::string standard = Dump(test::DataPath("good/standard-nodes.wrl"));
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
        // The trailing brace stops a longer name from matching: "Color {" is not found in
        // "ColorInterpolator {".
        EXPECT_NE(standard.find(std::string(type) + " {"), std::string::npos) << type;
    }
    EXPECT_NE(standard.find("ROUTE Bender.value_changed TO Points.set_point"), std::string::npos);
    EXPECT_NE(standard.find("appearance USE Look"), std::string::npos);

    const std::string extensions = Dump(test::DataPath("good/extension-nodes.wrl"));
    for (const char* type : { "BrowserSettings", "Grid", "StreamingAudioClip", "StreamSensor",
             "PopupText", "BillboardText" }) {
        // An extension node needs its EXTERNPROTO declaration in the dump as well as the node
        // itself.
        EXPECT_NE(extensions.find(std::string("EXTERNPROTO ") + type + " ["), std::string::npos)
            << type;
        EXPECT_NE(extensions.find(std::string(type) + " {"), std::string::npos) << type;
    }
    EXPECT_NE(extensions.find("field MFTime times"), std::string::npos);
    EXPECT_NE(extensions.find("eventOut SFVec3f moved"), std::string::npos);
    EXPECT_NE(extensions.find("ROUTE Stream.startTime_changed TO Logic.tick"), std::string::npos);
}

TEST_F(WorldDumperTest, TheVrml1WorldsUseEveryVrml1NodeType)
{
    // Dropping a node type from both worlds fails here, even though the repeated-dump test would
    // still pass.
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
        // The leading group stops a match inside a longer name, such as "Transform {" in
        // "MatrixTransform {". These are source files, so any spacing before the brace is
        // accepted.
        const std::regex node("(^|[^A-Za-z0-9_])" + std::string(type) + "\\s*\\{");
        EXPECT_TRUE(std::regex_search(files, node)) << type;
    }
}

TEST_F(WorldDumperTest, ProtoInstancesAreWrittenAsTheNodesTheyStandFor)
{
    const std::string text = DumpText(R"(
        PROTO Lamp [ exposedField SFColor tint 1 1 0 field MFNode shades [ ] ] {
          DEF Body Transform { children [ Shape { appearance Appearance {
              material Material { diffuseColor IS tint } } } Transform { children IS shades }
              Transform { children IS shades } ] }
          DEF Timer TimeSensor { }
        }
        Lamp { tint 0 1 0 shades [ Shape { geometry Sphere { } } ] }
        Lamp { }
    )");
    // Both bodies kept their DEF name, made unique; the shared unnamed Shape got a name.
    EXPECT_NE(text.find("DEF Body Transform"), std::string::npos);
    // The second Lamp expands to another Body, which takes the suffix _1.
    EXPECT_NE(text.find("DEF Body_1 Transform"), std::string::npos);
    // Both inner Transforms take their children from shades, so the first Lamp's one Shape appears
    // twice: first with a DEF, then as a USE.
    EXPECT_NE(text.find("DEF Shape_1 Shape"), std::string::npos);
    EXPECT_NE(text.find("USE Shape_1"), std::string::npos);
    // The IS link is replaced by the first instance's tint, not the default 1 1 0.
    EXPECT_NE(text.find("diffuseColor 0 1 0"), std::string::npos);
    EXPECT_EQ(text.find("Lamp"), std::string::npos);
    // An instance stands for the first node of its body, here Body, so Timer is left out.
    EXPECT_EQ(text.find("TimeSensor"), std::string::npos);
}

TEST_F(WorldDumperTest, NamesAreUniqueAndKeptByTheNextDump)
{
    // A DEF name given twice, and a generated name that a later node already has.
    const auto [first, second] = DumpTwice(m_directory.Write("names.wrl", R"(#VRML V2.0 utf8
        DEF A Group { } DEF A Group { } Group { children USE A }
        Transform { children [ DEF S Shape { } USE S ] }
        DEF Group_1 Group { }
        DEF T TimeSensor { } DEF U TimeSensor { }
        ROUTE T.cycleTime TO U.startTime
    )"));
    EXPECT_NE(first.find("DEF A Group"), std::string::npos);
    EXPECT_NE(first.find("DEF A_1 Group"), std::string::npos);
    // USE A refers to the latest DEF A before it, the second Group, so it must follow that node's
    // new name.
    EXPECT_NE(first.find("USE A_1"), std::string::npos);
    EXPECT_NE(first.find("DEF Group_1 Group"), std::string::npos);
    // The source routes to the exposed field startTime; the dump spells out its input event, while
    // cycleTime is already an eventOut and stays as it is.
    EXPECT_NE(first.find("ROUTE T.cycleTime TO U.set_startTime"), std::string::npos);
    // A_1 is already unique when read back, so it must not gain another suffix.
    EXPECT_EQ(second, first);
}

} // namespace
} // namespace orbisk
