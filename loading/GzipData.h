#pragma once

#include <zlib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orbisk {

// A zlib inflater, ended however its work ends once it was opened (inflateInit2 succeeded).
struct InflateStream {
    z_stream stream {};
    bool open = false;
    InflateStream() = default;
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    ~InflateStream()
    {
        if (open)
            inflateEnd(&stream);
    }
};

// The most bytes a gzip resource may inflate to.
inline constexpr std::size_t kMaxInflatedSize = std::size_t(1) << 30;

// Inflates gzip data held in memory: every member in turn (members back to back form one
// stream); bytes after the last member that do not begin another one are kept as they are.
// Answers nothing, with a reason in error when it is given, for damaged data (bad header, bad
// CRC-32 or length, data cut short) or output beyond maxSize.
std::optional<std::string> InflateGzip(
    std::string_view data, std::size_t maxSize = kMaxInflatedSize, std::string* error = nullptr);

} // namespace orbisk
