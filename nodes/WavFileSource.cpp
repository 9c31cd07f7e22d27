/*
 * Plays PCM samples from a WAVE file or from bytes in memory. Both constructors end in Start,
 * which parses the layout, chooses one static block or two streaming ones and creates the buffer.
 * Play places the sound at an offset, and for a stream ReadBlock goes on from the file position
 * that Play left. A source whose start failed has no buffer, and Play then does nothing.
 */
#include "nodes/WavFileSource.h"

#include "core/ErrorReporter.h"
#include "core/MessageIds.h"
#include "nodes/SoundListener3D.h"
#include "platform/sound/WavFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orbisk {

namespace {

// Sounds shorter than this many seconds are held whole; longer ones stream through two blocks
// of half of it.
constexpr uint32_t kStaticSeconds = 6;

} // namespace

WavFileSource::WavFileSource(const char* path, bool loop, float pitch)
    : DirectSoundSource(loop, pitch)
    , m_file(FileInput::Open(path))
{
    if (!m_file) {
        ReportError(SoundListener3D::GetCurrentBrowser(), {}, kSeverityWarning, kMsgCannotOpenInput,
            { path ? path : "" });
        return;
    }
    Start();
}

WavFileSource::WavFileSource(
    std::shared_ptr<const std::vector<uint8_t>> bytes, bool loop, float pitch)
    : DirectSoundSource(loop, pitch)
    , m_bytes(std::move(bytes))
{
    if (!m_bytes)
        return;
    m_file = std::make_unique<MemoryInput>(m_bytes->data(), m_bytes->size());
    Start();
}

WavFileSource::~WavFileSource() = default;

void WavFileSource::Start()
{
    if (!ParseFile())
        return;
    ChooseBlocks();
    // The samples are loaded only for a single block and only once there is a buffer to take them.
    // A failure of either leaves m_buffer null, which Play tests.
    if (!CreateBuffer() || (m_blockCount == 1 && !LoadStaticBlock())) {
        m_buffer.reset();
        m_file.reset();
        m_bytes.reset();
        return;
    }
    MakeInaudible();
}

bool WavFileSource::ParseFile()
{
    const std::optional<WavLayout> layout = ReadWavLayout(*m_file);
    if (!layout) {
        m_file.reset();
        m_bytes.reset();
        return false;
    }
    m_format = layout->format;
    m_dataOffset = layout->dataOffset;
    m_dataLength = layout->dataLength;
    return true;
}

void WavFileSource::ChooseBlocks()
{
    // At 176400 bytes a second the limit is 1058400 bytes, and a streaming block has 529200. A
    // sound of exactly six seconds streams.
    if (m_dataLength < kStaticSeconds * m_format.avgBytesPerSec) {
        m_blockCount = 1;
        m_blockSize = m_dataLength;
    } else {
        m_blockCount = 2;
        m_blockSize = kStaticSeconds / 2 * m_format.avgBytesPerSec;
    }
}

bool WavFileSource::LoadStaticBlock()
{
    std::vector<uint8_t> samples(m_dataLength);
    const size_t read
        = m_file->Seek(m_dataOffset) ? m_file->Read(samples.data(), samples.size()) : 0;
    // The file has nothing more to give once the block holds it all.
    m_file.reset();
    m_bytes.reset();
    // A short read still plays what was read; only an empty one fails.
    return read > 0 && m_buffer->SetStaticData(samples.data(), static_cast<uint32_t>(read));
}

void WavFileSource::Play(double offset)
{
    if (!m_buffer)
        return;
    if (m_dataLength < m_format.avgBytesPerSec)
        offset = 0.0;
    // Offsets come from scene times: anything before the start, or not a number, is the start.
    double bytes = offset * m_format.avgBytesPerSec;
    // Written as a negation so that NaN, for which every comparison is false, is caught too.
    if (!(bytes > 0.0))
        bytes = 0.0;
    if (bytes >= m_dataLength) {
        if (!m_loop)
            return;
        // A loop of 10 seconds asked to start at 23 starts at 3.
        bytes = std::fmod(bytes, static_cast<double>(m_dataLength));
    }
    const auto byteOffset = static_cast<uint32_t>(bytes);
    // Rounds down to a whole sample frame, or channels and sample bytes would be read shifted:
    // with a blockAlign of 4, offset 10 becomes 8.
    const uint32_t aligned = byteOffset - byteOffset % m_format.blockAlign;

    if (m_blockCount == 1) {
        m_buffer->SetFrequency(GetFrequency());
        m_buffer->PlayStatic(m_loop, aligned);
    } else {
        if (!m_file->Seek(m_dataOffset + aligned))
            return;
        StartStream();
    }
    m_playing = true;
}

uint32_t WavFileSource::ReadBlock(uint8_t* out, uint32_t size)
{
    const uint64_t end = m_dataOffset + m_dataLength;
    // Capped at the end of the samples, so that the subtraction below cannot wrap and bytes after
    // them in the file are not played.
    const uint64_t position = std::min(m_file->Tell(), end);
    uint32_t bytes = static_cast<uint32_t>(
        m_file->Read(out, static_cast<size_t>(std::min<uint64_t>(size, end - position))));
    // A looping sound fills the rest of the block from its first sample, which leaves no gap at
    // the seam.
    if (bytes < size && m_loop && m_file->Seek(m_dataOffset))
        bytes += static_cast<uint32_t>(
            m_file->Read(out + bytes, std::min<uint32_t>(size - bytes, m_dataLength)));
    // A file cut short since it was read ends the data as well.
    if (bytes == 0)
        m_endState = 1;
    return bytes;
}

double WavFileSource::GetDuration() const
{
    if (m_dataLength == 0)
        return -1.0;
    return static_cast<double>(m_dataLength) / m_format.avgBytesPerSec;
}

} // namespace orbisk
