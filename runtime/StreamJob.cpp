/*
 * Turns the data chunks posted to a job into a blocking byte stream. The readers hand out a
 * pushed-back character first, then the current chunk, and call Refill once that is used up.
 * Refill dispatches messages until OnDataChunk has stored a chunk with bytes in it or the stream
 * ends. After the end no chunk is read until RestartStream clears the state.
 */
#include "runtime/StreamJob.h"

#include "runtime/DataChunk.h"
#include "runtime/MwQuitMessage.h"
#include "runtime/MwSyncRequest.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace orbisk {

namespace {

const MwComponent::HandlerEntry kHandlers[] = {
    { &DataChunk::kTypeId, MwHandlerOf<&StreamJob::OnDataChunk> },
};

} // namespace

StreamJob::StreamJob()
{
    SetHandlerTable(kHandlers);
}

StreamJob::~StreamJob() = default;

void StreamJob::OnDataChunk(DataChunk* chunk)
{
    // Unread bytes of the previous chunk are lost here, which is why Refill dispatches only when
    // none are left.
    m_buffer.reset();
    m_length = 0;
    m_position = 0;
    switch (chunk->GetStatus()) {
    case ChunkBytes::kEndOfData:
        m_haveChunk = false;
        break;
    case ChunkBytes::kFailure:
        m_haveChunk = false;
        m_failed = true;
        break;
    default:
        if (chunk->GetStatus() < 0) {
            // An unknown negative status ends the stream like a failure.
            m_haveChunk = false;
            m_failed = true;
            break;
        }
        // A negative bound means no limit. With a bound of 100 and 80 received, a chunk of 20
        // passes, while one of 21 fails the stream and none of its bytes are delivered.
        if (m_maxBytes >= 0 && chunk->GetLength() > m_maxBytes - m_received) {
            m_haveChunk = false;
            m_failed = true;
            m_reachedBound = true;
            break;
        }
        m_received += chunk->GetLength();
        m_length = chunk->GetLength();
        m_buffer = chunk->TakeData();
        m_haveChunk = true;
        break;
    }
    m_contentType = chunk->GetContentType();
}

bool StreamJob::Refill()
{
    // A used-up chunk leaves m_haveChunk true, so an unrelated message or an empty chunk arriving
    // then just makes the loop wait again.
    while (!m_haveChunk || m_position >= m_length) {
        // Only a current chunk keeps the readers going: any other message before the first
        // chunk ends the stream.
        if (!DispatchNext(false) || !m_haveChunk) {
            m_atEnd = true;
            return false;
        }
    }
    return true;
}

int StreamJob::GetChar()
{
    if (m_pushback >= 0) {
        int character = m_pushback;
        m_pushback = -1;
        return character;
    }
    if (m_atEnd || !Refill())
        return -1;
    return m_buffer[m_position++];
}

int32_t StreamJob::Read(void* destination, int32_t count)
{
    if (count <= 0 || !destination)
        return 0;
    auto* out = static_cast<uint8_t*>(destination);
    int32_t copied = 0;
    if (m_pushback >= 0) {
        out[copied++] = static_cast<uint8_t>(m_pushback);
        m_pushback = -1;
    }
    if (m_atEnd)
        return copied;
    // With 10 bytes wanted, 4 left in this chunk and 8 in the next, the passes copy 4 and then 6.
    // A short count means the stream ended.
    while (copied < count) {
        if (!Refill())
            break;
        int32_t amount = std::min(count - copied, m_length - m_position);
        std::memcpy(out + copied, m_buffer.get() + m_position, static_cast<size_t>(amount));
        m_position += amount;
        copied += amount;
    }
    return copied;
}

std::span<const uint8_t> StreamJob::ReadInPlace()
{
    if (m_pushback >= 0) {
        m_pushedByte = static_cast<uint8_t>(m_pushback);
        m_pushback = -1;
        return { &m_pushedByte, 1 };
    }
    if (m_atEnd || !Refill())
        return {};
    const std::span<const uint8_t> rest(
        m_buffer.get() + m_position, static_cast<std::size_t>(m_length - m_position));
    // The bytes count as read at once; the span lasts only until the next chunk replaces the
    // buffer.
    m_position = m_length;
    return rest;
}

String StreamJob::ReadUntilByte(const char* delimiters)
{
    std::string text;
    // A zero byte ends the text just as the end of the stream does. The terminator is consumed but
    // not returned.
    for (int character = GetChar(); character > 0; character = GetChar()) {
        if (delimiters && std::strchr(delimiters, character))
            break;
        // Longer texts are cut; the rest up to the delimiter is still consumed.
        if (text.size() < static_cast<size_t>(String::kMaxLength))
            text += static_cast<char>(character);
    }
    return String(std::string_view(text));
}

String StreamJob::ReadString()
{
    return ReadUntilByte(nullptr);
}

String StreamJob::ReadUntil(const char* delimiters)
{
    return ReadUntilByte(delimiters);
}

void StreamJob::RestartStream()
{
    m_buffer.reset();
    m_length = 0;
    m_position = 0;
    m_haveChunk = false;
    m_atEnd = false;
    m_pushback = -1;
    m_failed = false;
    m_contentType = 0;
    // The byte bound is dropped too, so it has to be set after a restart, not before.
    m_maxBytes = -1;
    m_received = 0;
    m_reachedBound = false;
}

void StreamJob::WaitForQuit()
{
    for (;;) {
        MwMessage* message = PopNext(false);
        if (!message)
            return;
        if (IsA<MwQuitMessage>(message)) {
            Dispatch(message);
            return;
        }
        // Chunks that nobody reads any more free their bytes with themselves; a dropped request
        // is failed so that its poster wakes.
        if (MwSyncRequest* request = As<MwSyncRequest>(message))
            request->Fail();
        message->Release();
    }
}

} // namespace orbisk
