/*
 * Writes a made-up world through VrmlWriter into a sink that records every piece, then checks the
 * size of the pieces and the text they join into. MakeWorld puts the given nodes under one root
 * group of a ProtoInstance, which is what the writer takes. The same world then goes to a sink
 * that refuses after a few pieces, so the failure is checked on a world known to write to its end.
 */
#include "core/VrmlWriter.h"

#include "core/GroupingNode.h"
#include "core/MFVec3f.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SFVec3f.h"
#include "core/SceneBuilder.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbisk {
namespace {

// A world instance whose root group holds the given nodes.
RefPtr<ProtoInstance> MakeWorld(const std::vector<RefPtr<Node>>& roots)
{
    RefPtr<ProtoType> type(new ProtoType("#World"));
    RefPtr<ProtoInstance> world(new ProtoInstance());
    world->SetNodeType(type.Get());
    SceneBuilder builder(nullptr, nullptr, &test::Universe());
    RefPtr<Node> group = builder.CreateGroupNode();
    for (const RefPtr<Node>& root : roots)
        static_cast<GroupingNode*>(group.Get())->AddChild(root.Get());
    // SetBodyNodes takes an array and a count; the address of this one pointer serves as an array
    // of one.
    Node* body = group.Get();
    world->SetBodyNodes(&body, 1);
    return world;
}

class RecordingSink : public TextSink {
public:
    explicit RecordingSink(std::size_t accepted = SIZE_MAX)
        : m_accepted(accepted)
    {
    }
    bool Write(std::string_view text) override
    {
        // The limit counts pieces, not bytes, and a refused piece is not recorded: with 3, the
        // fourth Write is the first to fail.
        if (m_pieces.size() >= m_accepted)
            return false;
        m_pieces.emplace_back(text);
        return true;
    }
    std::string Text() const
    {
        std::string text;
        for (const std::string& piece : m_pieces)
            text += piece;
        return text;
    }
    const std::vector<std::string>& Pieces() const { return m_pieces; }

private:
    std::size_t m_accepted;
    std::vector<std::string> m_pieces;
};

// A world is written piece by piece as it is made, not held whole; numbers keep every digit
// that reading them back needs.
TEST(VrmlWriterTest, AWorldReachesTheSinkAsItIsMade)
{
    RefPtr<Node> coordinate = test::MakeNode("Coordinate");
    std::vector<float> points;
    for (int i = 0; i < 300000; ++i)
        points.push_back(0.1234567f * static_cast<float>(i % 1000));
    points[1] = -0.0f;
    coordinate->SetField(0, std::make_unique<MFVec3f>(points.data(), 300000));
    RefPtr<Node> transform = test::MakeNode("Transform");
    // 1234567 has one digit more than six-digit printing keeps, and 0.1 must not come out as the
    // longer 0.100000001.
    const float translation[] = { 1234567.0f, 0.1f, 0 };
    static_cast<SFVec3f*>(transform->GetFieldByName("translation"))->SetValue(translation);
    RefPtr<ProtoInstance> world = MakeWorld({ transform, coordinate });

    RecordingSink sink;
    EXPECT_TRUE(VrmlWriter::WriteWorld(*world, sink));
    EXPECT_GT(sink.Pieces().size(), 10u);
    for (const std::string& piece : sink.Pieces())
        EXPECT_LT(piece.size(), 70000u);
    const std::string text = sink.Text();
    EXPECT_TRUE(text.starts_with("#VRML V2.0 utf8\n\nTransform {\n")) << text.substr(0, 100);
    EXPECT_NE(text.find("translation 1234567 0.1 0\n"), std::string::npos);
    EXPECT_NE(text.find("0 -0 0.2469134"), std::string::npos);
    // Index 1 was overwritten with -0, so this value comes from later rounds of i % 1000. Index
    // 3001 is the middle number of its vector, with a space on both sides.
    EXPECT_NE(text.find(" 0.1234567 "), std::string::npos);

    // A sink that stops taking text ends the run with a failure.
    RecordingSink refusing(3);
    // The run above made more than ten pieces, so a refusal of the fourth comes in the middle of
    // the world.
    EXPECT_FALSE(VrmlWriter::WriteWorld(*world, refusing));
}

} // namespace
} // namespace orbisk
