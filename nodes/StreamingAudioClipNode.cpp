/*
 * Orders numbered audio packets and feeds them to the sources of the Sounds that use this clip.
 * SetData checks a packet and files it in m_packets; each Tick then settles the activity, and
 * ProcessPackets hands over the run of packets whose turn has come, tracked by m_nextSequence.
 * Packet 0 only fills m_format, which is decoded again for every packet of samples. All contact
 * with the sources goes through m_users, which also answers whether they are ready and still
 * playing.
 */
#include "nodes/StreamingAudioClipNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/EventManager.h"
#include "core/MFInt32.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "nodes/SoundNode.h"
#include "platform/sound/WaveFormat.h"

#include <algorithm>
#include <cstring>

namespace orbisk {

namespace {

constexpr int32_t kEndSequence = -1;

uint16_t Read16(const uint8_t* bytes)
{
    // Built from single bytes, so the result depends on neither the host's byte order nor
    // alignment: 0x44 0xAC gives 0xAC44.
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t Read32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16
        | uint32_t(bytes[3]) << 24;
}

// The wave format record at the start of the block, little-endian as the packet carried it.
WaveFormat ReadWaveFormat(const std::array<uint8_t, 20>& block)
{
    // The offsets follow the packed record and end at byte 18; the last two bytes of the block are
    // not read.
    WaveFormat format;
    format.formatTag = Read16(&block[0]);
    format.channels = Read16(&block[2]);
    format.samplesPerSec = Read32(&block[4]);
    format.avgBytesPerSec = Read32(&block[8]);
    format.blockAlign = Read16(&block[12]);
    format.bitsPerSample = Read16(&block[14]);
    format.extraSize = Read16(&block[16]);
    return format;
}

} // namespace

const NodeFieldBinding StreamingAudioClipNode::kFields[] = {
    BindField<&StreamingAudioClipNode::m_description>("description"),
    BindField<&StreamingAudioClipNode::m_pitch>("pitch"),
    BindField<&StreamingAudioClipNode::m_startTime>("startTime"),
    BindField<&StreamingAudioClipNode::m_stopTime>("stopTime"),
};
const NodeEventBinding StreamingAudioClipNode::kEvents[] = {
    BindEventIn<&StreamingAudioClipNode::SetData>("set_data"),
    BindEventIn<&StreamingAudioClipNode::SetDescription>("description"),
    BindEventIn<&StreamingAudioClipNode::SetPitch>("pitch"),
    BindEventIn<&StreamingAudioClipNode::SetStartTime>("startTime"),
    BindEventIn<&StreamingAudioClipNode::SetStopTime>("stopTime"),
};
const NodeClassDescriptor StreamingAudioClipNode::kClass
    = { "#StreamingAudioClip", &MakeNode<StreamingAudioClipNode>, kFields, kEvents };

StreamingAudioClipNode::~StreamingAudioClipNode()
{
    DeleteFieldValues(*this, kFields);
}

float StreamingAudioClipNode::Pitch() const
{
    return m_pitch ? m_pitch->GetValue() : 1.0f;
}

void StreamingAudioClipNode::DoAttach(Node* parent, bool hidden)
{
    AddParent(parent);
    if (!CheckParentKind(kKindSound, "StreamingAudioClip")) {
        // The parent was added before its kind was checked, so a refused one is taken out again
        // and never becomes a user.
        RemoveParent(parent);
        return;
    }
    auto* sound = As<SoundNode>(parent);
    Node* placing = sound && sound->GetParent() ? sound->GetParent()->GetEnclosingGroup() : nullptr;
    // A Sound attached later starts from the current pitch, since BroadcastPitch has reached only
    // the users of its time.
    m_users.AddPcmUser(parent, sound, placing, Pitch());
    if (GetParents().size() == 1)
        RegisterTime();
    SetModified(0);
}

void StreamingAudioClipNode::DetachFrom(Node* parent)
{
    const bool removed = parent && RemoveParent(parent);
    m_users.Remove(parent);
    if (removed && GetParents().empty())
        UnregisterTime();
}

void StreamingAudioClipNode::SetData(const MFInt32& value)
{
    const int32_t count = value.GetCount();
    if (count < 2)
        return;
    const int32_t sequence = value.Get1Value(0);
    const int32_t bytes = value.Get1Value(1);
    // A count the packet cannot hold is refused rather than read short; a sequence already
    // played could never take its turn and would hold back every later packet.
    if (bytes < 0 || bytes > 4 * (static_cast<int64_t>(count) - 2))
        return;
    if (sequence < kEndSequence || (sequence >= 0 && sequence < m_nextSequence))
        return;
    if (m_packets.size() >= kMaxWaitingPackets)
        return;
    Packet packet { sequence, std::vector<uint8_t>(static_cast<size_t>(bytes)) };
    if (bytes > 0)
        std::memcpy(packet.bytes.data(), value.GetItems() + 2, packet.bytes.size());
    auto place = m_packets.end();
    if (sequence != kEndSequence) {
        // With 3 and 5 waiting, 4 is placed before 5. ProcessPackets relies on this order, as it
        // looks only at the front of the list.
        place = std::find_if(m_packets.begin(), m_packets.end(),
            [sequence](const Packet& p) { return p.sequence >= sequence; });
    }
    m_packets.insert(place, std::move(packet));
}

void StreamingAudioClipNode::ProcessPackets()
{
    size_t done = 0;
    // With m_nextSequence at 2 and packets 2, 3 and 5 waiting, 2 and 3 are handed over, the loop
    // breaks at 5 and m_nextSequence is left at 4.
    for (; done < m_packets.size(); ++done) {
        const Packet& packet = m_packets[done];
        if (packet.sequence == kEndSequence) {
            // The end is passed on as a call without format or bytes. It is reached only after the
            // packets ahead of it have gone out.
            m_users.BroadcastAudioData(nullptr, nullptr, 0);
        } else if (packet.sequence != m_nextSequence) {
            break;
        } else if (packet.sequence == 0) {
            // Cleared first, so a block shorter than 20 bytes leaves zeros rather than parts of an
            // earlier format; a longer one is cut.
            m_format.fill(0);
            std::copy_n(packet.bytes.begin(), std::min(packet.bytes.size(), m_format.size()),
                m_format.begin());
        } else {
            const WaveFormat format = ReadWaveFormat(m_format);
            m_users.BroadcastAudioData(
                &format, packet.bytes.data(), static_cast<uint32_t>(packet.bytes.size()));
        }
        ++m_nextSequence;
    }
    // Erased in one step after the loop, because the packet references and the index above need
    // the list unchanged.
    m_packets.erase(m_packets.begin(), m_packets.begin() + static_cast<ptrdiff_t>(done));
}

void StreamingAudioClipNode::UpdateReady()
{
    const bool ready = m_users.AllReady();
    // isReady goes out only when the answer changes, not on every tick.
    if (ready == m_ready)
        return;
    m_ready = ready;
    SetEventOut(BuiltinEventOutIndex(BuiltinType::StreamingAudioClip, "isReady"), SFBool(ready),
        EventCascade::Current);
}

bool StreamingAudioClipNode::IsStillPlaying()
{
    return m_users.CheckAllUsers();
}

void StreamingAudioClipNode::SetActive(bool active, double time)
{
    if (active == m_active)
        return;
    m_active = active;
    SetEventOut(BuiltinEventOutIndex(BuiltinType::StreamingAudioClip, "isActive"), SFBool(active),
        EventCascade::Current);
    if (active)
        m_users.BroadcastStart(time);
    else
        m_users.BroadcastStop();
}

void StreamingAudioClipNode::Tick()
{
    if (!m_clock)
        return;
    const double now = m_clock->GetNow();
    CheckActivity(now);
    // Comes after the activity check, so that a start or stop takes effect before this tick's
    // data. Packets are handed over even while the clip is inactive.
    ProcessPackets();
    m_users.BroadcastTime(now);
    // Asked last, so that isReady takes into account the data just handed over.
    UpdateReady();
}

void StreamingAudioClipNode::SetDescription(const SFString& value)
{
    if (!m_description)
        m_description = new SFString();
    m_description->Assign(value);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::StreamingAudioClip, "description"), value,
        EventCascade::Current);
}

void StreamingAudioClipNode::SetPitch(const SFFloat& value)
{
    // The pitch is fixed while the clip plays. The negated comparison also refuses a value that is
    // not a number.
    if (m_active || !(value.GetValue() > 0.0f))
        return;
    if (!m_pitch)
        m_pitch = new SFFloat();
    // Stored as well as broadcast, because DoAttach reads it for Sounds that come later.
    m_pitch->SetValue(value.GetValue());
    SetEventOut(BuiltinEventOutIndex(BuiltinType::StreamingAudioClip, "pitch"), value,
        EventCascade::Current);
    m_users.BroadcastPitch(value.GetValue());
}

} // namespace orbisk
