#pragma once

#include "runtime/LoadMessages.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orbisk {

// The cookie of one streamed presentation: a streaming client's engine threads attach it to every
// message they post, and the browser component hands the message to it with its browser
// selected. A message is dropped when the browser is gone, its world was replaced since the tag
// was made, or the receiver let go of the tag (IsCurrent). Made and called on the browser thread;
// carried by messages from any thread.
class MwStreamTag : public MwLoadTag {
    ORBISK_TYPE(MwStreamTag, MwLoadTag)

    MwStreamTag(BrowserKey browserKey, int32_t serial)
        : MwLoadTag(browserKey, serial)
    {
    }

    virtual void OnStreamHeader(uint32_t stream, int32_t type, const std::array<uint8_t, 64>& block)
    {
    }
    // Key data already in host byte order; the receiver may take the bytes.
    virtual void OnStreamData(uint32_t stream, int32_t time, std::vector<uint8_t>& bytes) { }
    // The stream's position in milliseconds.
    virtual void OnStreamValue(uint32_t stream, int32_t value) { }
    virtual void OnStreamMark(uint32_t stream) { }
};

// What the five stream messages share: the stream number; the tag is the cookie.
class MwStreamMessage : public MwMessage {
    ORBISK_TYPE(MwStreamMessage, MwMessage)

    MwStreamMessage(MwStreamTag* tag, uint32_t stream, MwHandler handler)
        : MwMessage(nullptr, tag, handler)
        , m_stream(stream)
    {
    }
    uint32_t GetStream() const { return m_stream; }

private:
    uint32_t m_stream;
};

class MwStreamHeaderMessage : public MwStreamMessage {
    ORBISK_TYPE(MwStreamHeaderMessage, MwStreamMessage)

    MwStreamHeaderMessage(MwStreamTag* tag, uint32_t stream, int32_t type,
        const std::array<uint8_t, 64>& block, MwHandler handler)
        : MwStreamMessage(tag, stream, handler)
        , m_type(type)
        , m_block(block)
    {
    }
    int32_t GetType() const { return m_type; }
    const std::array<uint8_t, 64>& GetBlock() const { return m_block; }

private:
    int32_t m_type;
    std::array<uint8_t, 64> m_block;
};

// A packet's bytes, owned by the message until the receiver takes them.
class MwStreamInfoMessage : public MwStreamMessage {
    ORBISK_TYPE(MwStreamInfoMessage, MwStreamMessage)

    MwStreamInfoMessage(MwStreamTag* tag, uint32_t stream, int32_t time, std::vector<uint8_t> bytes,
        MwHandler handler)
        : MwStreamMessage(tag, stream, handler)
        , m_time(time)
        , m_bytes(std::move(bytes))
    {
    }
    int32_t GetTime() const { return m_time; }
    std::vector<uint8_t>& GetBytes() { return m_bytes; }

private:
    int32_t m_time;
    std::vector<uint8_t> m_bytes;
};

// A position (value) or a notification (value and second); the end of a stream carries neither.
class MwStreamValueMessage : public MwStreamMessage {
    ORBISK_TYPE(MwStreamValueMessage, MwStreamMessage)

    MwStreamValueMessage(
        MwStreamTag* tag, uint32_t stream, int32_t value, int32_t second, MwHandler handler)
        : MwStreamMessage(tag, stream, handler)
        , m_value(value)
        , m_second(second)
    {
    }
    int32_t GetValue() const { return m_value; }
    int32_t GetSecond() const { return m_second; }

private:
    int32_t m_value;
    int32_t m_second;
};

} // namespace orbisk
