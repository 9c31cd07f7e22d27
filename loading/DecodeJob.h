#pragma once

#include "core/RefPtr.h"
#include "runtime/MwDataChunk.h"
#include "runtime/StreamJob.h"

namespace orbisk {

// The base of the decoder jobs: a stream job that remembers which component forwards its input and
// answers there, with the latest input chunk as the cookie of every result (the decode component
// finds its request through it). Job thread.
class DecodeJob : public StreamJob {
public:
    DecodeJob();

    void OnDataChunk(MwDataChunk* chunk);

protected:
    // Reply-to is the job, the cookie the latest chunk.
    void PostResult(MwMessage* result);
    // Reports a message about the resource, with its URL as the first argument.
    void ReportAboutResource(int32_t messageId);

private:
    MwComponent* m_target = nullptr;
    RefPtr<MwDataChunk> m_tag;
};

// Passes a VRML resource on as data chunks: inflated when it is gzip data (members back to back
// form one stream, bytes after the last member pass unchanged), unchanged otherwise. A damaged or
// oversized gzip stream ends with a failure chunk.
class GzipStreamJob : public DecodeJob {
public:
    void Run() override;

private:
    bool PostChunk(const uint8_t* bytes, std::size_t count);

    int32_t m_nextChunk = 0;
};

} // namespace orbisk
