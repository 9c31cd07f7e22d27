#pragma once

#include "loading/GzipData.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orbisk {

class ByteReader;

// Inflates a resource read as a stream: gzip members back to back form one output; input that
// does not begin as gzip, and bytes after the last member that do not begin another one, are
// passed on unchanged. Worlds may so be stored compressed or not under either MIME type. One
// thread.
class GzipStreamDecoder {
public:
    enum class State {
        Reading,
        // The input ended cleanly.
        Ended,
        // The input ended with a failure (a download that broke off).
        InputFailed,
        // Bad header, CRC-32 or length, or data cut short.
        Damaged,
        // More output than maxOutput: a small file that inflates without end.
        TooLarge,
    };

    explicit GzipStreamDecoder(ByteReader& input, std::size_t maxOutput = kMaxInflatedSize);
    ~GzipStreamDecoder();
    GzipStreamDecoder(const GzipStreamDecoder&) = delete;
    GzipStreamDecoder& operator=(const GzipStreamDecoder&) = delete;

    // Up to count bytes of output; 0 once the input has ended cleanly, -1 once anything failed.
    // Bytes produced before a failure are given first.
    int32_t Read(uint8_t* destination, int32_t count);

    State GetState() const { return m_state; }
    bool Failed() const { return m_state != State::Reading && m_state != State::Ended; }

private:
    enum class Mode { Start, Inflating, PassingThrough };

    void Start();
    int32_t Inflate(uint8_t* destination, int32_t count);
    int32_t PassThrough(uint8_t* destination, int32_t count);
    // After a member: another one follows, or the rest is plain data, or the input is over.
    void NextMember();
    // Makes at least count unread input bytes available when the input has them.
    bool FillInput(std::size_t count);
    void EndOfInput();

    struct Inflater;

    ByteReader& m_input;
    const std::size_t m_maxOutput;
    std::size_t m_produced = 0;
    State m_state = State::Reading;
    Mode m_mode = Mode::Start;
    std::unique_ptr<Inflater> m_inflater;
};

} // namespace orbisk
