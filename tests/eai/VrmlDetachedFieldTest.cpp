/*
 * Checks that a write through a field object fails once its node has gone. For each kind of write,
 * a node proxy gives a field proxy, the factory wraps that in a field object, and the same write
 * is made twice: first with the node in place, then after the node proxy is detached. The fake
 * host's request count catches a write that fails but still sends something.
 */
#include "bridge/BrowserProxy.h"
#include "bridge/FieldProxy.h"
#include "bridge/NodeProxy.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlField.h"
#include "platform/com/Bstr.h"
#include "tests/bridge/FakeBrowserPort.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orbisk {
namespace {

int g_browser;

template <typename Interface> RefPtr<Interface> As(IVrmlField* field)
{
    void* out = nullptr;
    if (!field || Failed(field->QueryInterface(Interface::kIid, &out)))
        return nullptr;
    // QueryInterface has already added a reference for the caller; adopting it takes that one
    // over, so each temporary in the table below gives it back at the end of its statement.
    return RefPtr<Interface>::Adopt(static_cast<Interface*>(out));
}

// The field objects of a node proxy that does not keep its node (a Script node's own): once the
// proxy is detached (the node went) a write sends nothing and fails instead of answering S_OK.
TEST(VrmlDetachedFieldTest, WritesToAFieldWhoseNodeWentFail)
{
    const test::FakeBrowser port(&g_browser);
    test::FakeBrowserPort& host = *port;
    CreateFieldObjectFactory();
    struct Write {
        const char* type;
        const char* field;
        std::function<HRESULT(IVrmlField*)> write;
    };
    const Write writes[] = {
        { "DirectionalLight", "intensity",
            [](IVrmlField* f) { return As<IVrmlSFFloat>(f)->SetValue(0.5f); } },
        { "Transform", "translation",
            [](IVrmlField* f) { return As<IVrmlSFVec3f>(f)->SetValue(1, 2, 3); } },
        { "Anchor", "description",
            [](IVrmlField* f) {
                BstrHolder text(StringToBstr("d"));
                return As<IVrmlSFString>(f)->SetValue(text.Get());
            } },
        { "Coordinate", "point",
            [](IVrmlField* f) { return As<IVrmlMFVec3f>(f)->AddValue(1, 2, 3); } },
        { "Coordinate", "point", [](IVrmlField* f) { return As<IVrmlMField>(f)->Clear(); } },
        { "Text", "string",
            [](IVrmlField* f) {
                BstrHolder text(StringToBstr("s"));
                return As<IVrmlMFString>(f)->Set1Value(0, text.Get());
            } },
    };
    for (const Write& write : writes) {
        SCOPED_TRACE(std::string(write.type) + "." + write.field);
        RefPtr<Node> node = test::MakeNode(write.type);
        // The local node reference lives to the end of the pass, so the second write meets a
        // detached proxy whose node still exists, not a destroyed node.
        RefPtr<NodeProxy> own = GetBrowserProxy(host)->GetNodeProxy(node.Get(), KeepNode::kNo);
        RefPtr<FieldProxy> proxy = own->GetField(write.field, FieldAccessKind::kExposedField);
        ASSERT_NE(proxy, nullptr);
        RefPtr<IVrmlField> field = GetFieldObjectFactory()->CreateField(proxy.Get());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(write.write(field.Get()), S_OK);
        own->DetachNode();
        // Drops what the first, successful write left, so that the count below covers the second
        // write alone.
        host.Forget();
        EXPECT_TRUE(Failed(write.write(field.Get())));
        EXPECT_EQ(host.CountRequests(), 0);
    }
    DestroyFieldObjectFactory();
}

} // namespace
} // namespace orbisk
