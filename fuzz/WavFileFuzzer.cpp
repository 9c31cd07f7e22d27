// Feeds arbitrary bytes to the WAV chunk reader; what it answers must lie inside the input.

#include "platform/sound/WavFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace orbisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryInput input(data, size);
    const std::optional<WavLayout> layout = ReadWavLayout(input);
    if (!layout)
        return 0;
    if (!IsPlayablePcm(layout->format) || layout->dataOffset + layout->dataLength > size
        || layout->dataLength % layout->format.blockAlign != 0)
        std::abort();
    std::vector<uint8_t> samples(layout->dataLength);
    if (!input.Seek(layout->dataOffset)
        || input.Read(samples.data(), samples.size()) != samples.size())
        std::abort();
    return 0;
}
