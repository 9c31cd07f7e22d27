/*
 * Carries what a stream player delivers on its own thread to a sensor node on the browser thread.
 * The constructor resolves the URL and builds the player; the sink methods then post headers,
 * packets, positions and ends to the browser component under m_tag, and StreamSensorTag passes
 * them to the node. A stream's type goes into m_types before its header is posted, because the
 * conversion of packets looks it up there. Errors are not posted but reported directly.
 */
#include "nodes/StreamClient.h"

#include "core/MessageIds.h"
#include "core/Url.h"
#include "nodes/StreamSensorNode.h"
#include "runtime/BrowserComponent.h"
#include "runtime/BrowserContext.h"
#include "runtime/StreamMessages.h"

namespace orbisk {

// The sensor as the browser component reaches it; forgotten when the client goes.
class StreamSensorTag final : public MwStreamTag {
    ORBISK_TYPE(StreamSensorTag, MwStreamTag)

    StreamSensorTag(BrowserKey browserKey, int32_t serial, StreamSensorNode* sensor)
        : MwStreamTag(browserKey, serial)
        , m_sensor(sensor)
    {
    }
    void Forget() { m_sensor = nullptr; }

    // The handlers below use m_sensor unchecked, so a message may be delivered only while this
    // holds.
    bool IsCurrent() const override { return m_sensor != nullptr; }
    void OnStreamHeader(
        uint32_t stream, int32_t type, const std::array<uint8_t, 64>& block) override
    {
        m_sensor->SetStreamHeader(stream, type, block);
    }
    void OnStreamData(uint32_t stream, int32_t time, std::vector<uint8_t>& bytes) override
    {
        m_sensor->AddStreamData(stream, time, bytes);
    }
    void OnStreamValue(uint32_t stream, int32_t value) override
    {
        m_sensor->SetStreamValue(stream, value);
    }
    void OnStreamMark(uint32_t stream) override { m_sensor->MarkStream(stream); }

private:
    // Browser thread only.
    StreamSensorNode* m_sensor;
};

StreamClient::StreamClient(StreamSensorNode& sensor, std::string_view url)
{
    BrowserContext* browser = BrowserContext::Current();
    m_tag = browser ? browser->MakeMediaTag<StreamSensorTag>(&sensor) : nullptr;
    // Returning here leaves m_player null: Begin and Stop then do nothing, and no sink call can
    // reach the unset m_browser.
    if (!m_tag)
        return;
    m_browserKey = browser->GetBrowserKey();
    m_browser = browser->GetMediaReceiver();

    const Url* base = sensor.GetSourceUrl();
    const Url resolved(url, base);
    const char* text = resolved.GetText();
    m_shownUrl = text ? text : "";
    // A world from the network must not read the files of the machine it is shown on.
    const bool remoteWorld = base && base->GetScheme() != UrlScheme::File;
    if (!text || (remoteWorld && resolved.GetScheme() == UrlScheme::File)) {
        // Called directly on the browser thread, before a player exists; the report needs
        // m_browserKey and m_shownUrl, which is why both are set above.
        OnStreamError(m_shownUrl);
        return;
    }
    StreamSink& sink = *this;
    m_player = std::make_unique<StreamPlayer>(resolved.GetTextWithUserInfo(), sink);
}

StreamClient::~StreamClient()
{
    // The player delivers nothing once it is gone; messages already posted find no sensor.
    m_player.reset();
    if (m_tag)
        m_tag->Forget();
}

void StreamClient::Begin()
{
    if (m_player)
        m_player->Begin();
}

void StreamClient::Stop()
{
    if (m_player)
        m_player->Stop();
}

void StreamClient::OnStreamHeader(uint32_t stream, std::span<const uint8_t> opaque)
{
    const std::optional<StreamHeader> header = ParseStreamHeader(opaque);
    // A header that does not parse, or whose type the table does not take, is dropped before
    // anything is posted.
    if (!header || !m_types.Set(stream, header->type))
        return;
    PostOp<StreamPosts::StreamHeader>(*m_browser, m_tag.Get(), stream, header->type, header->block);
}

void StreamClient::OnStreamPacket(uint32_t stream, int32_t time, std::span<const uint8_t> data)
{
    if (stream >= kMaxStreamNumber)
        return;
    // The bytes are converted here, on the player's thread, by the type that the stream's header
    // stored.
    PostOp<StreamPosts::StreamInfo>(
        *m_browser, m_tag.Get(), stream, time, ConvertStreamPacket(m_types.Get(stream), data));
}

void StreamClient::OnStreamPosition(uint32_t stream, int32_t position)
{
    if (stream < kMaxStreamNumber)
        PostOp<StreamPosts::StreamValue>(*m_browser, m_tag.Get(), stream, position);
}

void StreamClient::OnStreamEnd(uint32_t stream)
{
    if (stream < kMaxStreamNumber)
        PostOp<StreamPosts::StreamMark>(*m_browser, m_tag.Get(), stream);
}

void StreamClient::OnStreamError(std::string_view reason)
{
    ReportError(m_browserKey, m_shownUrl, kSeverityWarning, kMsgCannotOpenInput, { reason });
}

void StreamClient::OnStreamOutOfMemory()
{
    ReportOutOfMemory(m_browserKey, "the playing of", m_shownUrl);
}

} // namespace orbisk
