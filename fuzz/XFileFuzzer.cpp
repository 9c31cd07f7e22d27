// Feeds any bytes to the .x mesh loader: the walk that reads a file as the importer will before
// it is imported, the import of what the walk lets through, and the frames, meshes and animation
// sets built from it.

#include "platform/rm/RmContext.h"

#include <cstddef>
#include <cstdint>

using namespace orbisk;

namespace {

RmTexture* NoTexture(const char*, void*)
{
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static RefPtr<RmContext> s_context = RmContext::Create(false);
    RmLoadCallbacks callbacks;
    callbacks.onTexture = &NoTexture;
    (void)s_context->Load(data, size, callbacks);
    return 0;
}
