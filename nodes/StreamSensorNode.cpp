/*
 * Buffers streamed data by stream number and plays it out as events, at most one value per stream
 * and clock time. The client's messages fill m_streams through Entry. Tick settles the activity,
 * then ProcessStreams takes from those entries, interpolating key records or numbering audio
 * packets, and Emit sends the result through the streamMap node. StreamEnded looks at the same
 * entries, so what FindKeys and NextAudioPacket leave behind decides when the presentation is
 * over. SetActive starts and stops the client, which the first attachment creates.
 */
#include "nodes/StreamSensorNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/EventManager.h"
#include "core/FieldSlot.h"
#include "core/MFInt32.h"
#include "core/MFString.h"
#include "core/RotationMath.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFNode.h"
#include "core/SFRotation.h"
#include "core/SFTime.h"
#include "core/SFVec3f.h"
#include "nodes/StreamClient.h"
#include "platform/media/StreamData.h"

#include <algorithm>
#include <cstring>

namespace orbisk {

namespace {

constexpr int32_t kColorKeys = static_cast<int32_t>(StreamType::kColorKeys);
constexpr int32_t kFloatKeys = static_cast<int32_t>(StreamType::kFloatKeys);
constexpr int32_t kVectorKeys = static_cast<int32_t>(StreamType::kVectorKeys);
constexpr int32_t kRotationKeys = static_cast<int32_t>(StreamType::kRotationKeys);
constexpr int32_t kAudio = static_cast<int32_t>(StreamType::kAudio);
// The part of the 64-byte header block that goes out as audio packet 0; the streaming audio clip
// reads exactly these 18 bytes as its wave format.
constexpr size_t kWaveFormatBytes = 18;

// Floats of a key stream's value; 0 for streams that carry no keys.
int ValueFloats(int32_t type)
{
    switch (type) {
    case kColorKeys:
    case kVectorKeys:
        return 3;
    case kFloatKeys:
        return 1;
    case kRotationKeys:
        return 4;
    default:
        return 0;
    }
}

// A key record: its time in milliseconds, then the value's floats.
size_t RecordBytes(int32_t type)
{
    // A float key takes 4 + 4 = 8 bytes, a color or vector key 16 and a rotation key 20.
    return 4 + 4 * static_cast<size_t>(ValueFloats(type));
}

int32_t ReadInt(const uint8_t* bytes)
{
    // Copied rather than cast, because the bytes come from a byte buffer that promises no int32_t
    // alignment; the value is taken in host byte order.
    int32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

float ReadFloat(const uint8_t* bytes)
{
    float value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// An audio packet: its sequence number, the byte count, then the bytes packed into the elements
// in memory order, the last one padded with zeros.
std::unique_ptr<FieldValue> MakePacket(int32_t sequence, const uint8_t* bytes, size_t count)
{
    // Rounds the bytes up to whole elements: 5 bytes need 2 + 8 / 4 = 4 elements. The exact count
    // in element 1 lets the receiver leave out the padding.
    std::vector<int32_t> elements(2 + (count + 3) / 4, 0);
    elements[0] = sequence;
    elements[1] = static_cast<int32_t>(count);
    // The end packet passes a null pointer with a count of 0, which must not reach memcpy.
    if (count > 0)
        std::memcpy(elements.data() + 2, bytes, count);
    return std::make_unique<MFInt32>(elements.data(), static_cast<int32_t>(elements.size()));
}

} // namespace

const NodeFieldBinding StreamSensorNode::kFields[] = {
    BindField<&StreamSensorNode::m_startTime>("startTime"),
    BindField<&StreamSensorNode::m_stopTime>("stopTime"),
    BindField<&StreamSensorNode::m_url>("url"),
    BindField<&StreamSensorNode::m_streamMap>("streamMap"),
};
const NodeEventBinding StreamSensorNode::kEvents[] = {
    BindEventIn<&StreamSensorNode::SetStartTime>("startTime"),
    BindEventIn<&StreamSensorNode::SetStopTime>("stopTime"),
};
const NodeClassDescriptor StreamSensorNode::kClass
    = { "#StreamSensor", &MakeNode<StreamSensorNode>, kFields, kEvents };

StreamSensorNode::StreamSensorNode()
    : m_streams(StreamTypeTable::kInitialSize)
{
}

StreamSensorNode::~StreamSensorNode()
{
    // The client goes first: its engine threads post to this node until then.
    m_client.reset();
    DeleteFieldValues(*this, kFields);
}

void StreamSensorNode::DoAttach(Node* parent, bool hidden)
{
    AddParent(parent);
    if (GetParents().size() == 1) {
        // Only the first parent registers the node for ticks; DetachFrom undoes it when the last
        // one goes.
        RegisterTime();
        // Attached again after losing every parent: the client of the first attachment goes on.
        if (!m_client && m_url && m_url->GetCount() > 0) {
            const char* url = m_url->Get1Value(0);
            m_client = std::make_unique<StreamClient>(*this, url ? url : "");
        }
    }
    SetModified(0);
}

void StreamSensorNode::DetachFrom(Node* parent)
{
    if (parent && RemoveParent(parent) && GetParents().empty())
        UnregisterTime();
}

StreamSensorNode::StreamEntry* StreamSensorNode::Entry(uint32_t stream)
{
    if (stream >= kMaxStreamNumber)
        return nullptr;
    size_t size = m_streams.size();
    // Doubling ends only because the table starts at kInitialSize, which must be above zero, and
    // never shrinks. Growing may move the entries, so a pointer from an earlier call must not be
    // kept across this one.
    while (size <= stream)
        size *= 2;
    m_streams.resize(size);
    return &m_streams[stream];
}

void StreamSensorNode::SetStreamHeader(
    uint32_t stream, int32_t type, const std::array<uint8_t, 64>& block)
{
    StreamEntry* entry = Entry(stream);
    if (!entry)
        return;
    entry->type = type;
    entry->header = block;
    // A first header for stream 3 makes the count 4; streams 0 to 2 then keep type -1 until their
    // own headers come.
    m_streamCount = std::max(m_streamCount, stream + 1);
}

void StreamSensorNode::AddStreamData(uint32_t stream, int32_t time, std::vector<uint8_t>& bytes)
{
    StreamEntry* entry = Entry(stream);
    // The subtraction cannot wrap: data grows only below, after this check, so its size never
    // exceeds kMaxStreamBytes.
    if (!entry || bytes.size() > kMaxStreamBytes - entry->data.size())
        return;
    if (ValueFloats(entry->type) > 0) {
        const size_t record = RecordBytes(entry->type);
        // Key times are relative to their packet: a record at 40 in a packet at 5000 is stored as
        // 5040, on the scale of the stream's position. Bytes after the last whole record are not
        // shifted.
        for (size_t at = 0; at + record <= bytes.size(); at += record) {
            // Wrapping, not overflowing: a hostile time only misplaces its own keys.
            const int32_t shifted = static_cast<int32_t>(
                static_cast<uint32_t>(ReadInt(bytes.data() + at)) + static_cast<uint32_t>(time));
            std::memcpy(bytes.data() + at, &shifted, 4);
        }
    }
    if (entry->data.empty())
        entry->data = std::move(bytes);
    else
        entry->data.insert(entry->data.end(), bytes.begin(), bytes.end());
}

void StreamSensorNode::SetStreamValue(uint32_t stream, int32_t value)
{
    if (StreamEntry* entry = Entry(stream))
        entry->time = value;
}

void StreamSensorNode::MarkStream(uint32_t stream)
{
    if (StreamEntry* entry = Entry(stream))
        entry->end = true;
}

bool StreamSensorNode::StreamEnded(StreamEntry& entry) const
{
    // An entry still without a header counts as not ended, so a gap in the stream numbers keeps
    // the presentation going.
    if (!entry.end || entry.type == -1)
        return false;
    bool ended;
    if (entry.type == kAudio) {
        // Its end packet must have gone out too: the clip ends its sounds by it.
        ended = entry.data.empty() && entry.endSent;
    } else if (ValueFloats(entry.type) > 0) {
        // FindKeys never removes the last record, so one left over means that no pair remains to
        // interpolate. A float stream is through at 8 bytes or fewer.
        ended = entry.data.size() <= RecordBytes(entry.type);
    } else {
        ended = true;
    }
    // Drops the leftover key too, so asking again gives the same answer.
    if (ended)
        entry.data.clear();
    return ended;
}

bool StreamSensorNode::AllStreamsEnded()
{
    // Before the first header there is nothing to judge by; answering true would finish a
    // presentation that is still waiting for its data.
    if (m_streamCount == 0)
        return false;
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        // The first stream still running ends the check, so streams after it are not cleared in
        // this pass.
        if (!StreamEnded(m_streams[i]))
            return false;
    }
    return true;
}

void StreamSensorNode::CheckStop(double now)
{
    if (!m_active)
        return;
    if (now >= EffectiveStopTime()) {
        SetActive(false, now);
    } else if (!IsStillPlaying()) {
        // Until a new start time: the start check would begin the ended presentation again at
        // once.
        m_finished = true;
        SetActive(false, now);
    }
}

void StreamSensorNode::SetActive(bool active, double)
{
    // Repeated calls stop here, so the event goes out and the client is begun or stopped once per
    // change.
    if (active == m_active)
        return;
    m_active = active;
    SetEventOut(BuiltinEventOutIndex(BuiltinType::StreamSensor, "isActive"), SFBool(active),
        EventCascade::Current);
    if (m_client) {
        if (active)
            m_client->Begin();
        else
            m_client->Stop();
    }
}

void StreamSensorNode::Tick()
{
    if (!m_clock)
        return;
    const double now = m_clock->GetNow();
    // The activity is settled first, so a tick that ends the presentation sends no more values.
    CheckActivity(now);
    if (m_active)
        ProcessStreams(now);
}

std::unique_ptr<FieldValue> StreamSensorNode::FindKeys(StreamEntry& entry) const
{
    const size_t record = RecordBytes(entry.type);
    const size_t records = entry.data.size() / record;
    const uint8_t* data = entry.data.data();
    const int32_t now = entry.time;
    // Nothing is sent before the first key's time, and the records stay for a later position.
    if (records == 0 || now < ReadInt(data))
        return nullptr;
    size_t k = 0;
    // Finds the pair around the position. With keys at 0, 100 and 200, a position of 150 stops at
    // k = 1 and gives f = 0.5; exactly 100 stops at k = 0 with f = 1, which is the second key's
    // value.
    while (k + 1 < records && ReadInt(data + (k + 1) * record) < now)
        ++k;
    std::unique_ptr<FieldValue> value;
    // Past the last key there is no pair: keys at 100 and 200 with a position of 250 give no
    // value, but the erase below still removes the first record, which lets StreamEnded see the
    // end.
    if (k + 1 < records) {
        const uint8_t* a = data + k * record;
        const uint8_t* b = a + record;
        const int32_t ta = ReadInt(a);
        const int32_t tb = ReadInt(b);
        // Doubles keep the differences from overflowing int32_t, and two keys at the same time
        // would otherwise divide by zero. The search above leaves ta <= now <= tb, so f stays
        // within 0..1.
        const double f = tb == ta ? 0.0 : (double(now) - ta) / (double(tb) - ta);
        double v[4] = {};
        if (entry.type == kRotationKeys) {
            double r1[4];
            double r2[4];
            for (int i = 0; i < 4; ++i) {
                r1[i] = ReadFloat(a + 4 + 4 * i);
                r2[i] = ReadFloat(b + 4 + 4 * i);
            }
            // Rotations are interpolated as axis and angle together; mixing the four floats one by
            // one would not give a steady turn.
            SlerpAxisAngleD(r1, r2, f, v);
        } else {
            for (int i = 0; i < ValueFloats(entry.type); ++i) {
                const double va = ReadFloat(a + 4 + 4 * i);
                v[i] = va + f * (ReadFloat(b + 4 + 4 * i) - va);
            }
        }
        const auto x = static_cast<float>(v[0]);
        const auto y = static_cast<float>(v[1]);
        const auto z = static_cast<float>(v[2]);
        switch (entry.type) {
        case kColorKeys:
            value = std::make_unique<SFColor>(x, y, z);
            break;
        case kFloatKeys:
            value = std::make_unique<SFFloat>(x);
            break;
        case kVectorKeys:
            value = std::make_unique<SFVec3f>(x, y, z);
            break;
        default:
            value = std::make_unique<SFRotation>(x, y, z, static_cast<float>(v[3]));
            break;
        }
    }
    // Record k stays at the front, because the next position may still lie between it and its
    // successor. Removed keys are gone, so a position that moves back before record k gives no
    // value.
    entry.data.erase(entry.data.begin(), entry.data.begin() + static_cast<ptrdiff_t>(k * record));
    return value;
}

std::unique_ptr<FieldValue> StreamSensorNode::NextAudioPacket(StreamEntry& entry) const
{
    std::unique_ptr<FieldValue> packet;
    // ProcessStreams raises packetCount after each packet, so the format goes out as 0 and the
    // samples follow as 1, 2 and so on. At most one packet leaves per call, and the end packet
    // waits until the buffered bytes are gone.
    if (entry.packetCount == 0) {
        packet = MakePacket(0, entry.header.data(), kWaveFormatBytes);
    } else if (!entry.data.empty()) {
        // Everything gathered since the last packet leaves as one, so a packet's size depends on
        // how much arrived between ticks.
        packet = MakePacket(entry.packetCount, entry.data.data(), entry.data.size());
        entry.data.clear();
    } else if (entry.end && !entry.endSent) {
        packet = MakePacket(-1, nullptr, 0);
        entry.endSent = true;
    }
    return packet;
}

void StreamSensorNode::ProcessStreams(double now)
{
    for (uint32_t stream = 0; stream < m_streamCount; ++stream) {
        StreamEntry& entry = m_streams[stream];
        // A second tick at the same clock time sends nothing more for a stream that has already
        // sent.
        if (entry.type == -1 || entry.lastEmission == now)
            continue;
        std::unique_ptr<FieldValue> value;
        if (entry.type == kAudio)
            value = NextAudioPacket(entry);
        else if (ValueFloats(entry.type) > 0 && entry.time != -1)
            value = FindKeys(entry);
        // Leaving before the count is raised keeps the audio sequence free of gaps on ticks
        // without data.
        if (!value)
            continue;
        entry.lastEmission = now;
        ++entry.packetCount;
        Emit(stream, *value);
    }
}

void StreamSensorNode::Emit(uint32_t stream, const FieldValue& value)
{
    Node* map = m_streamMap ? m_streamMap->GetNode() : nullptr;
    // The stream number doubles as the field index in the map node. A value without a matching
    // slot is not kept for later; ProcessStreams has already counted it.
    if (!map || stream >= static_cast<uint32_t>(map->GetFieldSlotCount()))
        return;
    const FieldSlot* slot = map->GetFieldSlot(static_cast<int32_t>(stream));
    if (!slot || slot->GetType() != value.GetType())
        return;
    map->SetEventOut(static_cast<int32_t>(stream), value, EventCascade::Current);
}

} // namespace orbisk
