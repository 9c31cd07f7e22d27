// Feeds any bytes to the VRML 1.0 reader and converter, and touches the scene of what converts.
// A header line reads as a comment, so whole world files serve as inputs too.

#include "core/ProtoInstance.h"
#include "core/SceneBuilder.h"
#include "fuzz/FuzzSupport.h"
#include "loading/Vrml1World.h"
#include "loading/WorldInput.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orbisk;
    ProtoType& universe = FuzzUniverse();
    SceneBuilder builder(nullptr, "file:///fuzz/world.wrl", &universe);
    WorldInput input;
    input.SetMemory(std::string_view(reinterpret_cast<const char*>(data), size));
    if (RefPtr<ProtoInstance> scene = ConvertVrml1File(input, builder))
        ExerciseScene(*scene);
    return 0;
}
