// Feeds arbitrary bytes to the movie demuxer and decoders through memory input: every picture
// must fit its stated size, and reading must end.

#include "platform/media/MovieFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace orbisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<MovieFile> movie
        = MovieFile::OpenMemory(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!movie)
        return 0;
    MovieFile::Item item;
    // A seek in the middle takes the demuxer's index path as well.
    for (int pass = 0; pass < 2; ++pass) {
        for (int count = 0; count < 200 && movie->ReadNext(item); ++count) {
            if (item.kind == MovieFile::Item::Kind::kPicture
                && (item.width <= 0 || item.width > MovieFile::kMaxPictureSide
                    || item.bytes.size() != size_t(item.stride) * size_t(item.height)))
                std::abort();
        }
        if (!movie->Seek(movie->GetDuration() / 2))
            break;
    }
    return 0;
}
