// Feeds any bytes to the binary world reader (as the data after the header line and its two
// bytes) and runs the scene code of what it reads.

#include "core/ProtoInstance.h"
#include "fuzz/FuzzSupport.h"
#include "loading/CompiledSceneReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orbisk;
    ProtoType& universe = FuzzUniverse();
    CompiledSceneReader reader(nullptr, nullptr, &universe);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RefPtr<ProtoType> world = reader.Build(bytes);
    if (world) {
        if (RefPtr<ProtoInstance> scene = reader.ExecuteScope(world.Get()))
            ExerciseScene(*scene);
    }
    return 0;
}
