#pragma once

#include "platform/media/StreamConsole.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace orbisk {

// What a stream player delivers, called on the player's thread, never after the player's
// destructor has returned.
class StreamSink {
public:
    // The opaque data of a stream's header (big-endian; the type at byte 8).
    virtual void OnStreamHeader(uint32_t stream, std::span<const uint8_t> opaque) = 0;
    // A packet as the engine carries it; time in milliseconds.
    virtual void OnStreamPacket(uint32_t stream, int32_t time, std::span<const uint8_t> data) = 0;
    // The stream has reached that position (milliseconds).
    virtual void OnStreamPosition(uint32_t stream, int32_t position) = 0;
    virtual void OnStreamEnd(uint32_t stream) = 0;
    // The presentation cannot be played. The text names the URL without its user information.
    virtual void OnStreamError(std::string_view reason) = 0;
    // The presentation ran out of memory and was given up. Said where memory has run out: what
    // the sink does takes none it cannot do without.
    virtual void OnStreamOutOfMemory() = 0;

protected:
    ~StreamSink() = default;
};

// The streaming engine: plays one presentation for a sink on a thread of its own. Two engines
// stand behind it, chosen by what the URL holds: a local key-stream file (KeyStreamFile) is
// replayed in process; any other http, https or file URL is played as a stream of sound through
// the codec library, as a header for stream 0 (type 6 with its wave format) and 16-bit PCM
// packets, each followed by the stream's position. Other schemes are refused. A server that asks
// for credentials gets the URL's user information, then those it took before in the program's
// run, then what the console's user gives when asked (StreamAuthManager); credentials appear in
// no message. What the presentation does goes to the console as trace lines (StreamTrace).
//
// The presentation clock runs between Begin and Stop; events are delivered when it reaches them
// (sound a little ahead, so the sources never run dry). Made, driven and destroyed on one thread
// (the browser thread).
class StreamPlayer {
public:
    // The longest the destructor waits for the thread; a thread still blocked then (a stalled
    // server) is left to end by itself and delivers nothing more.
    static constexpr double kJoinTimeLimit = 2.0;
    // Sound is delivered this far ahead of the clock.
    static constexpr int32_t kSoundLeadMs = 250;
    // A network read that stalls this long ends the presentation.
    static constexpr int32_t kNetworkTimeoutSeconds = 15;
    StreamPlayer(std::string_view url, StreamSink& sink, const StreamConsole& console = {});
    ~StreamPlayer();
    StreamPlayer(const StreamPlayer&) = delete;
    StreamPlayer& operator=(const StreamPlayer&) = delete;

    void Begin();
    void Stop();

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

// The URL with its user information (name and password) left out, for messages.
std::string WithoutUserInfo(std::string_view url);

} // namespace orbisk
