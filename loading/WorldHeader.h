#pragma once

#include "core/MessageIds.h"

#include <cstdint>
#include <string_view>

namespace orbisk {

// What the first line of a world file says it holds, and so which reader takes the rest.
enum class WorldFormat : int32_t {
    Unknown = 0,
    Vrml1 = 1,
    Vrml2Text = 2,
    // The compiled binary form: two more bytes follow the header line before the data.
    Vrml2Binary = 3,
    // "#VRML Draft #2 V2.0" and "#VRML Draft #3 V2.0": read as VRML 2.0 text after a warning.
    Vrml2Draft = 4,
};

// Bytes between the binary header line and the binary data.
inline constexpr int kBinaryHeaderSkip = 2;

// Compares the known headers, in a fixed order, with the start of the line; anything may follow
// them on the line. Exact, case-sensitive bytes.
WorldFormat RecognizeWorldHeader(std::string_view firstLine);

// A world's bytes split as a compile job reads them from its stream: the line is every byte up to
// the first carriage return, line feed or NUL byte; that byte is consumed and belongs to neither
// line nor rest (the binary reader takes the rest). The text reader takes the text, which keeps a
// line break that ends the header, so that its line numbers are the file's whether the header
// ends with LF, CR or CR LF (a CR LF folds into one line break).
struct WorldHeaderSplit {
    std::string_view line;
    std::string_view rest;
    std::string_view text;
};
WorldHeaderSplit SplitWorldHeader(std::string_view bytes);

// True when the bytes begin like a gzip member (0x1F 0x8B).
bool HasGzipMagic(std::string_view bytes);

} // namespace orbisk
