#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orbisk {

// The bytes a data: URL carries.
struct DataUrl {
    enum class Result {
        Parsed,
        // Not "data:" (exact case): the URL goes on to a download.
        NotDataUrl,
        // No comma before the data.
        Malformed,
    };

    // Up to the ";base64" flag, else up to the comma: any other parameters stay in it.
    std::string mediaType;
    std::unique_ptr<uint8_t[]> bytes;
    int32_t length = 0;
};

// "data:", a media type, an optional ";base64" flag, a comma, the data: base64 data decoded
// (a group cut short keeps what came before it), other data with its percent escapes undone.
DataUrl::Result ParseDataUrl(std::string_view text, DataUrl& result);

// Percent escapes of two hexadecimal digits become their byte; every other character, a '%'
// without two hexadecimal digits after it included, is kept as it is.
std::string UnescapePercent(std::string_view text);

} // namespace orbisk
