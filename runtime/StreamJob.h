#pragma once

#include "core/String.h"
#include "runtime/MwComponent.h"

#include <cstdint>
#include <memory>
#include <span>

namespace orbisk {

struct DataChunk;

// A short-lived component that consumes one resource as a byte stream. The bytes arrive as
// DataChunk messages in its own queue; the readers below dispatch the next message whenever the
// current chunk is used up, so the work in Run reads synchronously while the data arrives
// asynchronously. Job thread.
class StreamJob : public MwComponent {
public:
    StreamJob();
    ~StreamJob() override;

    // The next byte as 0 to 255, or -1 at the end of the stream.
    int GetChar();
    // The next GetChar or Read returns it first; a second call replaces the first.
    void UngetChar(int character) { m_pushback = character; }
    // Copies up to count bytes; fewer only at the end.
    int32_t Read(void* destination, int32_t count);
    // The bytes of the current chunk not yet read, taken whole without a copy (a byte given back
    // by UngetChar comes alone first); empty at the end. They stay valid until the next read.
    std::span<const uint8_t> ReadInPlace();
    // Up to a NUL byte or the end; the NUL is consumed, not returned.
    String ReadString();
    // Up to the first byte of delimiters (a NUL byte always counts) or the end; the delimiter is
    // consumed, not returned.
    String ReadUntil(const char* delimiters);

    // The end of a job's work: drops every message until the quit message, which ends the thread.
    void WaitForQuit();
    // A job that reads one stream after another: forgets the last one, and its bound, for the
    // next.
    void RestartStream();
    // The stream ends as a failure where its bytes would pass the bound: the chunk that would
    // pass it is not read.
    void BoundStream(int64_t maxBytes) { m_maxBytes = maxBytes; }

    bool IsAtEnd() const { return m_atEnd; }
    // The stream ended with a failure chunk, or at its bound.
    bool HasFailed() const { return m_failed; }
    bool ReachedBound() const { return m_reachedBound; }
    int32_t GetContentType() const { return m_contentType; }

    void OnDataChunk(DataChunk* chunk);

private:
    // Dispatches messages until a chunk with bytes left is current; false at the end.
    bool Refill();
    String ReadUntilByte(const char* delimiters);

    std::unique_ptr<uint8_t[]> m_buffer;
    int32_t m_length = 0;
    int32_t m_position = 0;
    // A data chunk is current (it may be empty); false before the first and after the last.
    bool m_haveChunk = false;
    bool m_atEnd = false;
    int m_pushback = -1;
    uint8_t m_pushedByte = 0;
    bool m_failed = false;
    int32_t m_contentType = 0;
    int64_t m_maxBytes = -1;
    int64_t m_received = 0;
    bool m_reachedBound = false;
};

} // namespace orbisk
