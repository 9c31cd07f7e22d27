#pragma once

#include "platform/sys/RefPtr.h"
#include "runtime/MwCall.h"
#include "runtime/MwObject.h"

#include <cstdint>
#include <memory>

namespace orbisk {

// A run of bytes of a resource on its way to a stream job. The chunk owns its bytes until the job
// takes them, so a chunk that no job takes frees them with itself.
class ChunkBytes {
public:
    // Non-negative statuses number the data chunks of one request.
    enum Status : int32_t { kEndOfData = -1, kFailure = -2 };

    // A negative length, or bytes missing for a positive one, makes an empty chunk.
    ChunkBytes(
        std::unique_ptr<uint8_t[]> data, int32_t length, int32_t status, int32_t contentType);

    std::unique_ptr<uint8_t[]> TakeData() { return std::move(m_data); }
    int32_t GetLength() const { return m_length; }
    int32_t GetStatus() const { return m_status; }
    int32_t GetContentType() const { return m_contentType; }

    // Held as long as the chunk lives and handed on to the chunks made of its bytes: a source
    // that bounds the bytes it has on their way learns from the token's end that they were read.
    void SetFlowToken(RefPtr<MwObject> token) { m_flowToken = std::move(token); }
    const RefPtr<MwObject>& GetFlowToken() const { return m_flowToken; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    int32_t m_length;
    int32_t m_status;
    int32_t m_contentType;
    RefPtr<MwObject> m_flowToken;
};

// The answers of a stream request (the URL loader's, or the decoder's for a world): the data
// chunks in order, then one end or failure chunk. The stream jobs take them too.
ORBISK_ANSWER(DataChunk, ChunkBytes);

} // namespace orbisk
