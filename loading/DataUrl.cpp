/*
 * Splits a data: URL at its first comma and decodes what follows, either as base64 or by undoing
 * percent escapes. The result is written only once the URL has proved well formed.
 */
#include "loading/DataUrl.h"

#include "core/Base64.h"

#include <charconv>
#include <cstring>

namespace orbisk {

std::string UnescapePercent(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text, so the '%' ending "100%" is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const char* digits = text.data() + i + 1;
            unsigned value = 0;
            const auto [end, error] = std::from_chars(digits, digits + 2, value, 16);
            // from_chars stops at the first character that is no hexadecimal digit: "%4G" ends
            // after one digit and stays as text, while "%41" becomes the byte 0x41.
            if (error == std::errc() && end == digits + 2) {
                bytes += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return bytes;
}

DataUrl::Result ParseDataUrl(std::string_view text, DataUrl& result)
{
    constexpr std::string_view kPrefix = "data:";
    if (text.substr(0, kPrefix.size()) != kPrefix)
        return DataUrl::Result::NotDataUrl;
    const std::string_view rest = text.substr(kPrefix.size());
    const std::size_t comma = rest.find(',');
    // The decoded bytes are never longer than the text, so their count fits the chunk's.
    if (comma == std::string_view::npos || rest.size() > std::size_t(INT32_MAX))
        return DataUrl::Result::Malformed;

    // Only the first ';' can start the flag; a longer parameter beginning with it counts too.
    const std::size_t semicolon = rest.find(';');
    // In "image/png;base64,QQ==" the semicolon is at 9 and the comma at 16, so the flag is found
    // and the media type is the first 9 characters. Without a semicolon, npos fails the comparison
    // and substr is not reached.
    const bool base64 = semicolon < comma && rest.substr(semicolon, 7) == ";base64";
    result.mediaType = std::string(rest.substr(0, base64 ? semicolon : comma));

    const std::string_view data = rest.substr(comma + 1);
    if (base64) {
        Base64StringSource source(data);
        Base64Decode(source, false);
        result.length = static_cast<int32_t>(source.OutputLength());
        result.bytes = source.TakeOutput();
    } else {
        const std::string bytes = UnescapePercent(data);
        result.length = static_cast<int32_t>(bytes.size());
        // The extra byte stays zero, as make_unique clears the array, and is not counted in
        // length.
        result.bytes = std::make_unique<uint8_t[]>(bytes.size() + 1);
        std::memcpy(result.bytes.get(), bytes.data(), bytes.size());
    }
    return DataUrl::Result::Parsed;
}

} // namespace orbisk
