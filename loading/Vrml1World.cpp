#include "loading/Vrml1World.h"

#include "core/Assert.h"
#include "core/ProtoInstance.h"
#include "core/SceneBuilder.h"
#include "core/Url.h"
#include "loading/Vrml1Converter.h"
#include "loading/Vrml1Input.h"
#include "loading/Vrml1Reader.h"
#include "loading/Vrml1State.h"
#include "platform/sys/CriticalSection.h"

#include <string_view>

namespace orbisk {

namespace {

// One VRML 1.0 read at a time keeps the memory of VRML 1.0 trees, which can be large, to one.
CriticalSection& Vrml1Lock()
{
    static CriticalSection s_lock;
    return s_lock;
}

} // namespace

RefPtr<ProtoInstance> ConvertVrml1File(WorldInput& bytes, SceneBuilder& builder)
{
    ScopedLock lock(Vrml1Lock());
    const Url* base = builder.GetBaseUrl();
    const std::string_view url = base && base->GetText() ? base->GetText() : std::string_view();
    Vrml1NameTable names;
    Vrml1Input input(bytes, names, builder.GetBrowserKey(), url);
    Vrml1Reader reader(input);
    RefPtr<Vrml1Node> root = reader.ReadAll();
    if (!root)
        return nullptr;

    Vrml1Converter converter(builder);
    Vrml1State state(converter);
    builder.BeginWorld();
    root->Traverse(state);
    // Nothing was written into the world's scene code: the run only makes the empty world.
    RefPtr<ProtoInstance> scene = builder.EndWorld();
    ORBISK_ASSERT(scene && "no scene code runner is installed");
    if (!converter.CanContinue())
        return nullptr;
    converter.FinishScene(*scene);
    return scene;
}

} // namespace orbisk
