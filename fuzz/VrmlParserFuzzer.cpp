// Feeds any bytes to the VRML 2.0 text reader and runs the scene code of what compiles. The same
// text read again from a stream in small pieces must compile or fail alike: the reader scans in
// place within a piece and goes the general way across the ends of pieces.

#include "core/ProtoInstance.h"
#include "fuzz/FuzzSupport.h"
#include "loading/TextSceneReader.h"
#include "runtime/DataChunk.h"
#include "runtime/StreamJob.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orbisk;
    ProtoType& universe = FuzzUniverse();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool compiled = false;
    {
        TextSceneReader reader(nullptr, "file:///fuzz/world.wrl", &universe);
        RefPtr<ProtoType> world = reader.ParseString(text);
        compiled = static_cast<bool>(world);
        if (world) {
            if (RefPtr<ProtoInstance> scene = reader.ExecuteScope(world.Get()))
                ExerciseScene(*scene);
        }
    }

    // A text in memory ends at its first NUL byte.
    const std::string_view read = text.substr(0, text.find('\0'));
    const std::size_t piece = 1 + (size > 0 ? data[size - 1] % 16 : 0);
    StreamJob stream;
    for (std::size_t at = 0; at < read.size(); at += piece) {
        const std::size_t length = std::min(piece, read.size() - at);
        auto bytes = std::make_unique<uint8_t[]>(length);
        std::memcpy(bytes.get(), read.data() + at, length);
        stream.Post(new DataChunk(std::move(bytes), static_cast<int32_t>(length), 0, 4));
    }
    stream.Post(new DataChunk(nullptr, 0, ChunkBytes::kEndOfData, 4));
    TextSceneReader reader(nullptr, "file:///fuzz/world.wrl", &universe);
    RefPtr<ProtoType> streamed = reader.ParseStream(stream);
    if (static_cast<bool>(streamed) != compiled)
        __builtin_trap();
    return 0;
}
