/*
 * Runs the byte array on its own first, then the support object's calls, once with objects that
 * are no node objects and once with a Script node of a running world. In the world test, LoadClass
 * gets its content from a fetcher that the test sets, so the test picks the bytes and the content
 * type of each load. That fetcher is shared state outside the fixture, which takes it out after
 * each test.
 */
#include "hosts/VrmlJavaSupport.h"

#include "bridge/BrowserProxy.h"
#include "eai/VrmlNode.h"
#include "runtime/BrowserComponent.h"
#include "runtime/MwSystem.h"
#include "tests/script/ScriptWorldTest.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace orbisk {
namespace {

using test::ScriptWorldTest;

template <typename Object> RefPtr<Object> Make()
{
    return RefPtr<Object>(new Object);
}

// The byte array's reads stay inside its bytes, and a bad length empties it.
TEST(VrmlByteArrayTest, ReadsStayInsideTheBytes)
{
    RefPtr<VrmlByteArray> array = Make<VrmlByteArray>();
    // The -7 is a mark: an array that was never filled answers S_FALSE and must leave the caller's
    // variable as it was.
    int32_t size = -7;
    uint8_t byte = 0;
    EXPECT_EQ(array->GetSize(&size), S_FALSE);
    EXPECT_EQ(size, -7);
    EXPECT_EQ(array->GetByte(0, &byte), S_FALSE);

    const std::array<uint8_t, 3> bytes { 0xCA, 0xFE, 0xBA };
    ASSERT_EQ(array->SetBytes(3, bytes), S_OK);
    EXPECT_EQ(array->GetSize(&size), S_OK);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(array->GetByte(2, &byte), S_OK);
    EXPECT_EQ(byte, 0xBA);
    // Three bytes have the indexes 0 to 2, so 3 is the first one outside; the two extremes would
    // expose a bounds check that overflows or drops the sign.
    for (const int32_t outside : { 3, -1, INT32_MAX, INT32_MIN })
        EXPECT_EQ(array->GetByte(outside, &byte), S_FALSE) << outside;
    // Room for two bytes cannot take the three stored, which is an argument error, not the S_FALSE
    // of a bad index; room for exactly three is enough.
    std::array<uint8_t, 2> small {};
    EXPECT_EQ(array->GetBytes(small), E_INVALIDARG);
    std::array<uint8_t, 3> room {};
    EXPECT_EQ(array->GetBytes(room), S_OK);
    EXPECT_EQ(room, bytes);

    // A length beyond the source, or a negative one, empties the array.
    for (const int32_t bad : { 4, -1 }) {
        // Filled anew in each round, so the S_FALSE from GetSize shows that the bad length dropped
        // these three bytes, not that the array was still empty from the round before.
        ASSERT_EQ(array->SetBytes(3, bytes), S_OK);
        EXPECT_EQ(array->SetBytes(bad, bytes), S_FALSE) << bad;
        EXPECT_EQ(array->GetSize(&size), S_FALSE) << bad;
    }
    // Zero is a good length: the array then counts as filled and GetSize answers S_OK with 0,
    // unlike the S_FALSE after a bad length.
    EXPECT_EQ(array->SetBytes(0, {}), S_OK);
    EXPECT_EQ(array->GetSize(&size), S_OK);
    EXPECT_EQ(size, 0);
}

class JavaSupportTest : public ScriptWorldTest {
protected:
    // The fetcher set in CallsBackForAScriptNode captures that test's locals by reference, so it
    // must not outlive the test; TearDown also runs when an ASSERT ends the body early.
    void TearDown() override { SetJavaClassFetcher(nullptr); }
};

// An object that is not a node object of the engine is refused by every node call.
TEST_F(JavaSupportTest, RefusesObjectsThatAreNotEngineNodes)
{
    RefPtr<VrmlJavaSupport> support = Make<VrmlJavaSupport>();
    // A live object of the wrong kind, so the refusal has to come from telling what the object is;
    // null is tried separately.
    RefPtr<VrmlByteArray> other = Make<VrmlByteArray>();
    BSTR url = StringToBstr("http://example.org/A.class");
    // An address that is only compared, not followed: a refused LoadClass must leave the output
    // untouched.
    IVrmlByteArray* out = reinterpret_cast<IVrmlByteArray*>(0x1);
    EXPECT_EQ(support->CallDone(other.Get()), S_FALSE);
    EXPECT_EQ(support->CallDone(nullptr), S_FALSE);
    EXPECT_EQ(support->ReleaseScript(other.Get()), S_FALSE);
    EXPECT_EQ(support->LoadClass(other.Get(), url, &out), S_FALSE);
    EXPECT_EQ(out, reinterpret_cast<IVrmlByteArray*>(0x1));
    SysFreeString(url);
}

// For a Script node's own node object: CallDone ends the wait for that node's call, LoadClass
// takes only Java content with the URL as given, and Print and Log reach the host.
TEST_F(JavaSupportTest, CallsBackForAScriptNode)
{
    std::string fetchedUrl;
    std::string contentType;
    // The lambda reads contentType when it is called, so the loop below changes the reply without
    // setting another fetcher.
    SetJavaClassFetcher(
        [&](const Node*, std::string_view url, std::vector<uint8_t>& body, std::string& type) {
            fetchedUrl = url;
            body = { 1, 2, 3, 4 };
            type = contentType;
            return true;
        });
    const std::string console = Run(R"(#VRML V2.0 utf8
DEF S Script { eventIn SFInt32 a }
)",
        [&](WorldState& world) {
            Node& node = Def(world, "S");
            BrowserComponent* browser = MwSystem::Instance()->GetBrowserComponent();
            RefPtr<NodeProxy> proxy = GetBrowserProxy(*BrowserContext::Current()->GetPort())
                                          ->GetNodeProxy(&node, KeepNode::kNo);
            RefPtr<IVrmlScriptNode> object = CreateVrmlScriptNodeObject(proxy.Get());
            ASSERT_TRUE(object);
            RefPtr<VrmlJavaSupport> support = Make<VrmlJavaSupport>();

            // CallDone is given only the node object; this registration is what ties the node to
            // call 4711. The call is ended before the wait begins, so the wait must find an end
            // that has already come.
            RegisterJavaScriptCall(&node, 4711);
            EXPECT_EQ(support->CallDone(object.Get()), S_OK);
            EXPECT_TRUE(browser->WaitForScriptCall(4711, 5000));
            UnregisterJavaScriptCall(&node);
            // Without a registration CallDone still answers S_OK but ends no call, so the second
            // wait for 4711 has to run out. It also shows that the first end does not satisfy a
            // later wait.
            EXPECT_EQ(support->CallDone(object.Get()), S_OK);
            EXPECT_FALSE(browser->WaitForScriptCall(4711, 50));
            EXPECT_EQ(support->ReleaseScript(object.Get()), S_OK);

            BSTR url = StringToBstr("Relative/B.class");
            for (const char* type :
                { "application/octet-stream", "application/x-java", "application/java" }) {
                contentType = type;
                IVrmlByteArray* bytes = nullptr;
                const HRESULT result = support->LoadClass(object.Get(), url, &bytes);
                // The fetcher succeeded with the same four bytes as for the other types, so the
                // content type alone causes this refusal.
                if (contentType == "application/octet-stream") {
                    EXPECT_EQ(result, S_FALSE);
                    EXPECT_EQ(bytes, nullptr);
                    continue;
                }
                ASSERT_EQ(result, S_OK) << type;
                int32_t size = 0;
                uint8_t last = 0;
                EXPECT_EQ(bytes->GetSize(&size), S_OK);
                EXPECT_EQ(size, 4);
                EXPECT_EQ(bytes->GetByte(3, &last), S_OK);
                EXPECT_EQ(last, 4);
                // LoadClass hands over a reference that the caller owns, and bytes is a bare
                // pointer, so each round that got an array lets go of it here.
                bytes->Release();
            }
            EXPECT_EQ(fetchedUrl, "Relative/B.class");
            SysFreeString(url);

            BSTR text = StringToBstr("Hello from a Java script");
            EXPECT_EQ(support->Print(text), S_OK);
            EXPECT_EQ(support->Log(text), S_OK);
            SysFreeString(text);
        });
    // Printed, and logged: the headless host shows its Java log on the console as well.
    EXPECT_EQ(Count(console, "Hello from a Java script"), 2) << console;
}

} // namespace
} // namespace orbisk
