// Feeds any bytes to the VRML 2.0 text reader and runs the scene code of what compiles.

#include "core/ProtoInstance.h"
#include "fuzz/FuzzSupport.h"
#include "loading/TextSceneReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orbisk;
    ProtoType& universe = FuzzUniverse();
    TextSceneReader reader(nullptr, "file:///fuzz/world.wrl", &universe);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RefPtr<ProtoType> world = reader.ParseString(text);
    if (world) {
        if (RefPtr<ProtoInstance> scene = reader.ExecuteScope(world.Get()))
            ExerciseScene(*scene);
    }
    return 0;
}
