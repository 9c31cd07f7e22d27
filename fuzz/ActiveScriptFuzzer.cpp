// Runs arbitrary texts as the JScript of a Script node through the script host: its global code,
// initialize, one event of each eventIn and shutdown, with a small step budget and a short time
// per call so that loops end and a small heap so that allocations end. Whatever the text does must
// come out as script errors.

#include "core/Event.h"
#include "core/MFString.h"
#include "core/ProtoInstance.h"
#include "core/SFFloat.h"
#include "core/SFVec3f.h"
#include "fuzz/FuzzSupport.h"
#include "hosts/ActiveScriptImplementation.h"
#include "loading/TextSceneReader.h"
#include "script/ScriptNode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

using namespace orbisk;

namespace {

constexpr std::string_view kWorld = R"(#VRML V2.0 utf8
DEF S Script {
  eventIn SFFloat set_fraction
  eventIn SFVec3f set_position
  eventIn MFString set_names
  eventOut SFVec3f position_changed
  eventOut MFNode children_changed
  eventOut SFBool active
  eventOut SFRotation turned
  field SFNode node Transform { children Shape { geometry Box { } } }
  field MFVec3f points [ 1 2 3, 4 5 6 ]
  field MFString names [ "a" "b" ]
  field SFString text "t"
  field SFTime time 0
  field MFFloat floats [ 1 2 ]
  field SFColor color 1 0 0
  field MFInt32 ints [ 1 ]
  field MFRotation turns [ 0 1 0 1 ]
  field MFColor colors [ ]
  field MFTime times [ ]
  field MFVec2f points2 [ ]
  field SFVec2f point2 0 0
}
)";

struct Fixture {
    RefPtr<ProtoType> world;
    RefPtr<ProtoInstance> scene;
    ScriptNode* script = nullptr;
};

Fixture& World()
{
    static Fixture s_fixture = [] {
        Fixture fixture;
        TextSceneReader reader(nullptr, "file:///fuzz/world.wrl", &FuzzUniverse());
        fixture.world = reader.ParseString(kWorld);
        if (fixture.world)
            fixture.scene = reader.ExecuteScope(fixture.world.Get());
        for (int32_t i = 0; fixture.scene && i < fixture.scene->GetDefCount(); ++i) {
            if (auto* script = As<ScriptNode>(fixture.scene->GetDefNode(i)))
                fixture.script = script;
        }
        if (!fixture.script)
            __builtin_trap();
        return fixture;
    }();
    return s_fixture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScriptNode& node = *World().script;
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    ActiveScriptLimits limits;
    limits.callSteps = 1000;
    // One instruction may copy a long text, so a loop of growing copies ends by its time, not by
    // its steps. Every block it frees waits in the address sanitizer's quarantine before its
    // memory is used again, and the fuzzer counts the process's memory: the memory a call can
    // churn through is bounded by its time.
    limits.callSeconds = 0.05;
    limits.heapBytes = std::size_t { 16 } << 20;
    {
        ActiveScriptImplementation implementation(
            node, source, ActiveScriptLanguage::JScript, nullptr, limits);
        implementation.Initialize();
        Event fraction { 1, std::make_unique<SFFloat>(0.5f), 1.0 };
        implementation.ProcessEvent(fraction);
        Event position { 2, std::make_unique<SFVec3f>(1, 2, 3), 2.0 };
        implementation.ProcessEvent(position);
        const char* names[] = { "x", "\xC3\xA9" };
        Event list { 3, std::make_unique<MFString>(names, 2), 3.0 };
        implementation.ProcessEvent(list);
        implementation.Shutdown();
    }
    return 0;
}
