#include "core/DefEntry.h"
#include "core/ErrorReporter.h"
#include "core/GroupingNode.h"
#include "core/MFNode.h"
#include "core/MessageIds.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFNode.h"
#include "core/SFVec3f.h"
#include "engine/HeadlessBrowser.h"
#include "loading/CompileComponent.h"
#include "loading/CompiledSceneWriter.h"
#include "nodes/BindableNodes.h"
#include "nodes/InlineNode.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/MwSystem.h"
#include "runtime/WorldState.h"
#include "tests/loading/WorldTestSupport.h"
#include "tests/support/Gzip.h"
#include "tests/support/SoundFiles.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace orbisk {
namespace {

std::vector<test::KeptReport> Reports()
{
    return test::ReportLog::Kept();
}

// Worlds loaded through the engine's components, as orbisk-dump loads them.
class WorldLoadTest : public ::testing::Test {
protected:
    WorldLoadTest() { test::ReportLog::Clear(); }
    ~WorldLoadTest() override { test::ReportLog::Clear(); }

    static std::vector<int32_t> Ids() { return test::ReportLog::Ids(); }

    static std::string Dump(const std::string& path) { return test::DumpWorld(path); }
    static bool Loads(const std::string& path) { return !Dump(path).empty(); }

    test::TemporaryDirectory m_directory;
};

using test::Gzip;

TEST_F(WorldLoadTest, ProblemsAreReportedAndGiveNoScene)
{
    const std::string gzipped = Gzip(test::ReadBytes(test::DataPath("good/sample.wrl")));
    // The header line, two bytes, the header byte and counts that announce one node, then nothing.
    const std::string_view kCutBinary("#VRML V2.0 binary\n\0\0\0\0\0\x01\0", 25);
    struct Case {
        std::string path;
        std::vector<int32_t> ids;
    };
    for (const Case& c : {
             Case { test::DataPath("bad/does-not-exist.wrl"), { 20019 } },
             { test::DataPath("bad/no-header.wrl"), { 10002 } },
             { test::DataPath("bad/utf-8-header.wrl"), { 10002 } },
             { test::DataPath("bad/unterminated-comment.wrl"), { 21009 } },
             { test::DataPath("bad/vrml1-self-use.wrl"), { 10009 } },
             { test::DataPath("bad/vrml1-deep-nesting.wrl"), { 10009 } },
             { test::DataPath("bad/vrml1-use-bomb.wrl"), { 10009 } },
             { test::DataPath("bad/vrml1-huge-image.wrl"), { 10009 } },
             { test::DataPath("bad/vrml1-long-number.wrl"), { 10009 } },
             { test::DataPath("bad/syntax-error.wrl"), { 22027 } },
             // It compiles, but its instances would never end; the same through a library that
             // is the world itself.
             { test::DataPath("bad/recursive-proto.wrl"), { 10001 } },
             { test::DataPath("bad/recursive-library.wrl"), { 10001 } },
             { m_directory.Write("empty.wrl", ""), { 10002 } },
             // The reader meets the end first, then learns that the data were cut.
             { m_directory.Write("cut.wrz", gzipped.substr(0, gzipped.size() / 2)),
                 { 10500, 22027 } },
             { m_directory.Write("cut.wrb", kCutBinary), { 10001 } },
         }) {
        SCOPED_TRACE(c.path);
        test::ReportLog::Clear();
        EXPECT_FALSE(Loads(c.path));
        EXPECT_EQ(Ids(), c.ids);
    }
}

TEST_F(WorldLoadTest, ErrorsCarryTheFileLineWhateverTheLineBreaks)
{
    EXPECT_FALSE(Loads(test::DataPath("bad/unknown-node-crlf.wrl")));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].id, 21011);
    EXPECT_EQ(Reports()[0].line, 4);

    for (std::string_view lineBreak : { "\n", "\r\n", "\r" }) {
        SCOPED_TRACE(lineBreak.size() == 2 ? "CR LF" : lineBreak == "\n" ? "LF" : "CR");
        std::string text = "#VRML V2.0 utf8";
        for (const char* line : { "", "Group {", "  children [ Bogus { } ]", "}" })
            (text += lineBreak) += line;
        test::ReportLog::Clear();
        EXPECT_FALSE(Loads(m_directory.Write("breaks.wrl", text)));
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0].line, 4);
    }
}

// A console line names the file it comes from when that is not the world: a broken EXTERNPROTO
// library. Binary worlds have no lines: their errors name the byte where the reading stopped.
TEST_F(WorldLoadTest, ErrorsNameTheFileTheyComeFrom)
{
    const std::string library = m_directory.Write("library.wrl",
        "#VRML V2.0 utf8\nPROTO Lamp [ field SFFloat a 1 ] {\n  Group { children [ Bogus { } ] } "
        "}\n");
    const std::string world = m_directory.Write("world.wrl",
        "#VRML V2.0 utf8\nEXTERNPROTO Lamp [ field SFFloat a ] \"library.wrl#Lamp\"\nLamp { }\n");
    EXPECT_TRUE(Loads(world));
    ASSERT_EQ(Ids(), (std::vector<int32_t> { 21011, 10005 }));
    EXPECT_EQ(Reports()[0].url, "file://" + library);
    EXPECT_EQ(Reports()[0].line, 3);
    EXPECT_EQ(Reports()[1].url, "");

    // A URL that is not a file cannot be opened by the headless host; the EXTERNPROTO is then
    // missing.
    test::ReportLog::Clear();
    const std::string remote = m_directory.Write("remote.wrl",
        "#VRML V2.0 utf8\nEXTERNPROTO X [ ] \"http://example.com/lib.wrl#X\"\nX { }\n");
    EXPECT_TRUE(Loads(remote));
    ASSERT_EQ(Ids(), (std::vector<int32_t> { 20019, 10005 }));
    EXPECT_EQ(Reports()[0].arguments.at(0), "http://example.com:80/lib.wrl");

    // The header line, two bytes, the header byte and counts that announce one node, then a
    // node of type 60, which does not exist; its index was the 26th byte.
    test::ReportLog::Clear();
    const std::string_view kBadType("#VRML V2.0 binary\n\0\0\0\0\0\x01\0\0\x3C", 27);
    EXPECT_FALSE(Loads(m_directory.Write("bad.wrb", kBadType)));
    ASSERT_EQ(Ids(), std::vector<int32_t> { 10001 });
    EXPECT_EQ(Reports()[0].severity & kSeverityLineForm, 0);
    EXPECT_EQ(Reports()[0].arguments.at(0), "binary world: unknown node type near byte 27");
}

TEST_F(WorldLoadTest, Vrml1WorldsAreConverted)
{
    // The park inlines its bench, beside the copies too.
    m_directory.Write("bench.wrl", test::ReadBytes(test::DataPath("good/bench.wrl")));
    for (const char* name : { "good/vrml1-cube.wrl", "good/vrml1-house.wrl", "good/vrml1-park.wrl",
             "good/vrml1-points-outside.wrl" }) {
        SCOPED_TRACE(name);
        const std::string dump = Dump(test::DataPath(name));
        EXPECT_TRUE(dump.starts_with("#VRML V2.0 utf8\n"));
        EXPECT_NE(dump.find("Shape {"), std::string::npos);
        EXPECT_EQ(Dump(m_directory.Write("world.wrz", Gzip(test::ReadBytes(test::DataPath(name))))),
            dump);
    }
    // The shapes' own warnings (a short Color node, an index beyond the points) may come as their
    // geometry is built; nothing fails.
    for (const test::KeptReport& report : Reports())
        EXPECT_EQ(report.severity & 0xFF, kSeverityWarning) << report.id;

    // Read errors name the file's line, whatever ends the header line.
    for (std::string_view lineBreak : { "\n", "\r\n", "\r" }) {
        SCOPED_TRACE(lineBreak.size() == 2 ? "CR LF" : lineBreak == "\n" ? "LF" : "CR");
        std::string text = "#VRML V1.0 ascii";
        for (const char* line : { "Separator {", "  Cube { radius 1 }", "}" })
            (text += lineBreak) += line;
        test::ReportLog::Clear();
        EXPECT_FALSE(Loads(m_directory.Write("broken.wrl", text)));
        ASSERT_EQ(Ids(), std::vector<int32_t> { 10009 });
        EXPECT_EQ(
            Reports()[0].arguments, std::vector<std::string>({ "Unknown field \"radius\"", "3" }));
    }
}

TEST_F(WorldLoadTest, GzipWorldsReadLikePlainOnes)
{
    for (const char* name : { "good/sample.wrl", "good/standard-nodes.wrl" }) {
        SCOPED_TRACE(name);
        const std::string plain = test::DataPath(name);
        const std::string gzipped = m_directory.Write("world.wrz", Gzip(test::ReadBytes(plain)));
        const std::string dump = Dump(plain);
        EXPECT_FALSE(dump.empty());
        EXPECT_EQ(Dump(gzipped), dump);
    }
}

TEST_F(WorldLoadTest, DraftHeadersWarnAndRead)
{
    EXPECT_NE(
        Dump(test::DataPath("good/draft-header.wrl")).find("translation 1 2 3"), std::string::npos);
    EXPECT_EQ(Ids(), std::vector<int32_t> { 10003 });
}

// An EXTERNPROTO that no library answers leaves its instances empty: the world loads with a
// warning, the instances keep their interface and the values written for them, and the world is
// written back with the declaration as it stood, so that it reads again the same.
TEST_F(WorldLoadTest, AnExternProtoThatCannotBeHadLeavesItsInstancesEmpty)
{
    struct Case {
        std::string path;
        std::vector<int32_t> ids;
        std::vector<std::string> written;
    };
    for (const Case& c : {
             Case { test::DataPath("bad/empty-externproto.wrl"), { 10005 },
                 { "EXTERNPROTO Nowhere [\n  field SFBool sfboolField\n"
                   "  exposedField SFVec3f spot\n  eventIn SFTime go\n] [ ]\n",
                     "DEF First Nowhere {\n  sfboolField TRUE\n  spot 1 2 3\n}\n",
                     "\nNowhere {\n}\n" } },
             // Both URLs are tried before the EXTERNPROTO counts as missing.
             { test::DataPath("bad/missing-externproto.wrl"), { 20019, 20019, 10005 },
                 { "EXTERNPROTO Gone [\n  field SFFloat size\n] [ \"file://",
                     "/nowhere.wrl\" \"file://", "/also-nowhere.wrl#Gone\" ]\n",
                     "Gone {\n  size 2\n}\n" } },
             { test::DataPath("bad/externproto-mismatch.wrl"), { 10004, 10005 },
                 { "EXTERNPROTO Pillar [\n  field SFColor height\n] [ \"file://",
                     "Pillar {\n}\n" } },
             // A standard node's URN whose interface the built-in type does not have, and a URN
             // that nothing answers (and nothing fetches): both are written back as declared.
             { test::DataPath("bad/urn-mismatch.wrl"), { 10004, 10005, 10005 },
                 { "EXTERNPROTO Squashed [\n  field SFFloat size\n] [ "
                   "\"urn:web3d:vrml97:node:Box\" ]\n",
                     "EXTERNPROTO Lamp [\n  exposedField SFBool on\n] [ "
                     "\"urn:inet:example.com:node:Lamp\" ]\n",
                     "geometry Squashed {\n    size 3\n  }\n" } },
             // A library of its own with no PROTO in it: once as the library, once as the world.
             { test::DataPath("bad/self-library.wrl"), { 10005, 10005 },
                 { "EXTERNPROTO Me [\n] [ \"file://", "/self-library.wrl\" ]\n", "Me {\n}\n" } },
         }) {
        SCOPED_TRACE(c.path);
        test::ReportLog::Clear();
        const std::string text = Dump(c.path);
        for (const std::string& piece : c.written)
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        EXPECT_EQ(Ids(), c.ids);
        for (const test::KeptReport& report : Reports())
            EXPECT_EQ(report.severity & 0xFF, kSeverityWarning) << report.id;

        test::ReportLog::Clear();
        EXPECT_EQ(Dump(m_directory.Write("again.wrl", text)), text);
    }

    // The instances are there, empty, with their values.
    ASSERT_TRUE(test::VisitWorld(test::DataPath("bad/empty-externproto.wrl"), [](ProtoInstance&) {
        auto* first
            = As<ProtoInstance>(BrowserContext::Current()->GetWorldState().FindDefNode("First"));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetBodyNodeCount(), 0);
        const auto* flag = dynamic_cast<const SFBool*>(first->GetFieldByName("sfboolField"));
        ASSERT_NE(flag, nullptr);
        EXPECT_TRUE(flag->GetValue());
    }));
}

// An exporter's world names standard nodes through their URNs: each instance is the built-in node
// of that type, and the dump writes every URN as it was declared.
TEST_F(WorldLoadTest, AStandardNodeUrnIsTheBuiltInNode)
{
    const std::string path = test::DataPath("good/standard-urns.wrl");
    const std::string text = Dump(path);
    for (const char* piece : { "] [ \"urn:web3d:vrml97:node:Transform\" ]\n",
             "] [ \"urn:web3d:vrml97:node:Box\" \"file://", "/bricks.wrl#Brick\" ]\n",
             "] [ \"urn:web3d:vrml97:node:Material\" ]\n", "DEF Left Transform {",
             "material Glow {\n" }) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    }
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(Dump(m_directory.Write("again.wrl", text)), text);

    ASSERT_TRUE(test::VisitWorld(path, [](ProtoInstance&) {
        WorldState& world = BrowserContext::Current()->GetWorldState();
        Node* left = world.FindDefNode("Left");
        ASSERT_NE(left, nullptr);
        Node* transform = left->GetImplementation();
        ASSERT_STREQ(transform->GetNodeType()->Name(), "Transform");
        const auto* children = dynamic_cast<const MFNode*>(transform->GetFieldByName("children"));
        ASSERT_TRUE(children && children->GetCount() == 1);
        Node* shape = children->Get1Value(0)->GetImplementation();
        const auto* geometry = dynamic_cast<const SFNode*>(shape->GetFieldByName("geometry"));
        ASSERT_TRUE(geometry && geometry->GetNode());
        Node* box = geometry->GetNode()->GetImplementation();
        EXPECT_STREQ(box->GetNodeType()->Name(), "Box");
        const auto* size = dynamic_cast<const SFVec3f*>(box->GetFieldByName("size"));
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->GetValue()[1], 2.0f);
    }));
}

// A library URL without a PROTO name takes the first PROTO of the file, EXTERNPROTOs left out:
// a world may name its own file, and libraries may name each other, without waiting for ever.
TEST_F(WorldLoadTest, AWorldOrLibrariesNamingThemselvesResolve)
{
    const std::string itself = Dump(test::DataPath("good/names-itself.wrl"));
    EXPECT_NE(itself.find("DEF Here Marker {\n  color 0 0 1\n}"), std::string::npos) << itself;
    EXPECT_TRUE(Reports().empty());
    bool blue = false;
    ASSERT_TRUE(test::VisitWorld(test::DataPath("good/names-itself.wrl"), [&](ProtoInstance&) {
        auto* here
            = As<ProtoInstance>(BrowserContext::Current()->GetWorldState().FindDefNode("Here"));
        ASSERT_NE(here, nullptr);
        ASSERT_EQ(here->GetBodyNodeCount(), 1);
        auto nodeOf = [](Node* node, const char* field) -> Node* {
            const auto* value
                = node ? dynamic_cast<const SFNode*>(node->GetFieldByName(field)) : nullptr;
            return value ? value->GetNode() : nullptr;
        };
        Node* material = nodeOf(nodeOf(here->GetBodyNode(0), "appearance"), "material");
        const auto* colour = material
            ? dynamic_cast<const SFColor*>(material->GetFieldByName("diffuseColor"))
            : nullptr;
        blue = colour && colour->GetValue()[2] == 1.0f && colour->GetValue()[0] == 0.0f;
    }));
    EXPECT_TRUE(blue) << "the instance is the first PROTO's body with the world's colour";

    test::ReportLog::Clear();
    m_directory.Write("a.wrl",
        "#VRML V2.0 utf8\nEXTERNPROTO B [ ] \"b.wrl\"\nPROTO A [ ] { Shape { geometry Box { } } "
        "}\n");
    m_directory.Write("b.wrl",
        "#VRML V2.0 utf8\nEXTERNPROTO A [ ] \"a.wrl\"\n"
        "PROTO B [ ] { Group { children [ A { } Shape { geometry Cone { } } ] } }\n");
    const std::string world = m_directory.Write(
        "world.wrl", "#VRML V2.0 utf8\nEXTERNPROTO B [ ] \"b.wrl\"\nDEF Both B { }\n");
    const std::string text = Dump(world);
    EXPECT_NE(text.find("DEF Both B {"), std::string::npos) << text;
    EXPECT_TRUE(Reports().empty());
    // B's body holds an A that a.wrl, which waited for b.wrl, implements.
    int innerBodyNodes = -1;
    ASSERT_TRUE(test::VisitWorld(world, [&](ProtoInstance&) {
        auto* both
            = As<ProtoInstance>(BrowserContext::Current()->GetWorldState().FindDefNode("Both"));
        Node* group = both ? both->GetBodyNode(0) : nullptr;
        const auto* children
            = group ? dynamic_cast<const MFNode*>(group->GetFieldByName("children")) : nullptr;
        auto* inner = children && children->GetCount() == 2
            ? As<ProtoInstance>(children->Get1Value(0))
            : nullptr;
        innerBodyNodes = inner ? inner->GetBodyNodeCount() : -1;
    }));
    EXPECT_EQ(innerBodyNodes, 1);
}

TEST_F(WorldLoadTest, AnExternProtoWhoseFirstLibraryFailsTakesTheNext)
{
    m_directory.Write("lib.wrl",
        "#VRML V2.0 utf8\nPROTO Lamp [ exposedField SFColor tint 1 1 0 ] {\n"
        "  Shape { appearance Appearance { material Material { emissiveColor IS tint } } }\n}\n");
    const std::string world = m_directory.Write("world.wrl",
        "#VRML V2.0 utf8\n"
        "EXTERNPROTO Lamp [ exposedField SFColor tint ] [ \"gone.wrl#Lamp\" \"lib.wrl#Lamp\" ]\n"
        "DEF Hall Lamp { tint 0 0 1 }\n");
    // Had the second library failed too, the EXTERNPROTO would be missing (10005) and the world
    // with it.
    EXPECT_NE(Dump(world).find("DEF Hall Lamp"), std::string::npos);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].id, 20019);
    EXPECT_NE(Reports()[0].arguments.at(0).find("gone.wrl"), std::string::npos);
}

// A world from a web server: its EXTERNPROTO library comes from there too, a data: world reads
// like a file, and a world from the network cannot reach the files of the machine.
TEST_F(WorldLoadTest, WorldsComeOverHttpAndFromDataUrls)
{
    const std::string library = m_directory.Write("lib.wrl",
        "#VRML V2.0 utf8\nPROTO Lamp [ exposedField SFColor tint 1 1 0 ] {\n"
        "  Shape { appearance Appearance { material Material { emissiveColor IS tint } } }\n}\n");
    test::TestHttpServer server;
    server.Serve("/protos/lib.wrl", { test::ReadBytes(library), "model/vrml" });
    const std::string world = "#VRML V2.0 utf8\n"
                              "EXTERNPROTO Lamp [ exposedField SFColor tint ] [ \"file://"
        + library + "#Lamp\" \"protos/lib.wrl#Lamp\" ]\nDEF Hall Lamp { tint 0 0 1 }\n";
    server.Serve("/world.wrl.gz", { Gzip(world), "" });

    EXPECT_NE(Dump(server.Url("/world.wrl.gz")).find("DEF Hall Lamp"), std::string::npos);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].id, 20019);
    EXPECT_EQ(Reports()[0].arguments.at(0), "file://" + library);
    // The world and the library, each read once.
    EXPECT_EQ(server.RequestCount(), 2);

    test::ReportLog::Clear();
    EXPECT_NE(Dump("data:model/vrml,%23VRML V2.0 utf8%0ADEF Here Group { }").find("DEF Here Group"),
        std::string::npos);
    EXPECT_TRUE(Reports().empty());
    EXPECT_FALSE(Loads(server.Url("/missing.wrl")));
}

// An AudioClip takes its sound as a local file from the engine's loaders: downloaded when it is
// remote, refused when it is local to a world from the network.
TEST_F(WorldLoadTest, AnAudioClipOfAWorldFromTheNetworkIsDownloaded)
{
    const std::string tone = test::ToneWav({ .channels = 1, .rate = 22050 }, 0.5, 440.0);
    const std::string local = m_directory.Write("tone.wav", tone);
    test::TestHttpServer server;
    server.Serve("/ding.wav", { tone, "audio/wav" });
    server.Serve("/world.wrl",
        { "#VRML V2.0 utf8\nSound { source AudioClip { url [ \"file://" + local
                + "\" \"ding.wav\" ] } }\n",
            "model/vrml" });
    HeadlessBrowser browser;
    ASSERT_TRUE(browser.Load(server.Url("/world.wrl"), [](Node&) {}));
    // Had the local file been read, the clip would not have gone on to its second URL.
    EXPECT_TRUE(browser.RunUntil([&] { return server.RequestCount() == 2; }, 10000));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(WorldLoadTest, BinaryWorldsReadBackToTheSameScene)
{
    // The binary form of a world, written on the browser thread from the scene as it was read.
    auto binaryOf = [](const std::string& path, std::string& dump) {
        std::string bytes;
        HeadlessBrowser browser;
        const bool loaded = browser.Load(path, [&](Node& root) {
            auto* scene = As<ProtoInstance>(&root);
            Node* group = scene ? scene->GetBodyNode(0) : nullptr;
            if (!group)
                return;
            bool complete = false;
            // Nodes are numbered by the universe their types come from: the compile component's.
            auto* compiler = MwSystem::Instance()->Get<CompileComponent>();
            CompiledSceneWriter writer(*compiler->GetUniverse());
            bytes = writer.WriteWorld(
                static_cast<MFNode*>(group->GetFieldByName("children"))->ToArray(), &complete);
            EXPECT_TRUE(complete);
            dump = test::WorldText(*scene);
        });
        EXPECT_TRUE(loaded) << path;
        return bytes;
    };
    std::string dump;
    const std::string bytes = binaryOf(test::DataPath("good/standard-nodes.wrl"), dump);
    // The copies inline the same part.
    m_directory.Write("part.wrl", test::ReadBytes(test::DataPath("good/part.wrl")));
    std::string copyDump;
    EXPECT_EQ(binaryOf(m_directory.Write("world.wrb", bytes), copyDump), bytes);
    // Gzip-compressed binary worlds read too.
    std::string compressedDump;
    EXPECT_EQ(binaryOf(m_directory.Write("world.wrb.gz", Gzip(bytes)), compressedDump), bytes);
    EXPECT_EQ(compressedDump, copyDump);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(WorldLoadTest, AReplacedWorldBindsOnFreshStacks)
{
    const std::string first = m_directory.Write("first.wrl",
        "#VRML V2.0 utf8\nDEF A1 Viewpoint { }\nDEF A2 Viewpoint { }\nDEF F Fog { }\n");
    const std::string second
        = m_directory.Write("second.wrl", "#VRML V2.0 utf8\nDEF B Viewpoint { }\n");
    HeadlessBrowser browser;
    // A node of the first world that a host still holds after the world was replaced.
    RefPtr<Node> kept;
    ASSERT_TRUE(browser.Load(first, [&](Node&) {
        WorldState& world = BrowserContext::Current()->GetWorldState();
        kept = world.FindDefNode("A1");
        EXPECT_EQ(world.GetViewpoints().size(), 2u);
        EXPECT_EQ(world.GetFogStack().size(), 1u);
    }));
    ASSERT_TRUE(browser.Load(second, [&](Node&) {
        WorldState& world = BrowserContext::Current()->GetWorldState();
        Node* bound = world.FindDefNode("B");
        EXPECT_TRUE(As<ViewpointNode>(bound)->IsBound());
        EXPECT_EQ(world.GetViewpointStack(), std::list<Node*> { bound });
        EXPECT_EQ(world.GetViewpoints(), std::list<Node*> { bound });
        EXPECT_EQ(world.GetCurrentViewpoint(), bound);
        EXPECT_TRUE(world.GetFogStack().empty());
        // The old world's bound viewpoint binding again reaches nothing of the new one.
        kept->SendEvent(kept->GetNodeType()->FindEventIn("set_bind")->GetIndex(),
            std::make_unique<SFBool>(false), false);
        EXPECT_EQ(world.GetCurrentViewpoint(), bound);
    }));
    browser.Visit([&](Node*) { kept = nullptr; });
}

// An Inline that names its own file, beside one whose first URL is missing and one of a mesh file:
// the engine loads what can be loaded and refuses the world that would hold itself.
TEST_F(WorldLoadTest, InlineWorldsLoadThroughTheEngine)
{
    m_directory.Write("self.wrl", R"(#VRML V2.0 utf8
Shape { geometry Box { } }
DEF Again Inline { url "self.wrl" }
)");
    m_directory.Write("part.wrl", "#VRML V2.0 utf8\nShape { geometry Sphere { } }\n");
    m_directory.Write("square.x", test::ReadBytes(test::DataDir() + "/rm/red-square.x"));
    const std::string main = m_directory.Write("main.wrl", R"(#VRML V2.0 utf8
DEF Self Inline { url "self.wrl" }
DEF Part Inline { url [ "missing.wrl" "part.wrl" ] }
DEF Mesh Inline { url "square.x" }
)");
    HeadlessBrowser browser;
    struct Loaded {
        std::vector<std::string> names;
    };
    auto visit = [&](Node& root, Loaded& loaded) {
        std::vector<Node*> seen;
        std::function<void(Node*)> walk = [&](Node* node) {
            if (!node || std::find(seen.begin(), seen.end(), node) != seen.end())
                return;
            seen.push_back(node);
            auto* inlined = As<InlineNode>(node);
            if (inlined && inlined->GetLoadedScene()) {
                DefEntry* decl = node->GetInstanceDecl();
                loaded.names.push_back(decl && decl->Name() ? decl->Name() : "");
                walk(inlined->GetLoadedScene());
            }
            if (auto* scene = As<ProtoInstance>(node))
                walk(scene->GetBodyNode(0));
            if (auto* group = As<GroupingNode>(node); group && group->GetChildren()) {
                for (Node* child : group->GetChildren()->ToArray())
                    walk(child);
            }
        };
        walk(&root);
    };
    Loaded loaded;
    ASSERT_TRUE(browser.Load(main, [&](Node& root) { visit(root, loaded); }));
    // The Inline worlds come after the world: ask again until none is on its way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (bool waiting = true; waiting && std::chrono::steady_clock::now() < deadline;) {
        browser.Visit([&](Node* root) {
            BrowserContext* context = BrowserContext::Current();
            waiting = context && context->GetWorldState().GetPendingLoadCount() > 0;
            loaded = {};
            if (root)
                visit(*root, loaded);
        });
    }
    std::sort(loaded.names.begin(), loaded.names.end());
    EXPECT_EQ(loaded.names, std::vector<std::string>({ "Mesh", "Part", "Self" }))
        << "the inner Inline of self.wrl shows nothing";
    std::vector<int32_t> ids = Ids();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, std::vector<int32_t>({ kMsgInfiniteRecursion, kMsgCannotOpenInput }));
}

} // namespace
} // namespace orbisk
