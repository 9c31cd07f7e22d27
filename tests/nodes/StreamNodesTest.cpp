#include "core/FieldSlot.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFNode.h"
#include "core/SFRotation.h"
#include "core/SFTime.h"
#include "core/SFVec3f.h"
#include "core/SceneBuilder.h"
#include "nodes/SoundListener3D.h"
#include "nodes/StreamSensorNode.h"
#include "nodes/StreamingAudioClipNode.h"
#include "platform/media/StreamData.h"
#include "platform/sound/SoundDevice.h"
#include "tests/nodes/EventLog.h"
#include "tests/nodes/NodeViewTest.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/SoundFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orbisk {
namespace {

constexpr int kMixRate = 44100;
constexpr int kPassFrames = kMixRate / 50;

// A world of a stream sensor whose streamMap is a PROTO with one eventOut per stream, and a
// streaming clip in a Sound fed by stream 0, heard through a loopback device. The test hands the
// sensor what a client's messages would, and runs 20 ms passes on the world's clock.
const char* const kWorld = R"(#VRML V2.0 utf8
PROTO Streams [ eventOut MFInt32 audio eventOut SFColor tint eventOut SFFloat level
  eventOut SFVec3f place eventOut SFRotation turn ] { Group { } }
DEF MAP Streams { }
DEF SENSORS Group { }
DEF SOUND Sound { }
)";

class StreamNodesTest : public test::NodeViewTest {
protected:
    void SetUp() override
    {
        m_previousOpener
            = SoundListener3D::SetDeviceOpener([] { return SoundDevice::OpenLoopback(kMixRate); });
        SoundListener3D::SetFocusBrowser(nullptr);
        test::NodeViewTest::SetUp();
        if (HasFatalFailure())
            return;
        m_events.UpdateTime(1000.0);
        ASSERT_TRUE(Show(kWorld));
        // The extension types as their URNs give them, placed as the world would place them.
        SceneBuilder builder(nullptr, nullptr, &test::Universe());
        m_sensorNode = builder.CreateNode("#StreamSensor");
        m_clipNode = builder.CreateNode("#StreamingAudioClip");
        m_sensor = As<StreamSensorNode>(m_sensorNode.Get());
        m_clip = As<StreamingAudioClipNode>(m_clipNode.Get());
        ASSERT_NE(m_sensor, nullptr);
        ASSERT_NE(m_clip, nullptr);
        m_sensor->GetFieldByName("streamMap")->Assign(SFNode(Def("MAP")));
        Node* nodes[] = { m_sensor };
        Send(Def("SENSORS"), "addChildren", std::make_unique<MFNode>(nodes, 1));
        Send(Def("SOUND"), "source", std::make_unique<SFNode>(m_clip));
        ASSERT_TRUE(Def("MAP")->AddRouteByName("audio", m_clip, "set_data", true));
        m_log.Listen(Def("MAP"), { "tint", "level", "place", "turn", "audio" });
        m_log.Listen(m_sensor, { "isActive" });
    }
    void TearDown() override
    {
        test::NodeViewTest::TearDown();
        SoundListener3D::SetDeviceOpener(m_previousOpener);
    }

    // One pass: the clock moves 20 ms, the sensor and the clip tick, the world's events run and
    // 20 ms are mixed.
    std::vector<int16_t> Pass()
    {
        m_events.UpdateTime(m_events.GetNow() + 0.02);
        m_events.TickTimeDependents();
        while (m_events.ProcessPendingNodes())
            m_events.TickTimeDependents();
        std::vector<int16_t> mixed(2 * kPassFrames);
        if (SoundListener3D* listener = SoundListener3D::GetInstance()) {
            listener->Update();
            listener->GetDevice()->Render(mixed.data(), kPassFrames);
        }
        return mixed;
    }
    void Start() { m_sensor->SetStartTime(SFTime(m_events.GetNow())); }

    void Header(uint32_t stream, int32_t type, std::string_view format = {})
    {
        std::array<uint8_t, 64> block {};
        std::copy_n(format.begin(), std::min(format.size(), block.size()), block.begin());
        m_sensor->SetStreamHeader(stream, type, block);
    }
    // Key records in host order: time, then the value's floats.
    void Keys(uint32_t stream, int32_t packetTime, std::initializer_list<float> numbers, int floats)
    {
        std::vector<uint8_t> bytes;
        int i = 0;
        for (float number : numbers) {
            uint8_t word[4];
            if (i++ % (floats + 1) == 0) {
                const auto time = static_cast<int32_t>(number);
                std::memcpy(word, &time, 4);
            } else {
                std::memcpy(word, &number, 4);
            }
            bytes.insert(bytes.end(), word, word + 4);
        }
        m_sensor->AddStreamData(stream, packetTime, bytes);
    }
    void Data(uint32_t stream, std::string_view text)
    {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        m_sensor->AddStreamData(stream, 0, bytes);
    }
    static std::vector<int32_t> Elements(const MFInt32* value)
    {
        return value
            ? std::vector<int32_t>(value->GetItems(), value->GetItems() + value->GetCount())
            : std::vector<int32_t> {};
    }

    RefPtr<Node> m_sensorNode;
    RefPtr<Node> m_clipNode;
    StreamSensorNode* m_sensor = nullptr;
    StreamingAudioClipNode* m_clip = nullptr;
    test::EventLog m_log;

private:
    SoundListener3D::DeviceOpener m_previousOpener = nullptr;
};

// Keys at 0 ms and 1000 ms; the stream's position decides the value sent from the stream's
// eventOut. Rotations turn along the shorter arc.
TEST_F(StreamNodesTest, KeyStreamsSendTheValueAtTheStreamsPosition)
{
    Header(1, 0);
    Keys(1, 0, { 0, 0, 0, 0, 1000, 1, 0.5f, 0 }, 3);
    Header(2, 1);
    Keys(2, 0, { 0, 0, 1000, 10 }, 1);
    Header(3, 3);
    // The packet's time moves its keys: these lie at 500 and 1500 ms.
    Keys(3, 500, { 0, 2, 2, 2, 1000, 4, 4, 4 }, 3);
    Header(4, 4);
    Keys(4, 0, { 0, 0, 1, 0, 0, 1000, 0, 1, 0, 1 }, 4);
    for (uint32_t stream = 1; stream <= 4; ++stream)
        m_sensor->SetStreamValue(stream, 250);
    Start();
    Pass();
    const auto* tint = m_log.Last<SFColor>("tint");
    const auto* level = m_log.Last<SFFloat>("level");
    const auto* turn = m_log.Last<SFRotation>("turn");
    ASSERT_TRUE(tint && level && turn);
    EXPECT_FLOAT_EQ(level->GetValue(), 2.5f);
    EXPECT_FLOAT_EQ(tint->GetG(), 0.125f);
    EXPECT_NEAR(turn->GetAngle(), 0.25f, 1e-5f);
    EXPECT_EQ(m_log.Last<SFVec3f>("place"), nullptr) << "250 ms lies before the first key";

    m_log.Clear();
    m_sensor->SetStreamValue(3, 1000);
    m_sensor->SetStreamValue(2, 2000);
    Pass();
    ASSERT_NE(m_log.Last<SFVec3f>("place"), nullptr);
    EXPECT_FLOAT_EQ(m_log.Last<SFVec3f>("place")->GetX(), 3);
    EXPECT_EQ(m_log.Last<SFFloat>("level"), nullptr) << "past its last key a stream sends nothing";
}

TEST_F(StreamNodesTest, StartTimeZeroNeverStartsTheSensor)
{
    Header(2, 1);
    Keys(2, 0, { 0, 0, 1000, 10 }, 1);
    m_sensor->SetStreamValue(2, 500);
    m_sensor->SetStartTime(SFTime(0));
    for (int i = 0; i < 5; ++i)
        Pass();
    EXPECT_EQ(m_log.Size(), 0u);
}

// The stop time ends an activity without finishing the presentation (as the end of every stream
// does): a stop time moved later starts the sensor again without a new start time.
TEST_F(StreamNodesTest, AStopTimeMovedLaterStartsTheSensorAgain)
{
    Header(2, 1);
    Keys(2, 0, { 0, 0, 1000, 10 }, 1);
    m_sensor->SetStreamValue(2, 500);
    const double start = m_events.GetNow();
    Start();
    m_sensor->SetStopTime(SFTime(start + 0.05));
    for (int i = 0; i < 4; ++i)
        Pass();
    EXPECT_FALSE(m_sensor->IsActive());
    m_sensor->SetStopTime(SFTime(start + 10.0));
    Pass();
    EXPECT_TRUE(m_sensor->IsActive());
    std::vector<std::string> activity = m_log.Names();
    std::erase_if(activity, [](const std::string& name) { return !name.starts_with("isActive"); });
    EXPECT_EQ(activity,
        (std::vector<std::string> { "isActive TRUE", "isActive FALSE", "isActive TRUE" }));
}

// Values go out only from an eventOut of the stream's number and of the value's type.
TEST_F(StreamNodesTest, StreamsWithoutAFittingEventOutSendNothing)
{
    Header(1, 1); // a float stream on the colour eventOut
    Keys(1, 0, { 0, 0, 1000, 10 }, 1);
    Header(9, 1); // beyond the map's eventOuts
    Keys(9, 0, { 0, 0, 1000, 10 }, 1);
    m_sensor->SetStreamValue(1, 500);
    m_sensor->SetStreamValue(9, 500);
    Start();
    Pass();
    EXPECT_EQ(m_log.Names(), (std::vector<std::string> { "isActive TRUE" }));
}

TEST_F(StreamNodesTest, TheStreamTableGrowsByDoublingUpToTheCap)
{
    EXPECT_EQ(m_sensor->GetStreamTableSize(), 128u);
    Header(200, 1);
    EXPECT_EQ(m_sensor->GetStreamTableSize(), 256u);
    Header(kMaxStreamNumber, 1);
    m_sensor->MarkStream(UINT32_MAX);
    EXPECT_EQ(m_sensor->GetStreamTableSize(), 256u);
}

TEST_F(StreamNodesTest, AStreamKeepsAtMostItsCapOfData)
{
    Header(2, 1);
    // Keys all at 0 ms up to the cap: a stream at 500 ms has passed them.
    std::vector<uint8_t> full(StreamSensorNode::kMaxStreamBytes - 8);
    m_sensor->AddStreamData(2, 0, full);
    // Beyond the cap: dropped, or these would give 5 at 500 ms.
    Keys(2, 0, { 0, 0, 1000, 10 }, 1);
    m_sensor->SetStreamValue(2, 500);
    Start();
    Pass();
    EXPECT_EQ(m_log.Last<SFFloat>("level"), nullptr);
}

// The audio stream's first packet carries its wave format, then each tick sends what arrived as
// one numbered packet; after the end mark comes {-1, 0}, and once every stream has ended the
// sensor stops and stays stopped until its next start time. The clip plays what it is routed.
TEST_F(StreamNodesTest, AnAudioStreamPlaysThroughTheStreamingClip)
{
    const test::FmtSpec spec { .channels = 1, .rate = 22050 };
    const std::string format = test::FmtChunk({ .channels = 1, .rate = 22050, .length = 18 });
    m_clip->SetStartTime(SFTime(m_events.GetNow()));
    Header(0, 6, std::string_view(format).substr(8, 18));
    Data(0, test::ToneSamples(spec, 0.5, 440));
    Start();
    std::vector<int16_t> heard;
    auto hear = [&] {
        const std::vector<int16_t> mixed = Pass();
        heard.insert(heard.end(), mixed.begin(), mixed.end());
    };
    hear();
    EXPECT_EQ(Elements(m_log.Last<MFInt32>("audio")).at(1), 18);
    EXPECT_EQ(m_clip->GetFormatBlock()[2], 1) << "one channel";
    hear();
    const std::vector<int32_t> samples = Elements(m_log.Last<MFInt32>("audio"));
    EXPECT_EQ(samples.at(0), 1);
    EXPECT_EQ(samples.at(1), 22050);

    m_sensor->MarkStream(0);
    for (int i = 0; i < 40; ++i)
        hear();
    // The half second of the tone, whole, at its pitch and at one level throughout.
    const test::AudibleSpan span = test::FindAudible(heard);
    const double seconds = double(span.Frames()) / kMixRate;
    EXPECT_NEAR(seconds, 0.5, 0.03);
    EXPECT_NEAR(test::RisingZeroCrossings(heard, span.first, span.end) / seconds, 440.0, 5.0);
    const size_t middle = span.first + span.Frames() / 2;
    const double firstHalf = test::Rms(heard, span.first, middle);
    EXPECT_GT(firstHalf, 0.05);
    EXPECT_NEAR(test::Rms(heard, middle, span.end) / firstHalf, 1.0, 0.05);
    EXPECT_EQ(Elements(m_log.Last<MFInt32>("audio")), (std::vector<int32_t> { -1, 0 }));
    EXPECT_FALSE(m_sensor->IsActive());
    const std::vector<std::string> names = m_log.Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "isActive FALSE"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "audio"), 3);
}

// Packets are handed on in sequence order: 2, 0, 1 arrive and go as 0, 1, 2; a missing 3 holds
// back 4 and 5. Broken packets are refused.
TEST_F(StreamNodesTest, TheClipHandsPacketsOnInSequenceOrder)
{
    auto send = [this](std::vector<int32_t> elements) {
        m_clip->SetData(MFInt32(elements.data(), static_cast<int32_t>(elements.size())));
    };
    send({ 2, 4, 1 });
    send({ 0, 18, 0x00010001, 0x5622, 0xAC44, 0x00100002, 0 });
    send({ 1, 4, 1 });
    EXPECT_EQ(m_clip->GetWaitingPacketCount(), 3u);
    Pass();
    EXPECT_EQ(m_clip->GetNextSequence(), 3);
    EXPECT_EQ(m_clip->GetWaitingPacketCount(), 0u);
    EXPECT_EQ(m_clip->GetFormatBlock()[4], 0x22) << "packet 0 kept as the format";

    send({ 5, 4, 1 });
    send({ 4, 4, 1 });
    Pass();
    EXPECT_EQ(m_clip->GetNextSequence(), 3);
    EXPECT_EQ(m_clip->GetWaitingPacketCount(), 2u);

    for (const std::vector<int32_t>& broken :
        std::vector<std::vector<int32_t>> { { 6 }, // one element
            { 6, -4, 1 }, // a negative byte count
            { 6, 9, 1, 2 }, // more bytes than it holds
            { 1, 4, 1 }, // played already
            { -7, 0 } }) {
        send(broken);
    }
    EXPECT_EQ(m_clip->GetWaitingPacketCount(), 2u);
    send({ 3, 4, 1 });
    Pass();
    EXPECT_EQ(m_clip->GetNextSequence(), 6);

    // Packets waiting for one that never comes are capped.
    for (int32_t i = 0; i < 300; ++i)
        send({ 100 + i, 0 });
    EXPECT_EQ(m_clip->GetWaitingPacketCount(), StreamingAudioClipNode::kMaxWaitingPackets);
}

} // namespace
} // namespace orbisk
