#include "loading/TextSceneReader.h"

#include "core/FieldSlot.h"
#include "core/SceneCode.h"
#include "loading/SceneMachine.h"
#include "loading/VrmlLexer.h"
#include "runtime/MwDataChunk.h"
#include "runtime/StreamJob.h"
#include "tests/loading/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orbisk {
namespace {

void Feed(StreamJob& job, std::string_view bytes)
{
    auto data = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    job.Post(new MwDataChunk(std::move(data), static_cast<int32_t>(bytes.size()), 0, 4));
}

void End(StreamJob& job)
{
    job.Post(new MwDataChunk(nullptr, 0, MwDataChunk::kEndOfData, 4));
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

} // namespace
} // namespace orbisk
