#pragma once

#include "core/ErrorReporter.h"
#include "platform/media/StreamData.h"
#include "platform/media/StreamPlayer.h"
#include "platform/sys/RefPtr.h"

#include <memory>
#include <string>
#include <string_view>

namespace orbisk {

class BrowserComponent;
class StreamSensorNode;
class StreamSensorTag;

// One stream sensor's presentation: a stream player for the sensor's URL, whose engine thread
// turns headers (checked for their size), packets (key data into host byte order), positions and
// stream ends into messages to the browser component, which hands them to the sensor on the
// browser thread. The messages carry the client's tag, so those for a sensor that has gone or a
// world that was replaced are dropped. Without a browser of the engine, a URL it may not open or
// an engine that cannot play it, the sensor hears nothing; the last two are reported.
//
// Made, driven and destroyed on the browser thread; the sink is called on the player's thread.
class StreamClient final : private StreamSink {
public:
    StreamClient(StreamSensorNode& sensor, std::string_view url);
    ~StreamClient();
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    void Begin();
    void Stop();
    bool HasPlayer() const { return m_player != nullptr; }
    const StreamTypeTable& GetTypeTable() const { return m_types; }

private:
    void OnStreamHeader(uint32_t stream, std::span<const uint8_t> opaque) override;
    void OnStreamPacket(uint32_t stream, int32_t time, std::span<const uint8_t> data) override;
    void OnStreamPosition(uint32_t stream, int32_t position) override;
    void OnStreamEnd(uint32_t stream) override;
    void OnStreamError(std::string_view reason) override;
    void OnStreamOutOfMemory() override;

    BrowserKey m_browserKey = nullptr;
    BrowserComponent* m_browser = nullptr;
    RefPtr<StreamSensorTag> m_tag;
    // Written and read by the player's thread only; the lock is the table's own.
    StreamTypeTable m_types;
    std::string m_shownUrl;
    std::unique_ptr<StreamPlayer> m_player;
};

} // namespace orbisk
