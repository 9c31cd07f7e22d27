#include "engine/VrmlHeadlessHost.h"
#include "platform/com/ComQuery.h"
#include "tests/eai/HostObjects.h"
#include "tests/support/SceneTexts.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace orbisk {
namespace {

using namespace std::chrono_literals;
using test::Text;

// The busy Scripts, a Material a host writes, and a Script whose initialize asks for a piece of
// world.
const char* const kBusyWorld = R"(
Shape { appearance Appearance { material DEF GLOW Material { diffuseColor 0.2 0.2 0.2 } }
  geometry Box { } }
DEF HOLDER Group { }
DEF MAKER Script {
  field SFNode holder USE HOLDER
  url "javascript: function initialize() {
    Browser.createVrmlFromURL(new MFString('piece.wrl'), holder, 'addChildren'); }"
}
)";

// However busy a world's frames keep the browser thread, what comes from outside is handled
// between them: a host's write and then its read return with the written value, and the piece
// of world a Script asked for arrives.
TEST(BusyWorldTest, AHostsWriteAndReadReturnAndWhatAScriptAskedForArrives)
{
    AssembleEngine({ &test::KeepReports });
    test::TemporaryDirectory directory;
    directory.Write("piece.wrl", "#VRML V2.0 utf8\nShape { geometry Sphere { } }\n");
    const std::string path
        = directory.Write("busy.wrl", "#VRML V2.0 utf8\n" + test::BusyScripts() + kBusyWorld);
    {
        VrmlHeadlessHost host;
        ASSERT_TRUE(host.LoadWorldAndWait(path, 60s)) << host.GetLoadFailure();
        IVrmlBrowser* raw = nullptr;
        ASSERT_EQ(host.GetBrowser(&raw), S_OK);
        const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
        const auto field = [&](const char* node, const char* name) {
            IVrmlNode* found = nullptr;
            IVrmlField* field = nullptr;
            EXPECT_EQ(browser->GetNode(Text(node), &found), S_OK) << node;
            if (found) {
                EXPECT_EQ(found->GetExposedField(Text(name), &field), S_OK) << name;
                found->Release();
            }
            return RefPtr<IVrmlField>::Adopt(field);
        };

        const RefPtr<IVrmlSFColor> colour
            = QueryAs<IVrmlSFColor>(field("GLOW", "diffuseColor").Get());
        ASSERT_TRUE(colour);
        for (float red : { 0.25f, 0.75f }) {
            ASSERT_EQ(colour->SetValue(red, 0.5f, 0.125f), S_OK);
            float rgb[3] {};
            ASSERT_EQ(colour->GetValue(rgb), S_OK);
            EXPECT_EQ(rgb[0], red);
            EXPECT_EQ(rgb[2], 0.125f);
        }

        const RefPtr<IVrmlMFNode> children
            = QueryAs<IVrmlMFNode>(field("HOLDER", "children").Get());
        ASSERT_TRUE(children);
        int32_t size = -1;
        EXPECT_TRUE(
            host.RunUntil([&] { return children->GetSize(&size) == S_OK && size == 1; }, 60s))
            << size;
    }
    test::g_engine->Assemble();
}

} // namespace
} // namespace orbisk
