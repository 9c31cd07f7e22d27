/*
 * Stands up the object chain that the application walks to reach a world, without a real viewer.
 * FakeViewerControl hands out a FakeControl, whose Invoke returns the FakeBrowser; from there
 * GetNode leads to FakeNode, and a node's eventIns and eventOuts lead to FakeVolume and
 * FakeEventOut. One FakeLog, shared by pointer through the whole chain, collects the calls in the
 * order they come. Nodes and eventOuts are made on first request and kept until ReplaceWorld,
 * while every eventIn request makes a new volume field with its own id. Tests look objects up by
 * name afterwards, fire events on them and compare the log.
 */
#pragma once

// A stand-in for the viewer control and the authoring interface's objects: a browser whose world
// is a table of DEF names with their eventIns and eventOuts, recording every call in order.

#include "app/ModMain.h"
#include "app/ViewerControl.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/sys/RefPtr.h"
#include "tests/support/ComTestObjects.h"

#include <QWidget>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orbisk::app::test {

// Held through shared_ptr by the test and the fakes, so an object that outlives its browser can
// still write to it.
struct FakeLog {
    std::vector<std::string> calls;
    // The first volume field gets 1, the next 2, so an id tells which fetch a value was sent
    // through.
    int nextFieldId = 1;
    std::vector<std::pair<int, float>> volumes; // field id, value
    // The same paths as the "World " entries in calls, without that prefix.
    std::vector<std::string> worlds;
};

// Expanded inside the bodies of both field classes. Each line but the last needs its closing
// backslash, and a // comment in here would swallow the line that follows it.
#define FAKE_FIELD_METHODS                                                                         \
    HRESULT GetType(int32_t* type) override                                                        \
    {                                                                                              \
        *type = 0;                                                                                 \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Clone(IVrmlField**) override                                                           \
    {                                                                                              \
        return E_NOTIMPL;                                                                          \
    }                                                                                              \
    HRESULT ToString(BSTR*) override                                                               \
    {                                                                                              \
        return E_NOTIMPL;                                                                          \
    }

// One eventOut of a node. Its name is node and event joined by a dot, as in "Vowels.abTouchTime",
// so log entries from different nodes stay apart.
class FakeEventOut final : public orbisk::test::TestComObject<IVrmlConstField> {
public:
    FakeEventOut(std::shared_ptr<FakeLog> log, std::string name)
        : m_log(std::move(log))
        , m_name(std::move(name))
    {
    }
    // Clears out before the test, so a refused interface leaves the caller with null and no
    // reference taken.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IVrmlField::kIid
            || iid == IVrmlConstField::kIid) {
            *out = static_cast<IVrmlConstField*>(this);
            // The caller owns this reference and has to release it.
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    FAKE_FIELD_METHODS
    HRESULT Advise(IVrmlEventOutObserver* observer, VARIANT* userData) override
    {
        // Correct user data is a VARIANT of type VT_EMPTY and logs plain "Advise
        // Vowels.abTouchTime". A null pointer or another type adds " (user data!)", which makes a
        // comparison of the log fail visibly.
        m_log->calls.push_back(
            "Advise " + m_name + (userData && userData->vt == VT_EMPTY ? "" : " (user data!)"));
        // Duplicates are kept: an observer advised twice is called twice per event and needs two
        // Unadvise calls.
        m_observers.push_back(RefPtr<IVrmlEventOutObserver>(observer));
        return S_OK;
    }
    HRESULT Unadvise(IVrmlEventOutObserver* observer) override
    {
        // Logged before the search, so an Unadvise that matches no observer shows up as well.
        m_log->calls.push_back("Unadvise " + m_name);
        for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
            if (it->Get() == observer) {
                // Returning at once matters, because erase invalidates the iterator. It also
                // limits the removal to one entry.
                m_observers.erase(it);
                return S_OK;
            }
        }
        // An unknown observer is no failure: S_FALSE passes SUCCEEDED and differs from S_OK only
        // on an exact comparison.
        return S_FALSE;
    }
    // The event: every observer's Callback, as the viewer makes it on the UI thread.
    void Fire()
    {
        // Iterates over a copy, since a Callback may advise or unadvise and change m_observers
        // under the loop. An observer removed during the round therefore still gets this event.
        auto observers = m_observers;
        for (auto& observer : observers) {
            VARIANT data;
            VariantInit(&data);
            (void)observer->Callback(this, 1.0, &data);
        }
    }
    size_t ObserverCount() const { return m_observers.size(); }

private:
    std::shared_ptr<FakeLog> m_log;
    std::string m_name;
    std::vector<RefPtr<IVrmlEventOutObserver>> m_observers;
};

// The field behind a volume eventIn. It can be told to refuse IVrmlSFFloat, so that a caller gets
// a field from GetEventIn and then fails to obtain the interface it needs to set a value.
class FakeVolume final : public orbisk::test::TestComObject<IVrmlSFFloat> {
public:
    // Takes its id from the log's counter through the member m_log, because the parameter log has
    // already been moved from at that point.
    FakeVolume(std::shared_ptr<FakeLog> log, bool answersSFFloat)
        : m_log(std::move(log))
        , m_id(m_log->nextFieldId++)
        , m_answersSFFloat(answersSFFloat)
    {
    }
    int Id() const { return m_id; }
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = nullptr;
        // With m_answersSFFloat false the object still answers as IVrmlField, and a request for
        // IVrmlSFFloat gets E_NOINTERFACE.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IVrmlField::kIid
            || (m_answersSFFloat && iid == IVrmlSFFloat::kIid)) {
            *out = static_cast<IVrmlSFFloat*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    FAKE_FIELD_METHODS
    HRESULT Advise(IVrmlEventOutObserver*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Unadvise(IVrmlEventOutObserver*) override { return E_NOTIMPL; }
    HRESULT GetValue(float*) override { return E_NOTIMPL; }
    HRESULT SetValue(float value) override
    {
        // std::to_string prints six decimals, so 1 is logged as "SetValue 1.000000" and 0.4f as
        // "SetValue 0.400000". Tests compare this exact text.
        m_log->calls.push_back("SetValue " + std::to_string(value));
        m_log->volumes.emplace_back(m_id, value);
        return S_OK;
    }

private:
    // Has to stay declared before m_id: members initialise in declaration order, and m_id's
    // initialiser reads the log.
    std::shared_ptr<FakeLog> m_log;
    int m_id;
    bool m_answersSFFloat;
};

// One DEF'd node of the fake world.
struct FakeNodeSpec {
    // Names missing from these sets are answered with S_FALSE by GetEventIn and GetEventOut.
    std::set<std::string> eventIns;
    std::set<std::string> eventOuts;
};

class FakeNode final : public orbisk::test::TestComObject<IVrmlNode> {
public:
    FakeNode(
        std::shared_ptr<FakeLog> log, std::string name, FakeNodeSpec spec, bool volumeIsSFFloat)
        : m_log(std::move(log))
        , m_name(std::move(name))
        , m_spec(std::move(spec))
        , m_volumeIsSFFloat(volumeIsSFFloat)
    {
    }
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IVrmlBaseNode::kIid
            || iid == IVrmlNode::kIid) {
            *out = static_cast<IVrmlNode*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT GetType(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetBrowser(IVrmlBrowser**) override { return E_NOTIMPL; }
    HRESULT ToString(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetEventIn(BSTR name, IVrmlField** field) override
    {
        const std::string text = BstrToString(name);
        m_log->calls.push_back("GetEventIn " + text);
        // An unknown name leaves field unwritten and returns a success code, so a caller must
        // compare with S_OK or start from a null pointer.
        if (!m_spec.eventIns.count(text))
            return S_FALSE;
        // A new object for each request, never a cached one: fetching the same eventIn twice gives
        // two ids. Tests use this to see whether a value went to the field fetched last or to an
        // older one.
        auto* volume = new FakeVolume(m_log, m_volumeIsSFFloat);
        volume->AddRef();
        *field = volume;
        return S_OK;
    }
    HRESULT GetEventOut(BSTR name, IVrmlConstField** field) override
    {
        const std::string text = BstrToString(name);
        m_log->calls.push_back("GetEventOut " + text);
        if (!m_spec.eventOuts.count(text))
            return S_FALSE;
        // Reached only for names in the spec, so operator[] adds no slot for an unknown one. Later
        // requests get the same object, which lets a test fire the eventOut that the application
        // has advised.
        auto& slot = m_eventOuts[text];
        if (!slot)
            slot = RefPtr<FakeEventOut>(new FakeEventOut(m_log, m_name + "." + text));
        // A reference for the caller, beside the one the map holds.
        slot->AddRef();
        *field = slot.Get();
        return S_OK;
    }
    HRESULT GetExposedField(BSTR, IVrmlField**) override { return E_NOTIMPL; }
    // Null until GetEventOut has been asked for the name, even when the spec lists it. The pointer
    // is borrowed, with no reference added.
    FakeEventOut* EventOut(const std::string& name)
    {
        auto it = m_eventOuts.find(name);
        return it == m_eventOuts.end() ? nullptr : it->second.Get();
    }

private:
    std::shared_ptr<FakeLog> m_log;
    std::string m_name;
    FakeNodeSpec m_spec;
    bool m_volumeIsSFFloat;
    std::map<std::string, RefPtr<FakeEventOut>> m_eventOuts;
};

// The scene contract in full.
inline std::map<std::string, FakeNodeSpec> ContractWorld()
{
    // Fifteen nodes in all: the volume script, three stars, the vowels and ten launch scripts.
    std::map<std::string, FakeNodeSpec> world;
    world["VolControlScript"].eventIns = { "volume" };
    for (const char* star : { "OneStarTS", "TwoStarsTS", "ThreeStarsTS" })
        world[star].eventOuts = { "touchTime" };
    world["Vowels"].eventOuts
        = { "abTouchTime", "ebTouchTime", "ibTouchTime", "obTouchTime", "ubTouchTime" };
    for (int i = 1; i <= 10; ++i) {
        char node[32], out[32];
        // Three digits padded with zeros: 7 gives LaunchScript_007 with launch_007, and 10 gives
        // LaunchScript_010 with launch_010.
        std::snprintf(node, sizeof node, "LaunchScript_%03d", i);
        std::snprintf(out, sizeof out, "launch_%03d", i);
        world[node].eventOuts = { out };
    }
    return world;
}

class FakeBrowser final : public orbisk::test::TestComObject<IVrmlBrowser> {
public:
    explicit FakeBrowser(std::shared_ptr<FakeLog> log)
        : m_log(std::move(log))
        , m_world(ContractWorld())
    {
    }
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = nullptr;
        // The factory id is answered with the same IVrmlBrowser pointer, and refused once a test
        // clears m_answersFactory.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IVrmlBrowser::kIid
            || (iid == kIidVrmlObjectFactory && m_answersFactory)) {
            *out = static_cast<IVrmlBrowser*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetVersion(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetCurrentSpeed(float*) override { return E_NOTIMPL; }
    HRESULT GetCurrentFrameRate(float*) override { return E_NOTIMPL; }
    HRESULT GetWorldURL(BSTR*) override { return E_NOTIMPL; }
    HRESULT ReplaceWorld(IVrmlMFNode*) override { return E_NOTIMPL; }
    HRESULT CreateVrmlFromString(BSTR, IVrmlConstMFNode**) override { return E_NOTIMPL; }
    HRESULT CreateVrmlFromURL(IVrmlMFString*, IVrmlBaseNode*, BSTR) override { return E_NOTIMPL; }
    HRESULT AddRoute(IVrmlBaseNode*, BSTR, IVrmlBaseNode*, BSTR) override { return E_NOTIMPL; }
    HRESULT DeleteRoute(IVrmlBaseNode*, BSTR, IVrmlBaseNode*, BSTR) override { return E_NOTIMPL; }
    HRESULT LoadURL(IVrmlMFString*, IVrmlMFString*) override { return E_NOTIMPL; }
    HRESULT SetDescription(BSTR) override { return E_NOTIMPL; }
    HRESULT GetNode(BSTR name, IVrmlNode** node) override
    {
        *node = nullptr;
        const std::string text = BstrToString(name);
        m_log->calls.push_back("GetNode " + text);
        auto it = m_world.find(text);
        // The high bit makes this a failure code, unlike the S_FALSE that nodes give for unknown
        // events. The attempt is in the log by then.
        if (it == m_world.end())
            return MakeHResult(0x88880008);
        // The node copies its spec and m_volumeIsSFFloat when it is made, so later changes to
        // either reach only nodes made after them.
        auto& slot = m_nodes[text];
        if (!slot)
            slot = RefPtr<FakeNode>(new FakeNode(m_log, text, it->second, m_volumeIsSFFloat));
        slot->AddRef();
        *node = slot.Get();
        return S_OK;
    }

    // A new world: new node objects, as after a World switch.
    void ReplaceWorld(std::map<std::string, FakeNodeSpec> world)
    {
        m_world = std::move(world);
        // Drops the browser's own references. Nodes and fields that the application still holds
        // live on, so values sent to the old world's field are still recorded under its old id.
        m_nodes.clear();
    }
    // Null for a node nobody has fetched through GetNode since the last ReplaceWorld.
    FakeNode* Node(const std::string& name)
    {
        auto it = m_nodes.find(name);
        return it == m_nodes.end() ? nullptr : it->second.Get();
    }
    bool m_answersFactory = true;
    // Set before the first GetNode, or before a ReplaceWorld, to take effect.
    bool m_volumeIsSFFloat = true;

private:
    std::shared_ptr<FakeLog> m_log;
    std::map<std::string, FakeNodeSpec> m_world;
    std::map<std::string, RefPtr<FakeNode>> m_nodes;
};

// The control's automation interface: GetBrowser (0x81) and the World property (100).
class FakeControl final : public orbisk::test::TestComObject<IDispatch> {
public:
    FakeControl(std::shared_ptr<FakeLog> log, RefPtr<FakeBrowser> browser)
        : m_log(std::move(log))
        , m_browser(std::move(browser))
    {
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
        EXCEPINFO*, uint32_t*) override
    {
        // Tests the flag as a bit, so a call that combines method and property get matches too.
        // The caller must supply result.
        if (id == 0x81 && (flags & DISPATCH_METHOD)) {
            m_log->calls.push_back("GetBrowser");
            result->vt = VT_DISPATCH;
            result->pdispVal = m_browser.Get();
            // The VARIANT carries a reference of its own, which VariantClear releases.
            m_browser->AddRef();
            return S_OK;
        }
        // Only a single string argument is accepted; other types or counts fall through to
        // DISP_E_MEMBERNOTFOUND.
        if (id == 100 && (flags & DISPATCH_PROPERTYPUT) && params && params->cArgs == 1
            && params->rgvarg[0].vt == VT_BSTR) {
            const std::string path = BstrToString(params->rgvarg[0].bstrVal);
            m_log->calls.push_back("World " + path);
            // Setting the property only records the path. The nodes stay as they are until the
            // test itself calls ReplaceWorld.
            m_log->worlds.push_back(path);
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::shared_ptr<FakeLog> m_log;
    RefPtr<FakeBrowser> m_browser;
};

// The control as the main window hosts it: a plain widget and the fake automation interface.
class FakeViewerControl final : public ViewerControl {
public:
    FakeViewerControl(QWidget* parent, RefPtr<FakeControl> control)
        : m_widget(new QWidget(parent))
        , m_control(std::move(control))
    {
    }
    QWidget* Widget() override { return m_widget; }
    // A borrowed pointer, good for as long as this object holds the control.
    IDispatch* Automation() override { return m_control.Get(); }
    // The plain widget keeps no settings; it goes with the main window.
    void CloseWindow() override { }

private:
    // Owned by its Qt parent, which deletes it.
    QWidget* m_widget;
    RefPtr<FakeControl> m_control;
};

} // namespace orbisk::app::test
