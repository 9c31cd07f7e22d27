/*
 * Turns downloaded bytes into results on a job thread: inflated data chunks, a decoded picture or
 * one raw block. OnDataChunk notes where to answer and under which cookie before the stream job
 * takes the chunk; the Run methods then read the bytes and send what they make through PostResult,
 * the closing answer through PostLast. Each Run does its work inside RanOutOfMemory, so a failed
 * allocation ends in RefuseForMemory, which sends the refusal made in the constructor if no last
 * answer has gone. Either way Run finishes by waiting to be told to quit.
 */
#include "loading/DecodeJob.h"

#include "core/MessageIds.h"
#include "loading/GzipData.h"
#include "loading/UrlLoaderComponent.h"
#include "platform/sys/Clock.h"
#include "platform/sys/OutOfMemory.h"
#include "runtime/LoadMessages.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

constexpr int32_t kBlockSize = 4096;

const MwComponent::HandlerEntry kHandlers[] = {
    { &DataChunk::kTypeId, MwHandlerOf<&DecodeJob::OnDataChunk> },
};

// Travels with the raw record pointer in a DecodeResult: taking the record back into an ImagePtr
// lets that pointer's own deleter release it.
void FreeImageRecord(ImageRecord* record)
{
    ImagePtr owned(record);
}

// The flow tokens of the input that one result was made of.
class FlowTokens final : public MwObject {
    ORBISK_TYPE(FlowTokens, MwObject)

    explicit FlowTokens(std::vector<RefPtr<MwObject>> tokens)
        : m_tokens(std::move(tokens))
    {
    }

private:
    // The references are dropped together when the holder goes, so one result stands for several
    // input chunks.
    std::vector<RefPtr<MwObject>> m_tokens;
};

// A lone byte answers false, so the caller must wait for a second byte before it trusts a false
// answer, unless the input has ended.
bool StartsGzipMember(const uint8_t* bytes, std::size_t count)
{
    return count >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

} // namespace

DecodeJob::DecodeJob(RefPtr<MwMessage> refusal)
    : m_refusal(std::move(refusal))
{
    SetHandlerTable(kHandlers);
}

void DecodeJob::OnDataChunk(DataChunk* chunk)
{
    // The target and the tag are set before the stream job sees the chunk, so a result made from
    // its bytes already has somewhere to go. The target is a plain pointer and is not kept alive
    // from here, while the tag holds its own reference.
    m_target = chunk->GetReplyTo();
    m_tag = RefPtr<DataChunk>(chunk);
    if (m_passFlowTokens && chunk->GetFlowToken())
        m_flowTokens.push_back(chunk->GetFlowToken());
    StreamJob::OnDataChunk(chunk);
}

void DecodeJob::PostResult(MwMessage* result)
{
    result->SetReplyTo(this);
    result->SetCookie(m_tag.Get());
    // Only a data chunk can carry the tokens; with another kind of result they stay in the list
    // for a later one. The inner RanOutOfMemory keeps a failed holder from stopping the result
    // itself.
    if (auto* chunk = As<DataChunk>(result); chunk && !m_flowTokens.empty()) {
        // Tokens that find no memory for their holder go now: their source learns a little early
        // that its bytes were read.
        if (RanOutOfMemory([&] {
                chunk->SetFlowToken(
                    RefPtr<MwObject>(new FlowTokens(std::exchange(m_flowTokens, {}))));
            }))
            m_flowTokens.clear();
    }
    // Without a target the result is wrapped in a reference and let go, so it is not leaked.
    if (m_target)
        m_target->Post(result);
    else
        RefPtr<MwMessage> dropped(result);
}

void DecodeJob::PostLast(MwMessage* result)
{
    // The flag is set only after the posting has succeeded. Were it set first, a post that ran out
    // of memory would leave the requester with neither this answer nor the refusal.
    PostResult(result);
    m_answered = true;
}

bool GzipStreamJob::PostChunk(const uint8_t* bytes, std::size_t count)
{
    // An empty block is not posted and uses up no chunk number.
    if (count == 0)
        return true;
    // The caller reuses its buffer for the next block, so the chunk needs a copy of its own.
    auto block = std::make_unique<uint8_t[]>(count);
    std::memcpy(block.get(), bytes, count);
    PostResult(new DataChunk(
        std::move(block), static_cast<int32_t>(count), m_nextChunk++, GetContentType()));
    return true;
}

void DecodeJob::ReportAboutResource(int32_t messageId)
{
    // The request is the cookie of the latest input chunk. Before a first chunk has come, or when
    // the cookie is something else, nothing is reported.
    auto* request = As<MwCall<LoaderRequests::StreamUrl>>(m_tag ? m_tag->GetCookie() : nullptr);
    if (request) {
        const auto& [browserKey, url] = request->GetArguments();
        ReportError(browserKey, {}, kSeverityError | kSeverityBringUp, messageId, { url });
    }
}

void DecodeJob::RefuseForMemory()
{
    auto* request = As<MwCall<LoaderRequests::StreamUrl>>(m_tag ? m_tag->GetCookie() : nullptr);
    if (request) {
        const auto& [browserKey, url] = request->GetArguments();
        ReportOutOfMemory(browserKey, "the decoding of", std::string_view(url));
    } else {
        ReportOutOfMemory(nullptr, "the work of a decode job");
    }
    // Posting takes memory only where the queue must grow.
    if (!m_answered)
        (void)RanOutOfMemory([this] { PostLast(m_refusal.Get()); });
}

GzipStreamJob::GzipStreamJob()
    : DecodeJob(RefPtr<MwMessage>(new DataChunk(nullptr, 0, ChunkBytes::kFailure, 0)))
{
    // Results here are the input passed on, so the tokens must ride along with them.
    PassFlowTokensOn();
}

void GzipStreamJob::Run()
{
    if (RanOutOfMemory([this] {
            // The end chunk goes out after the inflated data and tells the reader whether what it
            // received is complete.
            const int32_t end = Inflate() ? ChunkBytes::kEndOfData : ChunkBytes::kFailure;
            PostLast(new DataChunk(nullptr, 0, end, GetContentType()));
        }))
        RefuseForMemory();
    WaitForQuit();
}

// Works as a small state machine. Boundary looks for a member's first two bytes, Member feeds
// zlib, and Plain passes the remainder through; the end of a member leads back to Boundary, while
// Plain is final.
bool GzipStreamJob::Inflate()
{
    enum class Mode { Boundary, Member, Plain };
    uint8_t input[kBlockSize];
    uint8_t output[kBlockSize];
    InflateStream inflating;
    z_stream& inflater = inflating.stream;
    bool& started = inflating.open;
    bool failed = false;
    Mode mode = Mode::Boundary;
    std::size_t total = 0;
    std::size_t carried = 0;
    while (!failed) {
        if (mode == Mode::Plain) {
            // The rest passes unchanged, in the pieces it came in.
            for (auto piece = ReadInPlace(); !piece.empty(); piece = ReadInPlace())
                PostChunk(piece.data(), piece.size());
            break;
        }
        // A byte carried over sits at input[0], so the read goes in behind it and may fill only
        // 4095 bytes.
        const int32_t count = Read(input + carried, kBlockSize - static_cast<int32_t>(carried));
        const bool atEnd = count <= 0;
        std::size_t left = carried + (atEnd ? 0 : static_cast<std::size_t>(count));
        carried = 0;
        if (left == 0)
            break;
        const uint8_t* next = input;
        while (!failed && left > 0) {
            if (mode == Mode::Boundary) {
                // The first bytes, and those after each member, begin a member or pass unchanged.
                if (left < 2 && !atEnd) {
                    // One byte cannot settle whether a member starts. If a block ends with a
                    // single 0x1F after a member, it moves to the front and is judged together
                    // with the next read. At the end of the input it is not held back but passes
                    // as plain data.
                    input[0] = *next;
                    carried = 1;
                    break;
                }
                if (!StartsGzipMember(next, left)) {
                    mode = Mode::Plain;
                    continue;
                }
                // The zlib state is set up once and only reset for later members. Adding 16 to the
                // window bits makes zlib expect a gzip wrapper.
                failed = started ? inflateReset(&inflater) != Z_OK
                                 : inflateInit2(&inflater, 16 + MAX_WBITS) != Z_OK;
                started = true;
                mode = Mode::Member;
                continue;
            }
            if (mode == Mode::Plain) {
                // Sends what is left of the current block; the outer loop then switches to reading
                // in place.
                PostChunk(next, left);
                break;
            }
            inflater.next_in = const_cast<uint8_t*>(next);
            inflater.avail_in = static_cast<uInt>(left);
            inflater.next_out = output;
            inflater.avail_out = kBlockSize;
            const int result = inflate(&inflater, Z_NO_FLUSH);
            const std::size_t produced = kBlockSize - inflater.avail_out;
            // zlib leaves the unused amounts in its counters: with left at 100 and avail_in at 30
            // afterwards, 70 bytes were consumed.
            const std::size_t consumed = left - inflater.avail_in;
            // The sum runs over all members, so splitting the data into many small ones does not
            // get round the limit. Bytes passed unchanged are not counted.
            total += produced;
            // A small stream that inflates without end is refused, not kept.
            if ((result != Z_OK && result != Z_STREAM_END) || total > kMaxInflatedSize
                || (produced == 0 && consumed == 0)) {
                failed = true;
                break;
            }
            PostChunk(output, produced);
            // After the end of a member the bytes behind it stay in left and are examined as a new
            // boundary.
            next += consumed;
            left -= consumed;
            if (result == Z_STREAM_END)
                mode = Mode::Boundary;
        }
        if (atEnd)
            break;
    }
    // Input that ends inside a member is cut short. A download that failed has been reported.
    if (mode == Mode::Member)
        failed = true;
    if (failed && !HasFailed())
        ReportAboutResource(kMsgGunzipError);
    return !failed && !HasFailed();
}

ImageDecodeJob::ImageDecodeJob(ContentType type, double partialInterval)
    : DecodeJob(RefPtr<MwMessage>(new DecodeResult(nullptr, &FreeImageRecord, false)))
    , m_type(type)
    , m_partialInterval(partialInterval)
{
}

int32_t ImageDecodeJob::Read(void* destination, int32_t count)
{
    // Lets the ByteReader that Run builds on this object draw its bytes from the job's stream.
    return StreamJob::Read(destination, count);
}

void ImageDecodeJob::OnPartialImage(ImagePtr snapshot)
{
    PostResult(new DecodeResult(snapshot.release(), &FreeImageRecord, true));
}

bool ImageDecodeJob::WantsPartialImage()
{
    // A yes also restarts the interval. With an interval of 2 and a start at 10.0, asking at 11.5
    // gives no, at 12.5 yes, and the next yes comes no earlier than 14.5.
    const double now = SystemSeconds();
    if (now - m_lastPartial < m_partialInterval)
        return false;
    m_lastPartial = now;
    return true;
}

void ImageDecodeJob::Run()
{
    m_lastPartial = SystemSeconds();
    if (RanOutOfMemory([this] {
            ImagePtr image;
            // A content type without a decoder leaves the image null and is reported and answered
            // like a picture that failed to decode.
            if (std::unique_ptr<ImageDecoder> decoder = ImageDecoder::Create(m_type)) {
                ByteReader reader(*this);
                image = decoder->Decode(reader, this);
            }
            // A download that broke off has been reported already.
            if (!image && !StreamJob::HasFailed())
                ReportAboutResource(kMsgCannotOpenInput);
            PostLast(new DecodeResult(image.release(), &FreeImageRecord, false));
        }))
        RefuseForMemory();
    WaitForQuit();
}

RawCollectJob::RawCollectJob(bool terminate)
    : DecodeJob(RefPtr<MwMessage>(new RawDataResult(nullptr, 0, 0)))
    , m_terminate(terminate)
{
}

void RawCollectJob::Run()
{
    if (RanOutOfMemory([this] {
            std::unique_ptr<uint8_t[]> block;
            const int32_t length = Collect(block);
            PostLast(new RawDataResult(std::move(block), length, GetContentType()));
        }))
        RefuseForMemory();
    WaitForQuit();
}

int32_t RawCollectJob::Collect(std::unique_ptr<uint8_t[]>& block)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(128);
    uint8_t piece[kBlockSize];
    bool tooLarge = false;
    for (;;) {
        const int32_t count = StreamJob::Read(piece, kBlockSize);
        if (count <= 0)
            break;
        // Checked before the bytes are added, so the vector never exceeds the cap; a resource of
        // exactly kMaxBytes still passes.
        if (bytes.size() + std::size_t(count) > kMaxBytes) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), piece, piece + count);
    }
    // A download that broke off gives no bytes: a script cut short must not run as if whole.
    if (tooLarge)
        ReportAboutResource(kMsgCannotOpenInput);
    if (tooLarge || StreamJob::HasFailed())
        return 0;
    // The NUL counts towards the length: five script bytes give 6, an empty script gives 1. An
    // empty resource without a terminator gives length 0 but still a one-byte block, unlike the
    // failure above, which leaves the block null.
    const auto length = static_cast<int32_t>(bytes.size() + (m_terminate ? 1 : 0));
    block = std::make_unique<uint8_t[]>(std::max<int32_t>(length, 1));
    if (!bytes.empty())
        std::memcpy(block.get(), bytes.data(), bytes.size());
    if (m_terminate)
        block[bytes.size()] = 0;
    return length;
}

} // namespace orbisk
