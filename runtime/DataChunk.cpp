/*
 * Takes over a run of bytes and records a length that is zero when no bytes came.
 */
#include "runtime/DataChunk.h"

namespace orbisk {

// The length tests the member m_data, initialised before it, because the parameter has been moved
// from.
ChunkBytes::ChunkBytes(
    std::unique_ptr<uint8_t[]> data, int32_t length, int32_t status, int32_t contentType)
    : m_data(std::move(data))
    , m_length(length > 0 && m_data ? length : 0)
    , m_status(status)
    , m_contentType(contentType)
{
}

} // namespace orbisk
