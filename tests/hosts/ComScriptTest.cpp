#include "bridge/NodeProxy.h"
#include "core/GroupingNode.h"
#include "core/MFNode.h"
#include "core/ProtoInstance.h"
#include "core/SFBool.h"
#include "core/SFNode.h"
#include "core/SFTime.h"
#include "core/Url.h"
#include "eai/FieldObjectFactory.h"
#include "engine/VrmlHeadlessHost.h"
#include "hosts/ClsidScript.h"
#include "hosts/ComScriptImplementation.h"
#include "hosts/ComScriptInterfaces.h"
#include "nodes/InlineNode.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComModule.h"
#include "platform/com/ComQuery.h"
#include "runtime/MwSystem.h"
#include "tests/script/ScriptWorldTest.h"
#include "tests/support/ComTestObjects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

using test::ScriptWorldTest;

constexpr CLSID kRecordingClass = MakeGuid("5B0C2D10-6A1E-4F3B-9C11-2E7A0D4C1F01");
constexpr CLSID kStuckClass = MakeGuid("5B0C2D10-6A1E-4F3B-9C11-2E7A0D4C1F02");
constexpr CLSID kWriterClass = MakeGuid("5B0C2D10-6A1E-4F3B-9C11-2E7A0D4C1F03");
// A script class whose factory is not in the process.
constexpr CLSID kAbsentClass = MakeGuid("5B0C2D10-6A1E-4F3B-9C11-2E7A0D4C1F04");
// In the class registry but not a script class.
constexpr CLSID kPlainClass = MakeGuid("5B0C2D10-6A1E-4F3B-9C11-2E7A0D4C1F05");
constexpr CLSID kDispatchClass = MakeGuid("5B0C2D10-6A1E-4F3B-9C11-2E7A0D4C1F06");
constexpr CLSID kSelfWriterClass = MakeGuid("5B0C2D10-6A1E-4F3B-9C11-2E7A0D4C1F07");
constexpr CLSID kLookupClass = MakeGuid("5B0C2D10-6A1E-4F3B-9C11-2E7A0D4C1F08");
constexpr CLSID kMakerClass = MakeGuid("5B0C2D10-6A1E-4F3B-9C11-2E7A0D4C1F09");
constexpr CLSID kFloodClass = MakeGuid("5B0C2D10-6A1E-4F3B-9C11-2E7A0D4C1F0A");

std::string Url(const CLSID& clsid)
{
    return "clsid:" + FormatGuid(clsid).substr(1, 36);
}

// One call an object saw.
struct Call {
    const void* object;
    std::string what;
    std::thread::id thread;
    const IVrmlEvent* event = nullptr;
    std::string name {};
    int32_t value = 0;
};

std::mutex g_logLock;
std::condition_variable g_logChanged;
std::vector<Call> g_log;

void Log(Call call)
{
    std::lock_guard lock(g_logLock);
    g_log.push_back(std::move(call));
    g_logChanged.notify_all();
}

// Whether any object logged that within 20 seconds.
bool WaitForLog(const std::string& what)
{
    std::unique_lock lock(g_logLock);
    return g_logChanged.wait_for(lock, std::chrono::seconds(20), [&] {
        return std::any_of(
            g_log.begin(), g_log.end(), [&](const Call& call) { return call.what == what; });
    });
}

// The common base of the test classes; late binding is not offered.
using ScriptObject = test::TestComObject<IVrmlScriptImplementation>;

// Logs every call with its thread; counts its events into the node's field "seen".
class RecordingScript final : public ScriptObject {
public:
    ~RecordingScript() override { Log({ this, "destroyed", std::this_thread::get_id() }); }
    HRESULT Initialize(IVrmlScriptNode* node) override
    {
        m_node = node;
        Log({ this, "initialize", std::this_thread::get_id() });
        return S_OK;
    }
    HRESULT ProcessEvent(IVrmlEvent* event) override
    {
        Call call { this, "event", std::this_thread::get_id(), event };
        BSTR name = nullptr;
        if (Succeeded(event->GetName(&name)))
            call.name = BstrToString(name);
        SysFreeString(name);
        IVrmlConstField* value = nullptr;
        if (Succeeded(event->GetValue(&value)) && value) {
            if (auto number = QueryAs<IVrmlConstSFInt32>(value))
                (void)number->GetValue(&call.value);
            value->Release();
        }
        Log(std::move(call));
        IVrmlField* seen = nullptr;
        BSTR field = StringToBstr("seen");
        if (m_node && Succeeded(m_node->GetField(field, &seen)) && seen) {
            if (auto number = QueryAs<IVrmlSFInt32>(seen))
                (void)number->SetValue(++m_seen);
            seen->Release();
        }
        SysFreeString(field);
        return S_OK;
    }
    HRESULT EventsProcessed() override
    {
        Log({ this, "eventsProcessed", std::this_thread::get_id() });
        return S_OK;
    }
    HRESULT Shutdown() override
    {
        Log({ this, "shutdown", std::this_thread::get_id() });
        m_node = nullptr;
        return S_OK;
    }

private:
    RefPtr<IVrmlScriptNode> m_node;
    int32_t m_seen = 0;
};

// Its first event does not return until the test lets it go.
std::mutex g_stuckLock;
std::condition_variable g_stuckChanged;
bool g_stuckReleased = false;
bool g_stuckReturned = false;

class StuckScript final : public ScriptObject {
public:
    ~StuckScript() override { Log({ this, "destroyed", std::this_thread::get_id() }); }
    HRESULT Initialize(IVrmlScriptNode*) override { return S_OK; }
    HRESULT ProcessEvent(IVrmlEvent*) override
    {
        Log({ this, "event", std::this_thread::get_id() });
        std::unique_lock lock(g_stuckLock);
        g_stuckChanged.wait_for(lock, std::chrono::seconds(20), [] { return g_stuckReleased; });
        g_stuckReturned = true;
        g_stuckChanged.notify_all();
        return S_OK;
    }
    HRESULT EventsProcessed() override { return S_OK; }
    HRESULT Shutdown() override
    {
        Log({ this, "shutdown", std::this_thread::get_id() });
        return S_OK;
    }
};

// From its first event on, sets its browser's description over and over whatever it is answered,
// and returns only when the test lets it go; counts the calls answered S_OK and the others.
std::atomic<bool> g_floodReleased { false };
std::atomic<int64_t> g_floodSucceeded { 0 };
std::atomic<int64_t> g_floodFailed { 0 };

class FloodScript final : public ScriptObject {
public:
    ~FloodScript() override { Log({ this, "destroyed", std::this_thread::get_id() }); }
    HRESULT Initialize(IVrmlScriptNode* node) override
    {
        m_node = node;
        return S_OK;
    }
    HRESULT ProcessEvent(IVrmlEvent*) override
    {
        IVrmlBrowser* browser = nullptr;
        if (!m_node || Failed(m_node->GetBrowser(&browser)) || !browser)
            return S_OK;
        const RefPtr<IVrmlBrowser> held = RefPtr<IVrmlBrowser>::Adopt(browser);
        BSTR text = StringToBstr("flood");
        // A test that failed early still gets its thread back.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!g_floodReleased && std::chrono::steady_clock::now() < deadline)
            ++(browser->SetDescription(text) == S_OK ? g_floodSucceeded : g_floodFailed);
        SysFreeString(text);
        return S_OK;
    }
    HRESULT EventsProcessed() override { return S_OK; }
    HRESULT Shutdown() override { return S_OK; }

private:
    RefPtr<IVrmlScriptNode> m_node;
};

// Reads and writes its node's fields through the proxies on every event.
class WriterScript final : public ScriptObject {
public:
    HRESULT Initialize(IVrmlScriptNode* node) override
    {
        m_node = node;
        return S_OK;
    }
    HRESULT ProcessEvent(IVrmlEvent*) override
    {
        for (const char* name : { "out", "seen" }) {
            RefPtr<IVrmlField> field = Field(m_node.Get(), name);
            if (auto number = QueryAs<IVrmlSFInt32>(field.Get())) {
                int32_t value = 0;
                (void)number->GetValue(&value);
                (void)number->SetValue(value + 1);
            }
        }
        return S_OK;
    }
    HRESULT EventsProcessed() override { return S_OK; }
    HRESULT Shutdown() override { return S_OK; }

private:
    static RefPtr<IVrmlField> Field(IVrmlScriptNode* node, const char* name)
    {
        IVrmlField* field = nullptr;
        BSTR text = StringToBstr(name);
        const bool found = node
            && (Succeeded(node->GetField(text, &field))
                || Succeeded(node->GetEventOut(text, &field)));
        SysFreeString(text);
        return found ? RefPtr<IVrmlField>::Adopt(field) : nullptr;
    }

    RefPtr<IVrmlScriptNode> m_node;
};

// Writes its own node from Shutdown, and from an event that it holds until the test lets it go:
// through the field object of "seen" that it kept since Initialize, and through new field
// objects it asks its node for. Logs "<when>: kept <value read> out <found> seen <found>".
std::mutex g_selfLock;
std::condition_variable g_selfChanged;
bool g_selfHolds = false;
bool g_selfReleased = false;
bool g_selfWrote = false;

class SelfWriterScript final : public ScriptObject {
public:
    HRESULT Initialize(IVrmlScriptNode* node) override
    {
        m_node = node;
        m_seen = Field("seen", false);
        // Kept to the end as well: they must not keep the node.
        m_out = Field("out", true);
        BSTR name = StringToBstr("a");
        IVrmlField* in = nullptr;
        if (Succeeded(m_node->GetEventIn(name, &in)) && in)
            m_in = RefPtr<IVrmlField>::Adopt(in);
        SysFreeString(name);
        return S_OK;
    }
    HRESULT ProcessEvent(IVrmlEvent*) override
    {
        std::unique_lock lock(g_selfLock);
        if (!g_selfHolds) {
            lock.unlock();
            WriteOwnNode("live");
            return S_OK;
        }
        g_selfChanged.wait_for(lock, std::chrono::seconds(20), [] { return g_selfReleased; });
        lock.unlock();
        WriteOwnNode("late");
        lock.lock();
        g_selfWrote = true;
        g_selfChanged.notify_all();
        return S_OK;
    }
    HRESULT EventsProcessed() override { return S_OK; }
    HRESULT Shutdown() override
    {
        WriteOwnNode("shutdown");
        return S_OK;
    }

private:
    RefPtr<IVrmlField> Field(const char* name, bool eventOut)
    {
        IVrmlField* field = nullptr;
        BSTR text = StringToBstr(name);
        const HRESULT result
            = eventOut ? m_node->GetEventOut(text, &field) : m_node->GetField(text, &field);
        SysFreeString(text);
        return Succeeded(result) && field ? RefPtr<IVrmlField>::Adopt(field) : nullptr;
    }
    void WriteOwnNode(const std::string& when)
    {
        int32_t kept = -1;
        if (auto number = QueryAs<IVrmlSFInt32>(m_seen.Get())) {
            (void)number->SetValue(9);
            (void)number->GetValue(&kept);
        }
        RefPtr<IVrmlField> out = Field("out", true);
        if (auto number = QueryAs<IVrmlSFInt32>(out.Get()))
            (void)number->SetValue(1);
        RefPtr<IVrmlField> seen = Field("seen", false);
        Log({ this,
            when + ": kept " + std::to_string(kept) + " out " + (out ? "found" : "none") + " seen "
                + (seen ? "found" : "none"),
            std::this_thread::get_id() });
    }

    RefPtr<IVrmlScriptNode> m_node;
    RefPtr<IVrmlField> m_seen;
    RefPtr<IVrmlField> m_out;
    RefPtr<IVrmlField> m_in;
};

// Keeps its browser from Initialize and, from Shutdown, asks it for its own node and for the
// group that held it. Logs "shutdown: S <found|none> G <found|none>".
class LookupScript final : public ScriptObject {
public:
    HRESULT Initialize(IVrmlScriptNode* node) override
    {
        IVrmlBrowser* browser = nullptr;
        if (Succeeded(node->GetBrowser(&browser)) && browser)
            m_browser = RefPtr<IVrmlBrowser>::Adopt(browser);
        return S_OK;
    }
    HRESULT ProcessEvent(IVrmlEvent*) override { return S_OK; }
    HRESULT EventsProcessed() override { return S_OK; }
    HRESULT Shutdown() override
    {
        std::string line = "shutdown:";
        for (const char* name : { "S", "G" }) {
            IVrmlNode* found = nullptr;
            BSTR text = StringToBstr(name);
            const HRESULT result = m_browser ? m_browser->GetNode(text, &found) : E_FAIL;
            SysFreeString(text);
            line += std::string(" ") + name + (result == S_OK && found ? " found" : " none");
            if (found)
                found->Release();
        }
        Log({ this, line, std::this_thread::get_id() });
        m_browser = nullptr;
        return S_OK;
    }

private:
    RefPtr<IVrmlBrowser> m_browser;
};

// What the makers of the createVrmlFromString test make: a node with a relative URL.
constexpr const char* kMadeText = "ImageTexture { url \"tex.png\" }";

// The URL of the file a node object's node was read from; "none" without one.
std::string SourceOf(IUnknown* object)
{
    const RefPtr<IVrmlProxy> binding = object ? QueryAs<IVrmlProxy>(object) : nullptr;
    VrmlBoundObject* bound = nullptr;
    if (!binding || binding->Get(&bound) != S_OK)
        return "none";
    const NodeProxy* proxy = BridgeCast<NodeProxy>(bound);
    const RefPtr<Node> node = proxy ? proxy->HoldNode() : nullptr;
    const class Url* url = node ? node->GetSourceUrl() : nullptr;
    return url && url->GetText() ? url->GetText() : "none";
}

// On every event makes kMadeText through the browser object its node hands out, and logs
// "made <its node's source> <the made node's source>".
class MakerScript final : public ScriptObject {
public:
    HRESULT Initialize(IVrmlScriptNode* node) override
    {
        m_node = node;
        return S_OK;
    }
    HRESULT ProcessEvent(IVrmlEvent*) override
    {
        IVrmlBrowser* browser = nullptr;
        if (Failed(m_node->GetBrowser(&browser)) || !browser)
            return S_OK;
        const RefPtr<IVrmlBrowser> held = RefPtr<IVrmlBrowser>::Adopt(browser);
        BSTR text = StringToBstr(kMadeText);
        IVrmlConstMFNode* made = nullptr;
        const HRESULT result = browser->CreateVrmlFromString(text, &made);
        SysFreeString(text);
        IVrmlBaseNode* first = nullptr;
        if (result == S_OK && made) {
            (void)made->Get1Value(0, &first);
            made->Release();
        }
        Log({ this, "made " + SourceOf(m_node.Get()) + " " + SourceOf(first),
            std::this_thread::get_id() });
        if (first)
            first->Release();
        return S_OK;
    }
    HRESULT EventsProcessed() override { return S_OK; }
    HRESULT Shutdown() override
    {
        m_node = nullptr;
        return S_OK;
    }

private:
    RefPtr<IVrmlScriptNode> m_node;
};

// Offers only IDispatch, and of the four names only "processEvent" (names match without regard
// to case).
class DispatchOnlyScript final : public test::TestComObject<IDispatch> {
public:
    HRESULT GetIDsOfNames(const IID&, char16_t** names, uint32_t count, LCID, DISPID* ids) override
    {
        Log({ this, "lookup " + BstrToString(names[0]), std::this_thread::get_id() });
        std::string name = BstrToString(names[0]);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        ids[0] = count == 1 && name == "processevent" ? 7 : DISPID_UNKNOWN;
        return ids[0] == 7 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT*,
        EXCEPINFO*, uint32_t*) override
    {
        Call call { this, "invoke " + std::to_string(id), std::this_thread::get_id() };
        if (flags == DISPATCH_METHOD && params && params->cArgs == 1
            && params->rgvarg[0].vt == VT_UNKNOWN) {
            if (auto event = QueryAs<IVrmlEvent>(params->rgvarg[0].punkVal)) {
                call.event = event.Get();
                BSTR name = nullptr;
                if (Succeeded(event->GetName(&name)))
                    call.name = BstrToString(name);
                SysFreeString(name);
            }
        }
        Log(std::move(call));
        return S_OK;
    }
};

template <typename Object> class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = iid == IID_IUnknown || iid == IID_IClassFactory ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* object = new Object;
        object->AddRef();
        const HRESULT result = object->QueryInterface(iid, out);
        object->Release();
        return result;
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

Factory<RecordingScript> g_recordingFactory;
Factory<StuckScript> g_stuckFactory;
Factory<WriterScript> g_writerFactory;
Factory<DispatchOnlyScript> g_dispatchFactory;
Factory<SelfWriterScript> g_selfWriterFactory;
Factory<LookupScript> g_lookupFactory;
Factory<MakerScript> g_makerFactory;
Factory<FloodScript> g_floodFactory;

class ComScriptTest : public ScriptWorldTest {
protected:
    static void SetUpTestSuite()
    {
        s_directory = std::filesystem::temp_directory_path()
            / ("orbisk-hosts-com-" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_directory);
        setenv("ORBISK_REGISTRY", (s_directory / "registry.ini").c_str(), 1);
        CreateFieldObjectFactory();
        const std::pair<CLSID, IClassFactory*> classes[]
            = { { kRecordingClass, &g_recordingFactory }, { kStuckClass, &g_stuckFactory },
                  { kWriterClass, &g_writerFactory }, { kPlainClass, &g_recordingFactory },
                  { kDispatchClass, &g_dispatchFactory },
                  { kSelfWriterClass, &g_selfWriterFactory }, { kLookupClass, &g_lookupFactory },
                  { kMakerClass, &g_makerFactory }, { kFloodClass, &g_floodFactory } };
        for (const auto& [clsid, factory] : classes) {
            ASSERT_TRUE(ComClassRegistry::RegisterServer(clsid, "Test script", "/test/scripts.so"));
            ASSERT_EQ(ComClassRegistry::RegisterClassObject(clsid, factory), S_OK);
            if (clsid != kPlainClass)
                RegisterScriptClass(clsid);
        }
        ASSERT_TRUE(ComClassRegistry::RegisterServer(kAbsentClass, "Absent", "/test/absent.so"));
        RegisterScriptClass(kAbsentClass);
    }
    static void TearDownTestSuite()
    {
        for (const CLSID& clsid : { kRecordingClass, kStuckClass, kWriterClass, kPlainClass,
                 kDispatchClass, kSelfWriterClass, kLookupClass, kMakerClass, kFloodClass }) {
            UnregisterScriptClass(clsid);
            (void)ComClassRegistry::RevokeClassObject(clsid);
        }
        UnregisterScriptClass(kAbsentClass);
        DestroyFieldObjectFactory();
        unsetenv("ORBISK_REGISTRY");
        std::filesystem::remove_all(s_directory);
    }
    void SetUp() override
    {
        std::lock_guard lock(g_logLock);
        g_log.clear();
    }
    static std::vector<Call> Calls(const void* object)
    {
        std::lock_guard lock(g_logLock);
        std::vector<Call> calls;
        for (const Call& call : g_log) {
            if (call.object == object)
                calls.push_back(call);
        }
        return calls;
    }
    static std::vector<const void*> Objects()
    {
        std::lock_guard lock(g_logLock);
        std::vector<const void*> objects;
        for (const Call& call : g_log) {
            if (std::find(objects.begin(), objects.end(), call.object) == objects.end())
                objects.push_back(call.object);
        }
        return objects;
    }

    // Calls that do not end within 0.2 seconds are given up on while it lives.
    class ShortCallBudget {
    public:
        ShortCallBudget() { ComScriptImplementation::SetCallBudget(200); }
        ~ShortCallBudget() { ComScriptImplementation::SetCallBudget(m_budget); }

    private:
        const uint32_t m_budget = ComScriptImplementation::GetCallBudget();
    };
    // Runs a world of one Script node S, whose object's first event does not return until the
    // test lets it go, with the short budget.
    static std::string RunStuck(const std::function<void(WorldState&)>& visit)
    {
        {
            std::lock_guard lock(g_stuckLock);
            g_stuckReleased = false;
            g_stuckReturned = false;
        }
        const ShortCallBudget budget;
        return Run("#VRML V2.0 utf8\nDEF S Script { eventIn SFInt32 a url \"" + Url(kStuckClass)
                + "\" }\n",
            visit);
    }

    static inline std::filesystem::path s_directory;
};

// Each Script node's object lives on a worker thread of its own (also for two nodes of one
// class), sees one event object per eventIn, reused with the new name-keeping value, and every
// event is followed by exactly one EventsProcessed; the object writes the node's field through
// the proxies while the browser thread waits.
TEST_F(ComScriptTest, RunsOnItsOwnWorkerWithOneEventObjectPerEventIn)
{
    std::thread::id browserThread;
    const std::string url = Url(kRecordingClass);
    const std::string console = Run("#VRML V2.0 utf8\n"
                                    "DEF S Script { eventIn SFInt32 a eventIn SFInt32 b "
                                    "field SFInt32 seen 0 url \""
            + url
            + "\" }\n"
              "DEF T Script { eventIn SFInt32 a field SFInt32 seen 0 url \""
            + url + "\" }\n",
        [&](WorldState& world) {
            browserThread = std::this_thread::get_id();
            Node& s = Def(world, "S");
            for (const auto& [eventIn, value] : std::vector<std::pair<const char*, int32_t>> {
                     { "a", 1 }, { "b", 2 }, { "a", 3 } }) {
                Send(s, eventIn, std::make_unique<SFInt32>(value));
                Cascade(world);
            }
            Send(Def(world, "T"), "a", std::make_unique<SFInt32>(7));
            Cascade(world);
            EXPECT_EQ(IntField(s, "seen"), 3);
            EXPECT_EQ(IntField(Def(world, "T"), "seen"), 1);
        });

    const std::vector<const void*> objects = Objects();
    ASSERT_EQ(objects.size(), 2u) << console;
    std::vector<std::thread::id> threads;
    for (const void* object : objects) {
        const std::vector<Call> calls = Calls(object);
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls.front().what, "initialize");
        EXPECT_EQ(calls[calls.size() - 2].what, "shutdown");
        EXPECT_EQ(calls.back().what, "destroyed");
        for (const Call& call : calls)
            EXPECT_EQ(call.thread, calls.front().thread) << call.what;
        EXPECT_NE(calls.front().thread, browserThread);
        threads.push_back(calls.front().thread);
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].what == "event") {
                EXPECT_EQ(calls.at(i + 1).what, "eventsProcessed");
            }
            if (calls[i].what == "eventsProcessed") {
                EXPECT_EQ(calls.at(i - 1).what, "event");
            }
        }
    }
    EXPECT_NE(threads[0], threads[1]);

    std::vector<Call> events;
    for (const Call& call : Calls(objects[0])) {
        if (call.what == "event")
            events.push_back(call);
    }
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "a");
    EXPECT_EQ(events[1].name, "b");
    EXPECT_EQ(events[2].name, "a");
    EXPECT_EQ(events[0].event, events[2].event);
    EXPECT_NE(events[0].event, events[1].event);
    EXPECT_EQ(events[0].value, 1);
    EXPECT_EQ(events[1].value, 2);
    EXPECT_EQ(events[2].value, 3);
}

// An object with IDispatch alone is driven by name: it has only "ProcessEvent", so Initialize,
// EventsProcessed and Shutdown are not called, and its events still arrive.
TEST_F(ComScriptTest, AnObjectWithOnlyIDispatchIsCalledByName)
{
    const std::string console = Run(
        "#VRML V2.0 utf8\nDEF S Script { eventIn SFInt32 a url \"" + Url(kDispatchClass) + "\" }\n",
        [&](WorldState& world) {
            for (int32_t value : { 1, 2 }) {
                Send(Def(world, "S"), "a", std::make_unique<SFInt32>(value));
                Cascade(world);
            }
        });
    const std::vector<const void*> objects = Objects();
    ASSERT_EQ(objects.size(), 1u) << console;
    std::vector<std::string> seen;
    for (const Call& call : Calls(objects[0]))
        seen.push_back(call.what + (call.name.empty() ? "" : " " + call.name));
    EXPECT_EQ(seen,
        (std::vector<std::string> { "lookup Initialize", "lookup Shutdown", "lookup ProcessEvent",
            "lookup EventsProcessed", "invoke 7 a", "invoke 7 a" }));
}

// A class id in braces, a class that is not a script class, one never registered at all, and a
// script class whose factory is not in the process: the node does nothing, with a console line.
TEST_F(ComScriptTest, ClassesThatCannotBeMadeLeaveTheNodeInert)
{
    const std::string braced = "clsid:" + FormatGuid(kRecordingClass);
    const std::string urls[] = { braced, Url(kPlainClass),
        Url(MakeGuid("5B0C2D10-6A1E-4F3B-9C11-2E7A0D4C1FFF")), Url(kAbsentClass), "clsid:junk" };
    std::string world = "#VRML V2.0 utf8\n";
    for (size_t i = 0; i < std::size(urls); ++i) {
        world += "DEF S" + std::to_string(i) + " Script { eventIn SFInt32 a field SFInt32 seen 0 "
            + "url \"" + urls[i] + "\" }\n";
    }
    const std::string console = Run(world, [&](WorldState& state) {
        for (size_t i = 0; i < std::size(urls); ++i) {
            Node& node = Def(state, ("S" + std::to_string(i)).c_str());
            Send(node, "a", std::make_unique<SFInt32>(1));
            Cascade(state);
            EXPECT_EQ(IntField(node, "seen"), 0) << urls[i];
        }
    });
    EXPECT_TRUE(Objects().empty());
    EXPECT_EQ(Count(console, "cannot be created"), static_cast<int>(std::size(urls))) << console;
}

// An object that never returns: the browser stops waiting after the budget, says so, and sends
// the node nothing more; the object ends normally once it returns.
TEST_F(ComScriptTest, AnObjectThatDoesNotReturnIsGivenUpAfterTheBudget)
{
    const std::string console = RunStuck([&](WorldState& world) {
        Node& s = Def(world, "S");
        Send(s, "a", std::make_unique<SFInt32>(1));
        Cascade(world);
        Send(s, "a", std::make_unique<SFInt32>(2));
        Cascade(world);
        std::unique_lock lock(g_stuckLock);
        g_stuckReleased = true;
        g_stuckChanged.notify_all();
        g_stuckChanged.wait(lock, [] { return g_stuckReturned; });
    });
    ASSERT_TRUE(WaitForLog("destroyed"));
    const std::vector<const void*> objects = Objects();
    ASSERT_EQ(objects.size(), 1u);
    std::vector<std::string> calls;
    for (const Call& call : Calls(objects[0]))
        calls.push_back(call.what);
    EXPECT_EQ(calls, (std::vector<std::string> { "event", "destroyed" }));
    EXPECT_EQ(Count(console, "did not return within 0.2"), 1) << console;
}

// A call that returns only after its browser closed and the engine stopped: its worker was left
// to it, the end of the call that it reports reaches no engine, and the object still ends on its
// worker.
TEST_F(ComScriptTest, ACallReturningAfterTheEngineStoppedReachesNoEngine)
{
    const std::string console = RunStuck([&](WorldState& world) {
        Send(Def(world, "S"), "a", std::make_unique<SFInt32>(1));
        Cascade(world);
    });
    ASSERT_EQ(MwSystem::Instance(), nullptr);
    {
        std::lock_guard lock(g_stuckLock);
        g_stuckReleased = true;
        g_stuckChanged.notify_all();
    }
    EXPECT_TRUE(WaitForLog("destroyed"));
    EXPECT_EQ(Count(console, "did not return within 0.2"), 1) << console;
}

// An object that floods its browser with requests from a call that never returns: once the call
// is given up on, every request it makes is refused, and the Script beside it keeps running; the
// browser closes while the object still calls, and the object ends once it returns.
TEST_F(ComScriptTest, AFloodingObjectIsRefusedWhileTheScriptBesideItRuns)
{
    const ShortCallBudget budget;
    g_floodReleased = false;
    g_floodSucceeded = 0;
    g_floodFailed = 0;
    // Released however the test ends: the object's thread is not held for the rest of the run.
    struct Release {
        ~Release() { g_floodReleased = true; }
    } release;
    test::TemporaryDirectory directory;
    const std::string path = directory.Write("world.wrl",
        "#VRML V2.0 utf8\n"
        "DEF CLOCK TimeSensor { loop TRUE }\n"
        "DEF GOOD Script { eventIn SFTime tick field SFInt32 n 0\n"
        "  url \"javascript: function tick(t) { n = n + 1; print('good ' + n); }\" }\n"
        "DEF BAD Script { eventIn SFTime tick url \""
            + Url(kFloodClass)
            + "\" }\n"
              "ROUTE CLOCK.time TO GOOD.tick\n"
              "ROUTE CLOCK.time TO BAD.tick\n");
    testing::internal::CaptureStderr();
    {
        HeadlessBrowser browser;
        browser.AttachView(16, 16);
        ASSERT_TRUE(browser.Load(path, [](Node&) {}));
        const auto goodTicks = [&] {
            int32_t ticks = 0;
            browser.Visit([&](Node*) {
                ticks = IntField(Def(BrowserContext::Current()->GetWorldState(), "GOOD"), "n");
            });
            return ticks;
        };
        ASSERT_TRUE(browser.RunUntil([] { return g_floodFailed > 0; }, 20000));
        // Each look waits for a pass of the browser.
        const int32_t ticks = goodTicks();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (goodTicks() < ticks + 3 && std::chrono::steady_clock::now() < deadline) { }
        EXPECT_GE(goodTicks(), ticks + 3);
        // The good script ran on: the call was given up on, and nothing it asks succeeds since.
        const int64_t succeeded = g_floodSucceeded;
        const int64_t failed = g_floodFailed;
        ASSERT_TRUE(browser.RunUntil([&] { return g_floodFailed > failed + 10000; }, 20000));
        EXPECT_EQ(g_floodSucceeded, succeeded);
    }
    g_floodReleased = true;
    EXPECT_TRUE(WaitForLog("destroyed"));
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(console, "did not return within 0.2"), 1) << console;
    EXPECT_GE(Count(console, "good "), 3) << console;
}

// Objects on their workers write the Script nodes' fields through the proxies, while the browser
// draws between the calls and the world is replaced under them.
TEST_F(ComScriptTest, WorkersWriteFieldsWhileTheWorldIsReplaced)
{
    const std::string url = Url(kWriterClass);
    std::string world = "#VRML V2.0 utf8\nShape { geometry Box { } }\n";
    for (int i = 0; i < 4; ++i) {
        world += "DEF S" + std::to_string(i) + " Script { eventIn SFInt32 a field SFInt32 seen 0 "
            + "eventOut SFInt32 out url \"" + url + "\" }\n";
    }
    test::TemporaryDirectory directory;
    const std::string path = directory.Write("world.wrl", world);
    testing::internal::CaptureStderr();
    {
        HeadlessBrowser browser;
        browser.AttachView(32, 32);
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(browser.Load(path, [](Node&) {}));
            for (int pass = 0; pass < 5; ++pass) {
                browser.Visit([&](Node*) {
                    WorldState& state = BrowserContext::Current()->GetWorldState();
                    for (int i = 0; i < 4; ++i)
                        Send(Def(state, ("S" + std::to_string(i)).c_str()), "a",
                            std::make_unique<SFInt32>(pass));
                    Cascade(state);
                });
            }
        }
    }
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(console, "did not return"), 0) << console;
}

// An object that writes its own node once the node is going (from Shutdown at the world's end, or
// from a call given up on after the budget, once another world replaced the node's) finds no
// node: its kept field reads nothing and its node gives no new fields. The node itself is read
// and written while it lives. The fields it keeps of its own node do not keep the node: it goes
// with its world, and the object's Shutdown comes.
TEST_F(ComScriptTest, AnObjectWritingItsNodeAfterTheNodeWentFindsNoNode)
{
    const std::string script = "DEF S Script { eventIn SFInt32 a field SFInt32 seen 5 "
                               "eventOut SFInt32 out url \""
        + Url(kSelfWriterClass) + "\" }\n";
    {
        std::lock_guard lock(g_selfLock);
        g_selfHolds = false;
    }
    const std::string console = Run("#VRML V2.0 utf8\n" + script, [&](WorldState& world) {
        Send(Def(world, "S"), "a", std::make_unique<SFInt32>(1));
        Cascade(world);
    });
    std::vector<const void*> objects = Objects();
    ASSERT_EQ(objects.size(), 1u) << console;
    std::vector<Call> calls = Calls(objects[0]);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "live: kept 9 out found seen found");
    EXPECT_EQ(calls[1].what, "shutdown: kept 0 out none seen none");

    // Given up on after the budget; the object goes on, and writes once another world replaced
    // its node's.
    ComScriptTest::SetUp();
    const uint32_t budget = ComScriptImplementation::GetCallBudget();
    ComScriptImplementation::SetCallBudget(200);
    {
        std::lock_guard lock(g_selfLock);
        g_selfHolds = true;
        g_selfReleased = false;
        g_selfWrote = false;
    }
    test::TemporaryDirectory directory;
    const std::string first = directory.Write("first.wrl", "#VRML V2.0 utf8\n" + script);
    const std::string second = directory.Write("second.wrl", "#VRML V2.0 utf8\nGroup { }\n");
    testing::internal::CaptureStderr();
    {
        HeadlessBrowser browser;
        ASSERT_TRUE(browser.Load(first, [&](Node&) {
            WorldState& world = BrowserContext::Current()->GetWorldState();
            Send(Def(world, "S"), "a", std::make_unique<SFInt32>(1));
            Cascade(world);
        }));
        ASSERT_TRUE(browser.Load(second, [](Node&) {}));
        std::unique_lock lock(g_selfLock);
        g_selfReleased = true;
        g_selfChanged.notify_all();
        EXPECT_TRUE(
            g_selfChanged.wait_for(lock, std::chrono::seconds(20), [] { return g_selfWrote; }));
    }
    const std::string stuckConsole = testing::internal::GetCapturedStderr();
    ComScriptImplementation::SetCallBudget(budget);
    objects = Objects();
    ASSERT_EQ(objects.size(), 1u) << stuckConsole;
    calls = Calls(objects[0]);
    ASSERT_EQ(calls.size(), 1u) << stuckConsole;
    EXPECT_EQ(calls[0].what, "late: kept 0 out none seen none");
    EXPECT_EQ(Count(stuckConsole, "did not return within 0.2"), 1) << stuckConsole;
}

// A script whose Shutdown asks the browser for nodes by name while its own node is going finds
// none of the going node: not while the node leaves its group (the group is still found), not
// while the browser closes with the whole world.
TEST_F(ComScriptTest, AShutdownFindsNoNodeThatIsGoing)
{
    const std::string world = "#VRML V2.0 utf8\nDEF G Group { children DEF S Script { url \""
        + Url(kLookupClass) + "\" } }\n";
    struct Case {
        const char* what;
        std::function<void(WorldState&)> visit;
        const char* logged;
    };
    const Case cases[] = {
        { "removed from its group",
            [](WorldState& state) {
                Send(Def(state, "G"), "children", std::make_unique<MFNode>());
                Cascade(state);
            },
            "shutdown: S none G found" },
        { "browser closing", [](WorldState&) {}, "shutdown: S none G none" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComScriptTest::SetUp();
        const std::string console = Run(world, c.visit);
        const std::vector<const void*> objects = Objects();
        ASSERT_EQ(objects.size(), 1u) << console;
        const std::vector<Call> calls = Calls(objects[0]);
        ASSERT_EQ(calls.size(), 1u) << console;
        EXPECT_EQ(calls[0].what, c.logged);
    }
}

} // namespace
} // namespace orbisk

namespace orbisk {
namespace {

// The node at that place of a compiled scene's top level.
Node* TopLevelNode(Node* scene, int32_t index)
{
    auto* instance = As<ProtoInstance>(scene);
    auto* group = instance && instance->GetBodyNodeCount() > 0
        ? As<GroupingNode>(instance->GetBodyNode(0))
        : nullptr;
    const MFNode* children = group ? group->GetChildren() : nullptr;
    return children && index < children->GetCount() ? children->Get1Value(index) : nullptr;
}

std::string SourceOf(const Node* node)
{
    const class Url* url = node ? node->GetSourceUrl() : nullptr;
    return url && url->GetText() ? url->GetText() : "none";
}

// createVrmlFromString has one rule for relative URLs, whoever calls: they resolve against the
// world the caller belongs to. A vrmlscript (through Browser and through SFNode's constructor)
// and a COM script object each sit in the world's file and in an inline world in a folder below
// it; the nodes each makes were read, as far as their URLs go, from its own file. A host's are
// the world's.
TEST_F(ComScriptTest, CreatedNodesTakeTheUrlOfTheWorldTheirCallerBelongsTo)
{
    const std::string scripts
        = "Script { eventIn SFBool make field MFNode made [] field SFNode one NULL url "
          "\"vrmlscript: function make() { "
          "made = Browser.createVrmlFromString('ImageTexture { url \\\"tex.png\\\" }'); "
          "one = new SFNode('ImageTexture { url \\\"tex.png\\\" }'); }\" }\n"
          "Script { eventIn SFBool make url \""
        + Url(kMakerClass) + "\" }\n";
    test::TemporaryDirectory directory;
    const std::string world = directory.Write("world.wrl",
        "#VRML V2.0 utf8\nDEF WORLD Group { children [\n" + scripts
            + "] }\nDEF PART Inline { url \"part/part.wrl\" }\n");
    std::filesystem::create_directories(std::filesystem::path(world).parent_path() / "part");
    directory.Write("part/part.wrl", "#VRML V2.0 utf8\n" + scripts);

    testing::internal::CaptureStderr();
    {
        VrmlHeadlessHost host;
        ASSERT_TRUE(host.LoadWorldAndWait(world));
        // The inline world loads on the loader's threads: a busy machine can take seconds.
        Node* part = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!part && std::chrono::steady_clock::now() < deadline) {
            host.Visit([&](Node*) {
                WorldState& state = BrowserContext::Current()->GetWorldState();
                auto* inlined = As<InlineNode>(&Def(state, "PART"));
                part = inlined ? inlined->GetLoadedScene() : nullptr;
            });
            if (!part)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(part, nullptr);
        // The scripts' own files, and what their scripts made, on the browser thread.
        struct Made {
            std::string own;
            std::string fromBrowser;
            std::string fromSFNode;
        };
        std::vector<Made> scriptsMade;
        host.Visit([&](Node*) {
            WorldState& state = BrowserContext::Current()->GetWorldState();
            Node& group = Def(state, "WORLD");
            const MFNode* children = Field<MFNode>(group, "children");
            ASSERT_TRUE(children && children->GetCount() == 2);
            Node* vrmlScripts[] = { children->Get1Value(0), TopLevelNode(part, 0) };
            for (Node* target : { children->Get1Value(0), children->Get1Value(1),
                     TopLevelNode(part, 0), TopLevelNode(part, 1) }) {
                ASSERT_NE(target, nullptr);
                Send(*target, "make", std::make_unique<SFBool>(true));
            }
            Cascade(state);
            for (Node* script : vrmlScripts) {
                const MFNode* made = dynamic_cast<const MFNode*>(script->GetFieldByName("made"));
                const SFNode* one = dynamic_cast<const SFNode*>(script->GetFieldByName("one"));
                scriptsMade.push_back({ SourceOf(script),
                    SourceOf(made && made->GetCount() == 1 ? made->Get1Value(0) : nullptr),
                    SourceOf(one ? one->GetNode() : nullptr) });
            }
        });
        ASSERT_EQ(scriptsMade.size(), 2u);
        const std::string worldUrl = scriptsMade[0].own;
        const std::string libraryUrl = scriptsMade[1].own;
        EXPECT_TRUE(worldUrl.ends_with("/world.wrl")) << worldUrl;
        EXPECT_TRUE(libraryUrl.ends_with("/part/part.wrl")) << libraryUrl;
        for (const Made& made : scriptsMade) {
            SCOPED_TRACE(made.own);
            EXPECT_EQ(made.fromBrowser, made.own);
            EXPECT_EQ(made.fromSFNode, made.own);
        }

        // The COM script objects, one in each file.
        std::vector<std::string> comMade;
        {
            std::lock_guard lock(g_logLock);
            for (const Call& call : g_log) {
                if (call.what.starts_with("made "))
                    comMade.push_back(call.what);
            }
        }
        std::sort(comMade.begin(), comMade.end());
        std::vector<std::string> expected { "made " + worldUrl + " " + worldUrl,
            "made " + libraryUrl + " " + libraryUrl };
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(comMade, expected);

        // The host.
        IVrmlBrowser* browser = nullptr;
        ASSERT_EQ(host.GetBrowser(&browser), S_OK);
        const RefPtr<IVrmlBrowser> held = RefPtr<IVrmlBrowser>::Adopt(browser);
        BSTR text = StringToBstr(kMadeText);
        IVrmlConstMFNode* made = nullptr;
        ASSERT_EQ(browser->CreateVrmlFromString(text, &made), S_OK);
        SysFreeString(text);
        const RefPtr<IVrmlConstMFNode> madeHeld = RefPtr<IVrmlConstMFNode>::Adopt(made);
        IVrmlBaseNode* first = nullptr;
        ASSERT_EQ(made->Get1Value(0, &first), S_OK);
        EXPECT_EQ(SourceOf(first), worldUrl);
        first->Release();
    }
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(console, "did not return"), 0) << console;
}

} // namespace
} // namespace orbisk
