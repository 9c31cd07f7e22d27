#pragma once

#include "core/NodeClass.h"
#include "nodes/MediaUserList.h"
#include "nodes/PlaybackNode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

class MFInt32;
class SFFloat;
class SFString;

// The #StreamingAudioClip node: the source of Sound nodes fed with numbered audio packets through
// set_data (normally from a stream sensor's streamMap node). Packets are put in sequence order
// and handed to the PCM stream sources of its Sounds as their turn comes: sequence 0 carries the
// wave format, 1, 2, ... the samples, -1 the end of the stream. A missing packet holds back the
// ones after it. isReady tells whether the sources take more data. Built on a compile job thread;
// used on the browser thread.
class StreamingAudioClipNode : public PlaybackNode {
    ORBISK_TYPE(StreamingAudioClipNode, PlaybackNode)
public:
    // Packets waiting for a missing one; later packets are dropped once this many wait.
    static constexpr size_t kMaxWaitingPackets = 256;

    ~StreamingAudioClipNode() override;

    int32_t GetKind() const override { return kKindStreamingAudioClip; }
    void DetachFrom(Node* parent) override;
    void Update() override { SetModified(0); }
    void Tick() override;

    void SetData(const MFInt32& value);
    void SetDescription(const SFString& value);
    void SetPitch(const SFFloat& value);

    const MediaUserList& GetUsers() const { return m_users; }
    size_t GetWaitingPacketCount() const { return m_packets.size(); }
    int32_t GetNextSequence() const { return m_nextSequence; }
    const std::array<uint8_t, 20>& GetFormatBlock() const { return m_format; }

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    struct Packet {
        int32_t sequence;
        std::vector<uint8_t> bytes;
    };

    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    void ProcessPackets();
    void UpdateReady();
    bool IsStillPlaying() override;
    void SetActive(bool active, double time) override;
    float Pitch() const;

    SFString* m_description = nullptr;
    SFFloat* m_pitch = nullptr;

    bool m_ready = false;
    MediaUserList m_users;
    int32_t m_nextSequence = 0;
    // In sequence order; the end packet last.
    std::vector<Packet> m_packets;
    std::array<uint8_t, 20> m_format {};
};

} // namespace orbisk
