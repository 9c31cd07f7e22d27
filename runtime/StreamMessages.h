#pragma once

#include "runtime/BrowserComponent.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwCall.h"

#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>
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

// A streaming client's engine threads: what a stream delivers, for the tag's receiver, which the
// browser component calls with its browser selected. The notification has no receiver and is
// dropped on arrival.
struct StreamPosts {
    ORBISK_OP(BrowserComponent, StreamHeader, MwPosted, OnStreamHeader);
    // A packet's bytes; the receiver may take them.
    ORBISK_OP(BrowserComponent, StreamInfo, MwPosted, OnStreamInfo);
    // A position.
    ORBISK_OP(BrowserComponent, StreamValue, MwPosted, OnStreamValue);
    ORBISK_OP(BrowserComponent, StreamNotify, MwPosted, OnStreamNotify);
    // The end of a stream.
    ORBISK_OP(BrowserComponent, StreamMark, MwPosted, OnStreamMark);
};
// The tag stays alive until its message is handled.
static_assert(
    std::is_same_v<std::tuple_element_t<0, StreamPosts::StreamInfo::Stored>, RefPtr<MwStreamTag>>);

} // namespace orbisk
