#pragma once

#include "core/NodeClass.h"
#include "nodes/PlaybackNode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

class MFString;
class SFNode;
class StreamClient;

// The #StreamSensor node: plays the streamed presentation of its first URL through a streaming
// client and, while active, sends once per tick one value per stream from the eventOut of its
// streamMap node that has the stream's number: key streams give the value interpolated at the
// stream's position (SFColor, SFFloat, SFVec3f or SFRotation), audio streams numbered MFInt32
// packets of their bytes. What the streams deliver is kept whether or not the sensor is active.
// Built on a compile job thread; used on the browser thread, where the client's messages reach it.
class StreamSensorNode : public PlaybackNode {
    ORBISK_TYPE(StreamSensorNode, PlaybackNode)
public:
    // Bytes kept per stream beyond what a tick uses; a packet that would go beyond is dropped, so
    // a sensor that stays inactive (or a stream that never reports its position) holds no more.
    static constexpr size_t kMaxStreamBytes = 4u << 20;

    StreamSensorNode();
    ~StreamSensorNode() override;

    int32_t GetKind() const override { return kKindStreamSensor; }
    void DetachFrom(Node* parent) override;
    void Update() override { SetModified(0); }
    void Tick() override;

    // What the client's messages deliver. Stream numbers at or above kMaxStreamNumber are ignored.
    void SetStreamHeader(uint32_t stream, int32_t type, const std::array<uint8_t, 64>& block);
    // Key records get the packet time added to their own; the bytes may be taken.
    void AddStreamData(uint32_t stream, int32_t time, std::vector<uint8_t>& bytes);
    void SetStreamValue(uint32_t stream, int32_t value);
    void MarkStream(uint32_t stream);

    bool AllStreamsEnded();
    size_t GetStreamTableSize() const { return m_streams.size(); }
    StreamClient* GetClient() const { return m_client.get(); }

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    struct StreamEntry {
        int32_t type = -1;
        int32_t time = -1;
        std::vector<uint8_t> data;
        std::array<uint8_t, 64> header {};
        int32_t packetCount = 0;
        double lastEmission = -1.0;
        bool end = false;
        // The end packet {-1, 0} of an audio stream went out.
        bool endSent = false;
    };

    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // The entry of a stream number, the table grown by doubling to hold it; null beyond the cap.
    StreamEntry* Entry(uint32_t stream);
    bool StreamEnded(StreamEntry& entry) const;
    void ProcessStreams(double now);
    // The value of a key stream at its position; null when there is none. Consumed records are
    // removed.
    std::unique_ptr<FieldValue> FindKeys(StreamEntry& entry) const;
    std::unique_ptr<FieldValue> NextAudioPacket(StreamEntry& entry) const;
    // Sends value from the streamMap node's eventOut of that number when it has one of the
    // value's type.
    void Emit(uint32_t stream, const FieldValue& value);
    // The stop time ends an activity without finishing the presentation: a stop time moved later
    // starts it again. Only the end of every stream waits for a new start time.
    void CheckStop(double now) override;
    bool IsStillPlaying() override { return !AllStreamsEnded(); }
    void SetActive(bool active, double time) override;

    MFString* m_url = nullptr;
    SFNode* m_streamMap = nullptr;

    std::unique_ptr<StreamClient> m_client;
    std::vector<StreamEntry> m_streams;
    uint32_t m_streamCount = 0;
};

} // namespace orbisk
