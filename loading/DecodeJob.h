#pragma once

#include "core/Url.h"
#include "loading/ByteReader.h"
#include "loading/ImageDecoder.h"
#include "platform/sys/RefPtr.h"
#include "runtime/DataChunk.h"
#include "runtime/StreamJob.h"

#include <cstddef>
#include <vector>

namespace orbisk {

// The base of the decoder jobs: a stream job that remembers which component forwards its input and
// answers there, with the latest input chunk as the cookie of every result (the decode component
// finds its request through it). Job thread.
class DecodeJob : public StreamJob {
public:
    // refusal: the job's last answer should its work be given up for want of memory, made with the
    // job: where the memory has run out there may be none to make it with.
    explicit DecodeJob(RefPtr<MwMessage> refusal);
    std::string ThreadName() const override { return "a decode job"; }

    void OnDataChunk(DataChunk* chunk);

protected:
    // Reply-to is the job, the cookie the latest chunk. A data chunk result of a job that passes
    // its input on carries the flow tokens of the input taken since the last one.
    void PostResult(MwMessage* result);
    // Posts the job's last answer.
    void PostLast(MwMessage* result);
    // For jobs whose results are their input passed on: the flow tokens of the input chunks ride
    // on the results, so a bounded source learns that its bytes were read only when the reader
    // behind this job has taken them.
    void PassFlowTokensOn() { m_passFlowTokens = true; }
    // Reports a message about the resource, with its URL as the first argument.
    void ReportAboutResource(int32_t messageId);
    // The decoding ran out of memory (RanOutOfMemory): says so, naming the resource, and answers
    // with the refusal, as for a resource that cannot be decoded, unless the last answer went.
    void RefuseForMemory();

private:
    RefPtr<MwMessage> m_refusal;
    bool m_answered = false;
    MwComponent* m_target = nullptr;
    RefPtr<DataChunk> m_tag;
    bool m_passFlowTokens = false;
    std::vector<RefPtr<MwObject>> m_flowTokens;
};

// Passes a VRML resource on as data chunks: inflated when it is gzip data (members back to back
// form one stream, bytes after the last member pass unchanged), unchanged otherwise. A damaged or
// oversized gzip stream ends with a failure chunk.
class GzipStreamJob : public DecodeJob {
public:
    GzipStreamJob();
    void Run() override;

private:
    // Passes the stream on; false when it is damaged or too large.
    bool Inflate();
    bool PostChunk(const uint8_t* bytes, std::size_t count);

    int32_t m_nextChunk = 0;
};

// Decodes one picture with the decoder of its content type: snapshots of the rows done so far go
// out as partial results, the whole picture (or none, when it cannot be decoded) as the final one.
//
// A snapshot copies the whole picture, which for a large one costs more than decoding it: the
// decoder's points go out at most once an interval (counted from the job's start), so a picture
// whose bytes come quickly arrives whole and one that trickles in still shows its progress.
class ImageDecodeJob : public DecodeJob, private ByteSource, private ImageSink {
public:
    ImageDecodeJob(ContentType type, double partialInterval);
    void Run() override;

private:
    int32_t Read(void* destination, int32_t count) override;
    bool HasFailed() const override { return StreamJob::HasFailed(); }
    void OnPartialImage(ImagePtr snapshot) override;
    bool WantsPartialImage() override;

    ContentType m_type;
    double m_partialInterval;
    // When the last snapshot (or the decoding) started, in SystemSeconds.
    double m_lastPartial = 0.0;
};

// Collects a resource's bytes into one block (with a terminating NUL for script text) and answers
// them as one raw-data result. A resource larger than the cap gives an empty result.
class RawCollectJob : public DecodeJob {
public:
    static constexpr std::size_t kMaxBytes = std::size_t(64) << 20;

    explicit RawCollectJob(bool terminate);
    void Run() override;

private:
    // The resource's bytes into block; answers their count (0 with no block when there are none
    // to be had).
    int32_t Collect(std::unique_ptr<uint8_t[]>& block);

    bool m_terminate;
};

} // namespace orbisk
