/*
 * Builds the bytes of compiled worlds by hand, passes them to CompiledSceneReader and inspects the
 * resulting scene or the reported error. The small helpers nest: TypeIndex and DeclIndex turn
 * names into the numbers that the format stores, NodeRecord and World wrap them into records and a
 * body, and Read runs Build and then ExecuteScope. Bodies start after the text header, so output
 * of CompiledSceneWriter has that header split off before it is read. All the readers share the
 * type table of test::Universe(), on which the type and field numbers depend.
 */
#include "loading/CompiledSceneReader.h"

#include "core/DefEntry.h"
#include "core/MFNode.h"
#include "core/SFInt32.h"
#include "core/SFRotation.h"
#include "loading/CompiledSceneWriter.h"
#include "loading/WorldHeader.h"
#include "runtime/DataChunk.h"
#include "runtime/StreamJob.h"
#include "tests/loading/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace orbisk {
namespace {

// The id expected for malformed data. The one damaged case that expects another id uses
// kErrSetEventValue.
constexpr int32_t kMsgCompilationError = 10001;

// Takes ints so that values such as 0xFF need no cast at the call, and appends them one at a time
// so that zero bytes stay in the string.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string out;
    for (int byte : bytes)
        out += static_cast<char>(byte);
    return out;
}

// Registered types are counted from 1, which leaves 0 free as the result after a failed lookup.
// The failure is recorded without stopping the test. Callers store the result as one byte, which
// works only up to 63, because bit 6 of a number's first byte is its sign.
int TypeIndex(std::string_view name)
{
    ProtoType& universe = test::Universe();
    for (int32_t i = 1; i <= universe.GetRegisteredTypeCount(); ++i) {
        if (name == universe.GetRegisteredType(i)->Name())
            return i;
    }
    ADD_FAILURE() << "no type " << name;
    return 0;
}

// Gives the position in declaration order, counted from 0 unlike the type numbers. The 0 returned
// after a failed lookup is therefore also a valid index, and only the recorded failure tells them
// apart.
int DeclIndex(std::string_view type, std::string_view field)
{
    NodeType* nodeType = test::Universe().GetRegisteredType(TypeIndex(type));
    for (int32_t i = 0; i < nodeType->GetDeclarationOrderCount(); ++i) {
        if (field == nodeType->GetDeclarationInOrder(i)->Name())
            return i;
    }
    ADD_FAILURE() << "no field " << field;
    return 0;
}

// A node record: no flags, the type, the two unused words, then the field records as given.
std::string NodeRecord(std::string_view type, int fieldCount = 0, std::string_view fields = {})
{
    // The field count must match the records in fields: nothing marks the end of a node, so a
    // wrong count makes the reader take the following bytes for something else.
    return Bytes({ 0, TypeIndex(type), 0, 0, fieldCount }) + std::string(fields);
}

// Header byte 0 and the counts 0, 0, roots, 0.
std::string World(int roots, std::string_view records)
{
    // The root count is written as one byte, so this helper suits small worlds; the test with 128
    // roots spells out its own header.
    return Bytes({ 0, 0, 0, roots, 0 }) + std::string(records);
}

// Stores the bits of the float with the highest byte first, whatever the byte order of the
// machine: 2.0f is 0x40000000 and gives 40 00 00 00. The memcpy reads the bits without breaking
// the aliasing rules.
std::string Float(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Bytes(
        { int(bits >> 24), int(bits >> 16 & 0xFF), int(bits >> 8 & 0xFF), int(bits & 0xFF) });
}

// Returns null when Build refuses the data. The reader and the world type are locals and go away
// on return, so the caller must hold the returned instance for as long as it uses nodes from it.
RefPtr<ProtoInstance> Read(std::string_view data)
{
    CompiledSceneReader reader(nullptr, nullptr, &test::Universe());
    RefPtr<ProtoType> world = reader.Build(data);
    return world ? reader.ExecuteScope(world.Get()) : nullptr;
}

TEST(CompiledSceneReaderTest, ReadsTheRootsThatTheCountsAnnounce)
{
    RefPtr<ProtoInstance> empty = Read(World(0, {}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(test::RootNodes(empty.Get()).empty());

    // Section 1 occupies no bytes: the node record follows the counts.
    const std::string group = NodeRecord("Group");
    EXPECT_EQ(test::RootNodes(Read(Bytes({ 0, 1, 0, 1, 0 }) + group).Get()).size(), 1u);
    // A record whose flags have bit 0 set is one byte and no node.
    EXPECT_EQ(test::RootNodes(Read(World(2, Bytes({ 1 }) + group)).Get()).size(), 1u);
    // The count 0x81 0x00 is 128.
    std::string many = Bytes({ 0, 0, 0, 0x81, 0x00, 0 });
    // Each record really has to be there, since the count is a promise about the bytes that
    // follow.
    for (int i = 0; i < 128; ++i)
        many += NodeRecord("WorldInfo");
    EXPECT_EQ(test::RootNodes(Read(many).Get()).size(), 128u);
}

// Calls the reader directly instead of through Read, because the DEF lookup needs the world type
// and not only its instance.
TEST(CompiledSceneReaderTest, ADefNameIsReadButDefinesNothing)
{
    CompiledSceneReader reader(nullptr, nullptr, &test::Universe());
    // Flag value 2 puts a name ended by a zero byte, then a number, before the type. The number
    // takes two bytes here, 0x81 0x05, which is 1 * 128 + 5 = 133. If the reader skipped the wrong
    // number of bytes, the type would be misread and the one root expected below would be missing.
    const std::string record
        = Bytes({ 2 }) + "Named" + Bytes({ 0, 0x81, 0x05, TypeIndex("Group"), 0, 0, 0 });
    RefPtr<ProtoType> world = reader.Build(World(1, record));
    ASSERT_TRUE(world);
    EXPECT_EQ(world->FindDefEntry("Named"), nullptr);
    EXPECT_EQ(test::RootNodes(reader.ExecuteScope(world.Get()).Get()).size(), 1u);
}

// Numbers hold seven bits a byte, highest group first, and bit 7 says that another byte follows.
// Bit 6 of the first byte is the sign: 0xC0 0x00 starts with -64 and gives -64 * 128 = -8192. For
// the same reason 64 needs a leading 0x80, as 0x40 alone would be -64.
TEST(CompiledSceneReaderTest, SignedVarintsTakeTheirSignFromBitSix)
{
    struct Case {
        std::string bytes;
        int32_t value;
    };
    // Only the first element names Case; the element type of the list is deduced from it, and the
    // plain braces after it convert to that type.
    for (const Case& c :
        { Case { Bytes({ 0x7F }), -1 }, { Bytes({ 0x3F }), 63 }, { Bytes({ 0xC0, 0x00 }), -8192 },
            { Bytes({ 0x80, 0x40 }), 64 }, { Bytes({ 0x87, 0xFF, 0xFF, 0xFF, 0x7F }), 2147483647 },
            { Bytes({ 0xF8, 0x80, 0x80, 0x80, 0x00 }), -2147483647 - 1 } }) {
        SCOPED_TRACE(c.value);
        const std::string record
            = NodeRecord("Switch", 1, Bytes({ DeclIndex("Switch", "whichChoice") }) + c.bytes);
        // Held in a variable because RootNodes gives plain pointers, which do not keep the scene
        // alive.
        RefPtr<ProtoInstance> scene = Read(World(1, record));
        const std::vector<Node*> roots = test::RootNodes(scene.Get());
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_EQ(
            static_cast<SFInt32*>(roots[0]->GetFieldByName("whichChoice"))->GetValue(), c.value);
    }
}

TEST(CompiledSceneReaderTest, RotationsAreStoredAsVectors)
{
    struct Case {
        float x, y, z;
        float axis[3];
        float angle;
    };
    // The length of the stored vector is the angle and its direction the axis: (3, 0, 4) has
    // length 5 and gives the axis (0.6, 0, 0.8). A zero vector has no direction, so it must come
    // out as the z axis with angle 0 and not as a division by zero.
    for (const Case& c : { Case { 0, 0, 2, { 0, 0, 1 }, 2 }, { 3, 0, 4, { 0.6f, 0, 0.8f }, 5 },
             { 0, 0, 0, { 0, 0, 1 }, 0 } }) {
        const std::string record = NodeRecord("Transform", 1,
            Bytes({ DeclIndex("Transform", "rotation") }) + Float(c.x) + Float(c.y) + Float(c.z));
        RefPtr<ProtoInstance> scene = Read(World(1, record));
        const std::vector<Node*> roots = test::RootNodes(scene.Get());
        ASSERT_EQ(roots.size(), 1u);
        const float* rotation
            = static_cast<SFRotation*>(roots[0]->GetFieldByName("rotation"))->GetValue();
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(rotation[i], c.axis[i]);
        EXPECT_FLOAT_EQ(rotation[3], c.angle);
    }
}

TEST(CompiledSceneReaderTest, DamagedFilesAreReportedAndGiveNoWorld)
{
    const int colorIndex = DeclIndex("Color", "color");
    const int childrenIndex = DeclIndex("Group", "children");
    std::string deep;
    // Each pass opens a Group whose children field holds one node, so the records nest instead of
    // following each other. The Group added after the loop closes the chain, which leaves the
    // depth as the only thing wrong with this data.
    for (int i = 0; i < CompiledSceneReader::kMaxNodeDepth + 1; ++i)
        deep += NodeRecord("Group", 1, Bytes({ childrenIndex, 1 }));
    deep += NodeRecord("Group");
    struct Case {
        const char* what;
        std::string data;
        int32_t id;
    };
    // Type 0 lies below the first registered number, and 0x7F reads as -1 for a type or a field
    // index. The count case stores 32 one bits with no children behind them. Each side of the
    // oversized image is 4 * 128 * 128 * 128 = 8388608, so the product of the sides does not fit
    // in 32 bits. The last case names an event where a field value belongs and has an error id of
    // its own.
    for (const Case& c :
        {
            Case { "no bytes", "", kMsgCompilationError },
            { "type 0", World(1, Bytes({ 0, 0, 0, 0, 0 })), kMsgCompilationError },
            { "type 60", World(1, Bytes({ 0, 60, 0, 0, 0 })), kMsgCompilationError },
            { "type -1", World(1, Bytes({ 0, 0x7F, 0, 0, 0 })), kMsgCompilationError },
            { "field index", World(1, NodeRecord("Group", 1, Bytes({ 0x7F }))),
                kMsgCompilationError },
            { "colours of another form",
                Bytes({ 0x10, 0, 0, 1, 0 }) + NodeRecord("Color", 1, Bytes({ colorIndex, 0 })),
                kMsgCompilationError },
            { "too deep", World(1, deep), kMsgCompilationError },
            { "count",
                World(1,
                    NodeRecord("Group", 1, Bytes({ childrenIndex, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F }))),
                kMsgCompilationError },
            { "image size",
                World(1,
                    NodeRecord("PixelTexture", 1,
                        Bytes({ DeclIndex("PixelTexture", "image"), 0x84, 0x80, 0x80, 0, 0x84, 0x80,
                            0x80, 0, 1 }))),
                kMsgCompilationError },
            { "image components",
                World(1,
                    NodeRecord(
                        "PixelTexture", 1, Bytes({ DeclIndex("PixelTexture", "image"), 1, 1, 5 }))),
                kMsgCompilationError },
            { "an event",
                World(1,
                    NodeRecord("Transform", 1,
                        Bytes({ DeclIndex("Transform", "set_scale") }) + Float(1) + Float(1)
                            + Float(1))),
                kErrSetEventValue },
        }) {
        SCOPED_TRACE(c.what);
        test::Reports reports;
        CompiledSceneReader reader(nullptr, nullptr, &test::Universe());
        EXPECT_FALSE(reader.Build(c.data));
        // Compares the whole list, so a damaged file has to give exactly one report, with no
        // second one from an outer level as the reader backs out.
        EXPECT_EQ(test::Reports::Ids(), std::vector<int32_t> { c.id });
    }
}

// A world with a value of every stored type, built from text.
constexpr std::string_view kEveryType = R"(
    Transform {
      translation 1 2 3  rotation 0 1 0 1.5  scale 2 2 2
      children [
        Shape {
          appearance Appearance {
            material Material { diffuseColor 1 0.5 0 shininess 0.25 }
            texture PixelTexture { image 2 1 3 0xFF0000 0x00FF00 repeatS FALSE }
          }
          geometry IndexedFaceSet {
            coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }
            color Color { color [ 1 0 0, 0 1 0, 0 0 1 ] }
            texCoord TextureCoordinate { point [ 0 0, 1 0, 0 1 ] }
            coordIndex [ 0 1 2 -1 ]
          }
        }
        WorldInfo { title "A world" info [ "one" "two \"quoted\"" ] }
        TimeSensor { cycleInterval 2.5 startTime 1e9 loop TRUE }
        OrientationInterpolator { key [ 0 1 ] keyValue [ 0 0 1 0, 1 0 0 3.14 ] }
        ScalarInterpolator { key [ 0 0.5 1 ] keyValue [ 1 2 3 ] }
        Switch { whichChoice -2 choice [ Group { } Group { } ] }
      ]
    }
    Viewpoint { position 0 0 10 description "home" }
)";

// Goes from text to scene to bytes and back. The two scenes are compared as text, then the copy is
// written again and must give the same bytes, which would also reveal a difference that the text
// form hides.
TEST(CompiledSceneReaderTest, WhatTheWriterWritesReadsBackToTheSameScene)
{
    RefPtr<ProtoInstance> scene = test::ReadText(kEveryType);
    ASSERT_TRUE(scene);
    CompiledSceneWriter writer(test::Universe());
    // Starts as false so that the check below proves that the writer set it.
    bool complete = false;
    const std::string file = writer.WriteWorld(test::RootNodes(scene.Get()), &complete);
    EXPECT_TRUE(complete);

    const WorldHeaderSplit split = SplitWorldHeader(file);
    ASSERT_EQ(RecognizeWorldHeader(split.line), WorldFormat::Vrml2Binary);
    RefPtr<ProtoInstance> copy = Read(split.rest.substr(kBinaryHeaderSkip));
    ASSERT_TRUE(copy);
    EXPECT_EQ(test::WriteRoots(copy.Get()), test::WriteRoots(scene.Get()));
    EXPECT_EQ(writer.WriteWorld(test::RootNodes(copy.Get())), file);

    // Every shorter file is damaged, wherever it stops.
    test::Reports reports;
    const std::string_view data = split.rest.substr(kBinaryHeaderSkip);
    // Starts with no bytes at all and stops one byte short of the full data, which was read
    // successfully above. A value cut in the middle and a missing last record must both make Build
    // fail.
    for (std::size_t size = 0; size < data.size(); ++size) {
        CompiledSceneReader reader(nullptr, nullptr, &test::Universe());
        ASSERT_FALSE(reader.Build(data.substr(0, size))) << size;
    }
}

// Gives each byte a chunk of its own, so every value longer than one byte crosses a chunk border.
// The chunks and the end mark are all posted before Build starts, so the reader finds the complete
// stream waiting.
TEST(CompiledSceneReaderTest, ReadsFromAStream)
{
    const std::string data = World(2, NodeRecord("Group") + NodeRecord("WorldInfo"));
    StreamJob job;
    for (char byte : data) {
        auto chunk = std::make_unique<uint8_t[]>(1);
        chunk[0] = static_cast<uint8_t>(byte);
        job.Post(new DataChunk(std::move(chunk), 1, 0, 4));
    }
    // Carries no bytes; kEndOfData in place of an offset-like zero tells the reader that the
    // stream is finished.
    job.Post(new DataChunk(nullptr, 0, ChunkBytes::kEndOfData, 4));
    CompiledSceneReader reader(nullptr, nullptr, &test::Universe());
    RefPtr<ProtoType> world = reader.Build(job);
    ASSERT_TRUE(world);
    EXPECT_EQ(test::RootNodes(reader.ExecuteScope(world.Get()).Get()).size(), 2u);
}

TEST(CompiledSceneReaderTest, TheWriterMarksNodesItCannotStore)
{
    // A NULL is simply not stored; the PROTO instance and the Script are lost.
    RefPtr<ProtoInstance> scene = test::ReadText(
        "PROTO P [ ] { Group { } } Group { children [ P { } Script { } NULL Group { } ] }");
    ASSERT_TRUE(scene);
    CompiledSceneWriter writer(test::Universe());
    // Starts as true, the opposite of the round trip test, so that the writer has to clear it.
    bool complete = true;
    const std::string file = writer.WriteWorld(test::RootNodes(scene.Get()), &complete);
    EXPECT_FALSE(complete);
    RefPtr<ProtoInstance> copy = Read(SplitWorldHeader(file).rest.substr(kBinaryHeaderSkip));
    const std::vector<Node*> roots = test::RootNodes(copy.Get());
    ASSERT_EQ(roots.size(), 1u);
    // Of the four entries only the plain Group comes back. The Group inside P is not stored in
    // place of the instance, and the NULL leaves no empty entry behind.
    EXPECT_EQ(static_cast<MFNode*>(roots[0]->GetFieldByName("children"))->GetCount(), 1);
}

} // namespace
} // namespace orbisk
