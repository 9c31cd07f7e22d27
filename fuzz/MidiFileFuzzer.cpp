// Feeds arbitrary bytes to the MIDI length reader.

#include "platform/sound/MidiFile.h"

#include <cstddef>
#include <cstdint>

using namespace orbisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)ReadMidiLength(std::span(data, size));
    return 0;
}
