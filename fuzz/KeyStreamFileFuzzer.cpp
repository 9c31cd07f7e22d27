// Feeds arbitrary text to the key-stream file reader and replays what it reads through the
// stream readers, as the client would: every header checked, every packet converted.

#include "platform/media/KeyStreamFile.h"
#include "platform/media/StreamData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace orbisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    const std::optional<KeyStreamFile> file
        = KeyStreamFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!file)
        return 0;
    StreamTypeTable types;
    for (const StreamEvent& event : file->events) {
        if (event.stream >= kMaxStreamNumber)
            std::abort();
        if (event.kind == StreamEvent::Kind::kHeader) {
            const std::optional<StreamHeader> header = ParseStreamHeader(event.bytes);
            if (!header || !types.Set(event.stream, header->type))
                std::abort();
        } else if (event.kind == StreamEvent::Kind::kPacket) {
            if (ConvertStreamPacket(types.Get(event.stream), event.bytes).size()
                != event.bytes.size())
                std::abort();
        }
    }
    return 0;
}
