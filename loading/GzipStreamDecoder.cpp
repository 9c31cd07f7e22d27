/*
 * Decodes a byte stream on demand, telling by its first two bytes whether to inflate it as gzip or
 * hand it on unchanged. The first Read opens the input through Start; later calls go to Inflate or
 * PassThrough, and NextMember decides at the end of a member which of them carries on. They share
 * one input block through next_in and avail_in of the zlib stream, so bytes read ahead for the
 * signature test are not lost in either mode. Once the state leaves Reading, no more input is
 * taken.
 */
#include "loading/GzipStreamDecoder.h"

#include "loading/ByteReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace orbisk {

namespace {

constexpr int32_t kInputBlock = 4096;

} // namespace

struct GzipStreamDecoder::Inflater {
    z_stream stream {};
    // Set only after inflateInit2 has succeeded, so the destructor does not end a stream zlib
    // never set up.
    bool open = false;
    uint8_t input[kInputBlock];
    // Unread input: stream.next_in and stream.avail_in.

    ~Inflater()
    {
        if (open)
            inflateEnd(&stream);
    }
};

GzipStreamDecoder::GzipStreamDecoder(ByteReader& input, std::size_t maxOutput)
    : m_input(input)
    , m_maxOutput(maxOutput)
    , m_inflater(std::make_unique<Inflater>())
{
}

GzipStreamDecoder::~GzipStreamDecoder() = default;

// Short reads are repeated until count bytes are there. Callers ask for 1 or 2, far below
// kInputBlock. On false the bytes already gathered stay available, which NextMember needs to keep
// a single last byte.
bool GzipStreamDecoder::FillInput(std::size_t count)
{
    z_stream& stream = m_inflater->stream;
    if (stream.avail_in >= count)
        return true;
    // Keep the unread bytes at the front of the block.
    std::memmove(m_inflater->input, stream.next_in, stream.avail_in);
    stream.next_in = m_inflater->input;
    while (stream.avail_in < count) {
        const int32_t amount = m_input.Read(m_inflater->input + stream.avail_in,
            kInputBlock - static_cast<int32_t>(stream.avail_in));
        if (amount <= 0)
            return false;
        stream.avail_in += static_cast<uInt>(amount);
    }
    return true;
}

void GzipStreamDecoder::EndOfInput()
{
    m_state = m_input.HasFailed() ? State::InputFailed : State::Ended;
}

void GzipStreamDecoder::Start()
{
    z_stream& stream = m_inflater->stream;
    stream.next_in = m_inflater->input;
    stream.avail_in = 0;
    // The result is not needed: an input of 0 or 1 bytes fails the test below and is passed
    // through.
    FillInput(2);
    if (stream.avail_in >= 2 && stream.next_in[0] == 0x1F && stream.next_in[1] == 0x8B) {
        // 16 + 15: the gzip wrapper with the largest window; zlib checks the header, the CRC-32
        // and the length.
        if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
            m_state = State::Damaged;
            return;
        }
        m_inflater->open = true;
        m_mode = Mode::Inflating;
    } else {
        m_mode = Mode::PassingThrough;
    }
}

void GzipStreamDecoder::NextMember()
{
    z_stream& stream = m_inflater->stream;
    if (!FillInput(2) && stream.avail_in == 0) {
        EndOfInput();
        return;
    }
    if (stream.avail_in >= 2 && stream.next_in[0] == 0x1F && stream.next_in[1] == 0x8B) {
        // inflateReset leaves next_in and avail_in alone and keeps zlib's memory, so the next
        // member starts at the signature just tested.
        inflateReset(&stream);
        return;
    }
    m_mode = Mode::PassingThrough;
}

int32_t GzipStreamDecoder::Inflate(uint8_t* destination, int32_t count)
{
    z_stream& stream = m_inflater->stream;
    int32_t produced = 0;
    while (produced < count && m_mode == Mode::Inflating && m_state == State::Reading) {
        if (stream.avail_in == 0 && !FillInput(1)) {
            // The input ended inside a member.
            m_state = m_input.HasFailed() ? State::InputFailed : State::Damaged;
            break;
        }
        stream.next_out = destination + produced;
        stream.avail_out = static_cast<uInt>(count - produced);
        const int result = inflate(&stream, Z_NO_FLUSH);
        // Output is counted before the result is examined, so bytes made ahead of damage still
        // reach the caller.
        produced = count - static_cast<int32_t>(stream.avail_out);
        if (result == Z_STREAM_END)
            NextMember();
        else if (result != Z_OK)
            m_state = State::Damaged;
    }
    return produced;
}

int32_t GzipStreamDecoder::PassThrough(uint8_t* destination, int32_t count)
{
    z_stream& stream = m_inflater->stream;
    // Bytes already taken from the input come first.
    int32_t copied = std::min(count, static_cast<int32_t>(stream.avail_in));
    std::memcpy(destination, stream.next_in, static_cast<std::size_t>(copied));
    stream.next_in += copied;
    stream.avail_in -= static_cast<uInt>(copied);
    if (copied < count)
        copied += m_input.Read(destination + copied, count - copied);
    if (copied == 0)
        EndOfInput();
    return copied;
}

int32_t GzipStreamDecoder::Read(uint8_t* destination, int32_t count)
{
    if (m_state == State::Reading && m_mode == Mode::Start)
        Start();
    if (count <= 0 || m_state != State::Reading)
        return Failed() ? -1 : 0;
    // Never more than the limit allows, so a bomb stops at the limit.
    const std::size_t room = m_maxOutput - m_produced;
    // One more byte is tried at the limit to tell output that ends exactly there from output that
    // goes on. With maxOutput 100, a 101st byte sets TooLarge and is not handed out.
    if (room == 0) {
        uint8_t probe;
        const bool more
            = m_mode == Mode::Inflating ? Inflate(&probe, 1) > 0 : PassThrough(&probe, 1) > 0;
        if (!more)
            return Failed() ? -1 : 0;
        m_state = State::TooLarge;
        return -1;
    }
    // room is at least 1 here, and count can only shrink, so the cast loses nothing.
    count = static_cast<int32_t>(std::min<std::size_t>(count, room));
    const int32_t produced
        = m_mode == Mode::Inflating ? Inflate(destination, count) : PassThrough(destination, count);
    m_produced += static_cast<std::size_t>(produced);
    if (produced > 0)
        return produced;
    // A member that ended with nothing more, or a switch to plain data: try once more.
    if (m_state == State::Reading)
        return Read(destination, count);
    return Failed() ? -1 : 0;
}

} // namespace orbisk
