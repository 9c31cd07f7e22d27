#include "loading/TextSceneReader.h"

#include "core/FieldSlot.h"
#include "core/SceneCode.h"
#include "core/SceneMachine.h"
#include "core/VrmlWriter.h"
#include "loading/VrmlLexer.h"
#include "runtime/DataChunk.h"
#include "runtime/StreamJob.h"
#include "tests/loading/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace orbisk {
namespace {

void Feed(StreamJob& job, std::string_view bytes)
{
    auto data = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    job.Post(new DataChunk(std::move(data), static_cast<int32_t>(bytes.size()), 0, 4));
}

void End(StreamJob& job)
{
    job.Post(new DataChunk(nullptr, 0, ChunkBytes::kEndOfData, 4));
}

TEST(TextSceneReaderTest, ReadsAStreamAcrossChunks)
{
    StreamJob job;
    // The chunks split a word, a number and a CR LF pair.
    Feed(job, "Transform { transl");
    Feed(job, "ation 1.");
    Feed(job, "5 2 3 }\r");
    Feed(job, "\nGroup { }");
    End(job);
    TextSceneReader reader(nullptr, "file:///worlds/a.wrl", &test::Universe());
    RefPtr<ProtoType> world = reader.ParseStream(job);
    ASSERT_TRUE(world);
    EXPECT_EQ(world->Name(), std::string_view("#World"));
    RefPtr<ProtoInstance> scene = reader.ExecuteScope(world.Get());
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_NE(test::WriteRoots(scene.Get()).find("translation 1.5 2 3"), std::string::npos);
}

TEST(TextSceneReaderTest, ErrorsAreReportedOnceWithTheFileLine)
{
    // The compile job leaves the LF of the header's CR LF in the stream, so the lines of the rest
    // are the file's.
    StreamJob job;
    Feed(job, "\n# a comment\r\nGroup {\r\n  children [ Bogus { } ]\r\n}\r\n");
    End(job);
    test::Reports reports;
    TextSceneReader reader(nullptr, nullptr, &test::Universe());
    EXPECT_FALSE(reader.ParseStream(job));
    ASSERT_EQ(test::Reports::List().size(), 1u);
    EXPECT_EQ(test::Reports::List()[0].id, kErrNodeNotFound);
    EXPECT_EQ(test::Reports::List()[0].line, 4);
    EXPECT_EQ(test::Reports::List()[0].arguments.at(0), "Bogus");
    EXPECT_TRUE(reader.IsFailed());
}

TEST(TextSceneReaderTest, AReaderCanReadAgainAfterAFailure)
{
    test::Reports reports;
    TextSceneReader reader(nullptr, nullptr, &test::Universe());
    EXPECT_FALSE(reader.ParseString("Group { children [ Transform { scale 1 ] }"));
    RefPtr<ProtoType> world = reader.ParseString("Group { }");
    ASSERT_TRUE(world);
    EXPECT_EQ(test::RootNodes(reader.ExecuteScope(world.Get()).Get()).size(), 1u);
    EXPECT_EQ(test::Reports::Ids(), std::vector<int32_t> { kErrSyntax });
}

// A read that fails inside a list of times leaves none of them to the next read's times.
TEST(TextSceneReaderTest, AFailedReadLeavesNoNumbersToTheNext)
{
    test::Reports reports;
    TextSceneReader reader(nullptr, nullptr, &test::Universe());
    EXPECT_FALSE(reader.ParseString("Script { field MFTime t [ 1 2 } }"));
    RefPtr<ProtoType> world = reader.ParseString("TimeSensor { startTime 7 }");
    ASSERT_TRUE(world);
    RefPtr<ProtoInstance> scene = reader.ExecuteScope(world.Get());
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    ASSERT_EQ(roots.size(), 1u);
    String out;
    VisitedNodeSet context;
    EXPECT_EQ(roots[0]->GetFieldByName("startTime")->FormatText(out, context).View(), "7");
}

TEST(TextSceneReaderTest, AStringEndsAtItsFirstNulByte)
{
    const std::string text("Group { }\0 garbage {{{", 22);
    RefPtr<ProtoInstance> scene = test::ReadText(text);
    ASSERT_TRUE(scene);
    EXPECT_EQ(test::RootNodes(scene.Get()).size(), 1u);
}

std::string ValueText(const FieldValue* value)
{
    if (!value)
        return "(none)";
    String out;
    VisitedNodeSet context;
    return std::string(value->FormatText(out, context).View());
}

TEST(TextSceneReaderTest, AWorldRunsOnceAndKeepsNoCopyOfItsValues)
{
    TextSceneReader reader(nullptr, nullptr, &test::Universe());
    RefPtr<ProtoType> world = reader.ParseString("PROTO P [ ] { Transform { translation 4 5 6 } }\n"
                                                 "Coordinate { point [ 1 2 3, 7 8 9 ] }\n"
                                                 "P { }");
    ASSERT_TRUE(world);
    RefPtr<ProtoInstance> scene = reader.ExecuteScope(world.Get());
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(world->GetCode(), nullptr);
    EXPECT_EQ(reader.ExecuteScope(world.Get()), nullptr);

    // The scope's constants are gone; the node and its eventOut hold their own values.
    const std::string point = ValueText(roots[0]->GetFieldByName("point"));
    EXPECT_NE(point.find('7'), std::string::npos) << point;
    EXPECT_EQ(ValueText(roots[0]->FindEventOutSlot("point_changed")->GetValue()), point);

    // A PROTO body runs once per instance and keeps its code and constants.
    auto* proto = static_cast<ProtoType*>(world->FindNodeType("P"));
    ASSERT_TRUE(proto && proto->GetCode());
    SceneCode code(nullptr);
    code.EmitProtoInstance(proto);
    RefPtr<Node> again = RunSceneCode(code, nullptr);
    auto* instance = As<ProtoInstance>(again.Get());
    ASSERT_TRUE(instance && instance->GetBodyNodeCount() == 1);
    EXPECT_EQ(ValueText(instance->GetBodyNode(0)->GetFieldByName("translation")),
        ValueText(
            static_cast<ProtoInstance*>(roots[1])->GetBodyNode(0)->GetFieldByName("translation")));
    EXPECT_NE(ValueText(instance->GetBodyNode(0)->GetFieldByName("translation")).find('5'),
        std::string::npos);
}

// Defaults fill the fields that the file left out, whatever the file did first inside the node:
// a ROUTE written before the node's values follows them, and a PROTO instance's values win over
// its interface defaults.
TEST(TextSceneReaderTest, NodesTakeDefaultsOnlyForTheFieldsNotWritten)
{
    TextSceneReader reader(nullptr, nullptr, &test::Universe());
    RefPtr<ProtoType> world = reader.ParseString(
        "PROTO P [ exposedField SFVec3f p 7 8 9 ] { Transform { translation IS p scale 2 2 2 } }\n"
        "DEF T Transform { children [ DEF U Transform { } ]\n"
        "  ROUTE T.translation_changed TO U.set_translation\n"
        "  translation 1 2 3 }\n"
        "P { } P { p 4 5 6 }");
    ASSERT_TRUE(world);
    RefPtr<ProtoInstance> scene = reader.ExecuteScope(world.Get());
    const std::vector<Node*> roots = test::RootNodes(scene.Get());
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(ValueText(roots[0]->GetFieldByName("translation")), "1 2 3");
    EXPECT_EQ(ValueText(roots[0]->FindEventOutSlot("translation_changed")->GetValue()), "1 2 3");
    EXPECT_EQ(ValueText(roots[0]->GetFieldByName("rotation")), "0 0 1 0");
    EXPECT_EQ(ValueText(roots[0]->GetFieldByName("scale")), "1 1 1");
    EXPECT_EQ(roots[0]->GetOutRoutes().size(), 1u);
    for (const auto& [root, translation] :
        { std::pair { roots[1], "7 8 9" }, { roots[2], "4 5 6" } }) {
        Node* body = static_cast<ProtoInstance*>(root)->GetBodyNode(0);
        ASSERT_TRUE(body);
        EXPECT_EQ(ValueText(body->GetFieldByName("translation")), translation);
        EXPECT_EQ(ValueText(body->GetFieldByName("scale")), "2 2 2");
        EXPECT_EQ(ValueText(body->GetFieldByName("center")), "0 0 0");
    }
}

class StringSink : public TextSink {
public:
    bool Write(std::string_view text) override
    {
        out += text;
        return true;
    }
    std::string out;
};

struct ReadWorld {
    RefPtr<ProtoType> scope;
    // The size of the world code that the scope held once read.
    int32_t codeWords = 0;
    std::string dump;
};

// Reads and runs a world with its statements run as they are read, or run once at the end, and
// dumps the scene.
ReadWorld ReadBothWays(std::string_view text, bool runAsRead)
{
    TextSceneReader reader(nullptr, "file:///worlds/big.wrl", &test::Universe());
    reader.SetRunWorldAsRead(runAsRead);
    ReadWorld read;
    read.scope = reader.ParseString(text);
    if (!read.scope)
        return read;
    read.codeWords = read.scope->GetCode()->GetCapacity();
    RefPtr<ProtoInstance> scene = reader.ExecuteScope(read.scope.Get());
    StringSink sink;
    if (scene)
        VrmlWriter::WriteWorld(*scene, sink);
    read.dump = std::move(sink.out);
    return read;
}

// Thousands of DEF'd groups, so the world runs in many parts: USE and ROUTE reach nodes of
// earlier parts, a DEF name given again names the newer node from then on, PROTO instances sit
// between them; with an EXTERNPROTO, what follows its declaration waits for the world's run.
std::string BigWorld(bool withExternProto)
{
    std::string text
        = "PROTO Lamp [ exposedField SFColor c 1 1 0 ] { PointLight { color IS c } }\n";
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        text += "DEF T" + n + " Transform { translation " + n + " 0 0 children [ DEF S" + n
            + " Shape { appearance Appearance { material DEF M" + n
            + " Material { diffuseColor 0.5 0." + n + " 1 } } geometry Box { size 1 2 3 } } ] }\n";
        if (i % 500 == 499) {
            const std::string early = std::to_string(i - 450);
            text += "Transform { children [ USE S" + early + " ] }\n";
            text += "DEF L" + n + " Lamp { c 0 1 0 }\n";
            text += "ROUTE T" + early + ".translation_changed TO T" + n + ".set_translation\n";
            text += "DEF T" + early + " Group { }\n";
        }
        if (withExternProto && i == 1500)
            text += "EXTERNPROTO Far [ exposedField SFVec3f p ] \"far.wrl\"\nDEF F Far { p 1 2 3 "
                    "}\n";
    }
    text += "Group { children [ USE T49 USE M7 ] }\n";
    text += "ROUTE L499.c_changed TO M2999.set_diffuseColor\n";
    return text;
}

TEST(TextSceneReaderTest, AWorldRunAsItIsReadIsTheSceneOfOneRun)
{
    for (const bool withExternProto : { false, true }) {
        SCOPED_TRACE(withExternProto ? "with an EXTERNPROTO" : "PROTOs only");
        const std::string text = BigWorld(withExternProto);
        const ReadWorld inParts = ReadBothWays(text, true);
        const ReadWorld whole = ReadBothWays(text, false);
        ASSERT_TRUE(inParts.scope && whole.scope);
        EXPECT_EQ(inParts.dump, whole.dump);
        EXPECT_NE(inParts.dump.find("ROUTE"), std::string::npos);
        // The code of the parts that ran is not kept: only the statements after the EXTERNPROTO
        // wait with theirs.
        if (!withExternProto)
            EXPECT_LT(inParts.codeWords * 4, whole.codeWords);
        else
            EXPECT_LT(inParts.codeWords, whole.codeWords);
    }
}

TEST(TextSceneReaderTest, AnErrorAfterPartsOfTheWorldRanGivesNoWorld)
{
    test::Reports reports;
    TextSceneReader reader(nullptr, nullptr, &test::Universe());
    EXPECT_FALSE(reader.ParseString(BigWorld(false) + "Group { children [ USE Nowhere ] }\n"));
    EXPECT_EQ(reports.Ids(), std::vector<int32_t> { kErrNodeNotFound });
    // The reader reads again from a clean start.
    RefPtr<ProtoInstance> scene = test::ReadText("Group { }");
    EXPECT_EQ(test::RootNodes(scene.Get()).size(), 1u);
}

// Each part of a world run as it is read stays under the node limit, the world does not: the
// limit counts the nodes of every part.
TEST(TextSceneReaderTest, TheNodeLimitCountsEveryPartOfAWorld)
{
    std::string text;
    std::string previous = "WorldInfo";
    for (int level = 0; level < 18; ++level) {
        const std::string name = "Twice" + std::to_string(level);
        text += "PROTO " + name + " [ ] { " + previous + " { } " + previous + " { } }\n";
        previous = name;
    }
    // About 2^19 nodes (2^18 WorldInfo nodes and the instances above them), enough statements
    // to end the part, then as many nodes again.
    text += previous + " { }\n";
    for (int i = 0; i < 3000; ++i)
        text += "DEF W" + std::to_string(i) + " WorldInfo { title \"t\" info [ \"a\" \"b\" ] }\n";
    text += previous + " { }\n";

    test::Reports reports;
    TextSceneReader reader(nullptr, "file:///bomb.wrl", &test::Universe());
    EXPECT_FALSE(reader.ParseString(text));
    ASSERT_EQ(reports.Ids(), std::vector<int32_t> { 10001 });
    EXPECT_EQ(reports.List()[0].arguments,
        std::vector<std::string> { "the scene makes more than 1000000 nodes" });
}

} // namespace
} // namespace orbisk
