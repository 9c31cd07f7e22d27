/*
 * Carries out the calls of the authoring interface by passing them to a BrowserProxy. A call first
 * waits for the world through the host registered for the browser instance, then unwraps its COM
 * arguments to bridge proxies, makes the request and turns the resulting status into an HRESULT.
 * Node objects are cached per node proxy and weeded when the world counter has changed, while the
 * pick result and the camera information are single objects that get a new record each time. The
 * mutex of the object guards its proxy, cache and shared objects, and is not held while the world
 * is awaited.
 */
#include "eai/VrmlBrowser.h"

#include "bridge/BridgeRecords.h"
#include "bridge/BridgeRequests.h"
#include "bridge/FieldProxy.h"
#include "bridge/NodeProxy.h"
#include "bridge/PickerProxy.h"
#include "bridge/RequestRoom.h"
#include "bridge/UiProxy.h"
#include "core/FieldValue.h"
#include "core/GroupingNode.h"
#include "core/Node.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlBrowserHost.h"
#include "eai/VrmlNode.h"
#include "eai/VrmlObjectLookup.h"
#include "eai/VrmlRecordObjects.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserSlots.h"
#include "runtime/WorldState.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace orbisk {

namespace {

// The authoring interface's host of one browser instance: the control, or a headless host.
class VrmlHostSlot final : public BrowserSlot {
public:
    explicit VrmlHostSlot(BrowserPort*) { }

    // The caller gets a counted copy, so a host that is unregistered during a wait stays alive
    // until that wait returns.
    std::shared_ptr<VrmlBrowserHost> Get() const
    {
        std::lock_guard lock(m_lock);
        return m_host;
    }
    // The host that was registered goes with the caller's copy, outside the lock.
    std::shared_ptr<VrmlBrowserHost> Exchange(std::shared_ptr<VrmlBrowserHost> host)
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_host, std::move(host));
    }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<VrmlBrowserHost> m_host;
};

} // namespace

// Declares the browser slots by type; the register, unregister and wait functions below look up
// the host slot by that same type.
void InstallAuthoring(EngineAssembly& engine)
{
    RuntimeHooks& hooks = engine.Hooks<RuntimeHooks>();
    hooks.DeclareBrowserSlot<VrmlHostSlot>();
    DeclareFilterSlot(hooks);
}

void RegisterVrmlBrowserHost(BrowserPort& port, std::shared_ptr<VrmlBrowserHost> host)
{
    // Without a slot on the port nothing is registered, and the caller is not told.
    if (const RefPtr<VrmlHostSlot> slot = port.FindSlot<VrmlHostSlot>())
        (void)slot->Exchange(std::move(host));
}

void UnregisterVrmlBrowserHost(BrowserPort& port)
{
    // This drops only the slot's own reference. The filter adaptors go afterwards, whether or not
    // there was a slot.
    if (const RefPtr<VrmlHostSlot> slot = port.FindSlot<VrmlHostSlot>())
        (void)slot->Exchange(nullptr);
    ForgetInstanceFilters(port);
}

HRESULT HostWaitForWorld(BrowserPort& port)
{
    const RefPtr<VrmlHostSlot> slot = port.FindSlot<VrmlHostSlot>();
    const std::shared_ptr<VrmlBrowserHost> host = slot ? slot->Get() : nullptr;
    // Having no host counts as ready. Whether a browser is really there then shows in the status
    // of the request that follows.
    if (!host)
        return S_OK;
    // The instance's own wait budget applies when it has a request room, otherwise the general
    // one.
    const RefPtr<RequestRoom> room = port.FindSlot<RequestRoom>();
    // No lock while waiting: the wait may run observer callbacks that call back in.
    return host->WaitForWorld(room ? room->GetWaitBudget() : RequestRoom::kWaitBudget);
}

// VrmlBrowser

VrmlBrowser::VrmlBrowser(IUnknown* outer)
    : VrmlObject(outer, VrmlClassRow("Browser"))
{
    InstallNodeObjectMaker();
}

VrmlBrowser::~VrmlBrowser()
{
    // This has to happen in the destructor body, where m_filters and m_proxy still exist; members
    // are destroyed after it.
    WithdrawFilters();
}

void* VrmlBrowser::FindInterface(const IID& iid)
{
    // The list repeats the base interfaces of the class, so an interface added there has to be
    // added here as well to be found.
    return FindInterfaceOf<IVrmlBrowser, IVrmlBrowserInternal, IVrmlUI, IVrmlPicker,
        IVrmlRenderControl, IVrmlSimulationControl, IVrmlViewport, IVrmlCamera, IVrmlProxy,
        IVrmlObjectFactory>(this, iid);
}

HRESULT VrmlBrowser::Set(VrmlBoundObject* object)
{
    // The cast gives null for an object of another kind. Null from a non-null argument is
    // therefore the refusal, while a null argument goes on and unbinds.
    BrowserProxy* proxy = BridgeCast<BrowserProxy>(object);
    if (object && !proxy)
        return E_INVALIDARG;
    // Declared before the lock guard and so destroyed after it: if this is the last reference to
    // the old proxy, the proxy goes with the mutex already free.
    RefPtr<BrowserProxy> previous;
    std::lock_guard lock(m_lock);
    previous = std::exchange(m_proxy, RefPtr<BrowserProxy>(proxy));
    return S_OK;
}

HRESULT VrmlBrowser::Get(VrmlBoundObject** object)
{
    if (!object)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *object = m_proxy.Get();
    return S_OK;
}

// The proxy is copied out as a counted reference, so a method works with one and the same proxy to
// its end even if Set binds another during the wait.
HRESULT VrmlBrowser::Ready(RefPtr<BrowserProxy>& proxy)
{
    proxy = GetBrowserProxy();
    if (!proxy)
        return S_FALSE;
    const HRESULT waited = HostWaitForWorld(proxy->GetPort());
    // Any success code of the host becomes S_OK, because callers take everything else as a reason
    // to return at once.
    return Failed(waited) ? waited : S_OK;
}

HRESULT VrmlBrowser::WaitUntilReady()
{
    RefPtr<BrowserProxy> proxy;
    const HRESULT ready = Ready(proxy);
    if (ready != S_OK)
        return ready;
    // No world gets ready in a browser that went.
    return StatusToHResult(static_cast<int32_t>(proxy->Reach()));
}

namespace {

// A request that no browser answered or took (the browser or the engine went) fails: its
// outputs are zeros, not an answer.
HRESULT AnswerResult(BridgeStatus status)
{
    return status == BridgeStatus::kOk ? S_OK : StatusToHResult(static_cast<int32_t>(status));
}

// The caller chooses the code for a string that could not be made: GetName passes E_OUTOFMEMORY,
// GetVersion and GetWorldURL pass S_FALSE.
HRESULT TextOut(const std::string& text, BSTR* out, HRESULT failure)
{
    if (!out)
        return E_POINTER;
    *out = StringToBstr(text);
    return *out ? S_OK : failure;
}

// The strings of an MFString object of this library, in order; nothing for a foreign object.
std::optional<std::vector<std::string>> StringsOf(IUnknown* object)
{
    // This reference keeps the proxy alive while the plain pointer from the cast is in use.
    const RefPtr<FieldProxy> bound = BoundOf<FieldProxy>(object);
    auto* strings = FieldProxyCast<MFStringProxy>(bound.Get());
    if (!strings)
        return std::nullopt;
    // Size and contents are read in two calls, so the buffer is cut to the count GetValue reports.
    // With a size of 3 and 2 strings delivered, the result has 2 entries. A negative size counts
    // as 0.
    std::vector<std::string> texts(static_cast<size_t>(std::max(strings->GetSize(), 0)));
    texts.resize(static_cast<size_t>(strings->GetValue(texts)));
    return texts;
}

// A null BSTR, which the calls without a base URL pass on, becomes an empty string.
std::string OptionalText(BSTR text)
{
    return text ? BstrToString(text) : std::string();
}

} // namespace

// Declares the proxy in the method's own scope and leaves the method unless Ready gives S_OK. It
// expands to several statements, so it must not stand under an if without braces. On an early
// return the outputs keep what they held, which is why methods that promise a null output clear it
// before this line.
#define ORBISK_VRML_READY(proxy)                                                                   \
    RefPtr<BrowserProxy> proxy;                                                                    \
    if (const HRESULT ready = Ready(proxy); ready != S_OK)                                         \
        return ready;

HRESULT VrmlBrowser::GetName(BSTR* name)
{
    // The text comes from a static function, yet the call waits like the others and gives S_FALSE
    // when no browser proxy is bound.
    ORBISK_VRML_READY(proxy)
    return TextOut(BrowserProxy::GetName(), name, E_OUTOFMEMORY);
}

HRESULT VrmlBrowser::GetVersion(BSTR* version)
{
    ORBISK_VRML_READY(proxy)
    return TextOut(BrowserProxy::GetVersion(), version, S_FALSE);
}

HRESULT VrmlBrowser::GetCurrentSpeed(float* speed)
{
    // Tested before the wait, so a call without an output fails at once.
    if (!speed)
        return E_POINTER;
    ORBISK_VRML_READY(proxy)
    BridgeStatus status = BridgeStatus::kOk;
    *speed = proxy->GetCurrentSpeed(&status);
    return AnswerResult(status);
}

HRESULT VrmlBrowser::GetCurrentFrameRate(float* frameRate)
{
    if (!frameRate)
        return E_POINTER;
    ORBISK_VRML_READY(proxy)
    BridgeStatus status = BridgeStatus::kOk;
    *frameRate = proxy->GetCurrentFrameRate(&status);
    return AnswerResult(status);
}

HRESULT VrmlBrowser::GetWorldURL(BSTR* url)
{
    ORBISK_VRML_READY(proxy)
    BridgeStatus status = BridgeStatus::kOk;
    const std::string text = proxy->GetWorldURL(&status);
    // On failure the output becomes null, leaving the caller no string to free. A null url pointer
    // is tolerated on this path; only TextOut answers it with E_POINTER.
    if (status != BridgeStatus::kOk) {
        if (url)
            *url = nullptr;
        return AnswerResult(status);
    }
    return TextOut(text, url, S_FALSE);
}

HRESULT VrmlBrowser::ReplaceWorld(IVrmlMFNode* worldMFNode)
{
    ORBISK_VRML_READY(proxy)
    const RefPtr<FieldProxy> bound = BoundOf<FieldProxy>(worldMFNode);
    auto* nodes = FieldProxyCast<MFNodeProxy>(bound.Get());
    // An object that is not a bound MFNode field leaves the world as it is and gives S_FALSE,
    // without error text.
    if (!nodes)
        return S_FALSE;
    // Holds a reference to each node until ReplaceWorld returns, since the list passed to it has
    // plain pointers only.
    std::vector<RefPtr<NodeProxy>> held(static_cast<size_t>(std::max(nodes->GetSize(), 0)));
    held.resize(static_cast<size_t>(nodes->GetValue(held)));
    std::vector<NodeProxy*> world;
    // Null entries are left out, so a field of A, null, B replaces the world with A, B. A field
    // with no nodes still goes on as an empty list.
    for (const RefPtr<NodeProxy>& node : held)
        if (node)
            world.push_back(node.Get());
    return StatusToHResult(static_cast<int32_t>(proxy->ReplaceWorld(world)));
}

HRESULT VrmlBrowser::CreateVrmlFromString(BSTR vrml, IVrmlConstMFNode** nodes)
{
    return CreateVrmlFromStringWithBase(vrml, nullptr, nodes);
}

HRESULT VrmlBrowser::CreateVrmlFromURL(IVrmlMFString* url, IVrmlBaseNode* baseNode, BSTR event)
{
    return CreateVrmlFromURLWithBase(url, nullptr, baseNode, event);
}

HRESULT VrmlBrowser::AddRoute(
    IVrmlBaseNode* fromNode, BSTR fromEventOut, IVrmlBaseNode* toNode, BSTR toEventIn)
{
    ORBISK_VRML_READY(proxy)
    const RefPtr<NodeProxy> from = BoundOf<NodeProxy>(fromNode);
    const RefPtr<NodeProxy> to = BoundOf<NodeProxy>(toNode);
    // An argument with no node proxy bound gives S_FALSE and no error text. A refusal by the
    // bridge, such as a node of another browser, comes back through StatusToHResult with its text.
    if (!from || !to)
        return S_FALSE;
    return StatusToHResult(static_cast<int32_t>(proxy->AddRoute(
        from.Get(), BstrToString(fromEventOut), to.Get(), BstrToString(toEventIn))));
}

HRESULT VrmlBrowser::DeleteRoute(
    IVrmlBaseNode* fromNode, BSTR fromEventOut, IVrmlBaseNode* toNode, BSTR toEventIn)
{
    ORBISK_VRML_READY(proxy)
    const RefPtr<NodeProxy> from = BoundOf<NodeProxy>(fromNode);
    const RefPtr<NodeProxy> to = BoundOf<NodeProxy>(toNode);
    // Same rule as in AddRoute: S_FALSE here means that an argument was no usable node object, not
    // that the route was missing.
    if (!from || !to)
        return S_FALSE;
    return StatusToHResult(static_cast<int32_t>(proxy->DeleteRoute(
        from.Get(), BstrToString(fromEventOut), to.Get(), BstrToString(toEventIn))));
}

HRESULT VrmlBrowser::LoadURL(IVrmlMFString* url, IVrmlMFString* parameter)
{
    return LoadURLWithBase(url, nullptr, parameter);
}

HRESULT VrmlBrowser::SetDescription(BSTR description)
{
    ORBISK_VRML_READY(proxy)
    return AnswerResult(proxy->SetDescription(BstrToString(description)));
}

HRESULT VrmlBrowser::GetNode(BSTR name, IVrmlNode** node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    ORBISK_VRML_READY(proxy)
    BridgeStatus status = BridgeStatus::kOk;
    // The status separates the two reasons for a null result, as a null node alone cannot tell a
    // missing name from a missing engine.
    const RefPtr<NodeProxy> found = proxy->GetNode(BstrToString(name), &status);
    // A name the world does not have is answered as such; a browser that is not running is not.
    if (status == BridgeStatus::kNoEngine)
        return AnswerResult(status);
    if (!found)
        return INVALIDNODE;
    *node = GetNodeObject(found.Get()).Detach();
    // The object is also null when the browser proxy was unbound meanwhile or no node object could
    // be made, and that ends as INVALIDNODE too.
    return *node ? S_OK : INVALIDNODE;
}

RefPtr<IVrmlNode> VrmlBrowser::GetNodeObject(NodeProxy* node)
{
    if (!node)
        return nullptr;
    RefPtr<BrowserProxy> proxy;
    {
        // The lock covers only the lookup and the copy of the proxy. ForgetReplacedNodes takes the
        // same mutex, which is not recursive, so it must be free again before that call.
        std::lock_guard lock(m_lock);
        // A hit returns without the world check, which this function runs on a miss only.
        auto found = m_nodeObjects.find(node);
        if (found != m_nodeObjects.end())
            return found->second;
        proxy = m_proxy;
    }
    if (!proxy)
        return nullptr;
    // A node not seen yet: maybe the first of a new world, whose predecessor's nodes go.
    ForgetReplacedNodes(*proxy);
    RefPtr<IVrmlNode> made = CreateVrmlNodeObject(node);
    if (!made)
        return nullptr;
    // The local reference was declared before this lock and so is released after it. An object
    // that lost the race is therefore destroyed with the mutex free.
    std::lock_guard lock(m_lock);
    // Another thread may have made one meanwhile: there is one node object per node.
    return m_nodeObjects.try_emplace(node, made).first->second;
}

// Works in three steps: copy the cache's nodes under the lock, test them on the browser thread
// without it, then erase the lost ones under the lock again. Holding the lock across the middle
// step would block other threads that need the cache for as long as the walk takes.
void VrmlBrowser::ForgetReplacedNodes(BrowserProxy& proxy)
{
    // Carries input and results through the void pointer of the visitor, which captures nothing. A
    // world still at -1 afterwards means that the visitor did not get as far as reading the
    // counter.
    struct Check {
        std::vector<Node*> nodes;
        int64_t checkedWorld;
        int64_t world = -1;
        std::unordered_set<Node*> gone;
    } check;
    // Keeps the proxies alive during the walk, even if another thread drops their cache entries
    // meanwhile.
    std::vector<RefPtr<NodeProxy>> held;
    {
        std::lock_guard lock(m_lock);
        // An empty cache leaves m_checkedWorld as it was. The first miss thus ends here at -1, a
        // second one in world 5 walks the cached entry and stores 5, and later misses in world 5
        // stop at the counter.
        if (m_nodeObjects.empty())
            return;
        check.checkedWorld = m_checkedWorld;
        for (const auto& entry : m_nodeObjects) {
            held.emplace_back(const_cast<NodeProxy*>(entry.first));
            // The map's keys are plain pointers that are followed here and in the erase loop, so a
            // proxy must live at least as long as its entry.
            check.nodes.push_back(entry.first->GetNode());
        }
    }
    // On the browser thread: is each node still reached from the world's root through its
    // parents? Only when the world has changed since the last check.
    (void)BridgeCall<SceneApi::VisitWorld>(
        &proxy.GetPort(),
        [](Node* root, void* data) {
            auto& check = *static_cast<Check*>(data);
            // Without a context on this thread the world stays at -1, and nothing is dropped on
            // the strength of a check that did not happen.
            BrowserContext* context = BrowserContext::Current();
            if (!context)
                return;
            WorldState& world = context->GetWorldState();
            // Stored before the comparison, so that the code after the call can tell an unchanged
            // world from a call that did not run.
            check.world = world.GetWorldCounter();
            if (check.world == check.checkedWorld)
                return;
            // A node under the scene container counts as part of the world just like one under the
            // root.
            const Node* container = world.GetSceneContainer();
            std::unordered_set<Node*> inWorld;
            std::unordered_set<Node*> outside;
            for (Node* node : check.nodes) {
                // The walk goes upwards with an explicit stack, since a node can have several
                // parents and one path to the top is enough.
                std::vector<Node*> pending { node };
                std::unordered_set<Node*> seen;
                bool reached = false;
                while (!pending.empty() && !reached) {
                    Node* at = pending.back();
                    pending.pop_back();
                    // Skips null entries, nodes already seen in this walk, which also ends cycles,
                    // and nodes known to lead nowhere. A proxy whose node is null reaches nothing
                    // and so lands among the gone.
                    if (!at || !seen.insert(at).second || outside.count(at))
                        continue;
                    if (at == root || at == container || inWorld.count(at)) {
                        reached = true;
                        break;
                    }
                    for (Node* parent : at->GetParents())
                        pending.push_back(parent);
                }
                if (reached)
                    inWorld.insert(seen.begin(), seen.end());
                else {
                    // A failed walk has tried every way up from each node it saw, so none of them
                    // leads to the world and later walks can stop at them.
                    outside.insert(seen.begin(), seen.end());
                    check.gone.insert(node);
                }
            }
        },
        &check);
    // Nothing is erased when the visitor gave no counter, or when the world is the one already
    // checked.
    if (check.world < 0 || check.world == check.checkedWorld)
        return;
    std::vector<RefPtr<IVrmlNode>> dropped;
    {
        std::lock_guard lock(m_lock);
        // Set together with the erasing, under one lock, so that other threads do not see the new
        // counter with the old entries.
        m_checkedWorld = check.world;
        for (auto entry = m_nodeObjects.begin(); entry != m_nodeObjects.end();) {
            if (check.gone.count(entry->first->GetNode())) {
                // The reference moves out before the entry is erased, so that erase itself does
                // not release the node object under the lock.
                dropped.push_back(std::move(entry->second));
                entry = m_nodeObjects.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    // Released outside the lock: the last reference of a node object lets go of its fields.
}

HRESULT VrmlBrowser::CreateVrmlFromStringWithBase(BSTR vrml, BSTR baseUrl, IVrmlConstMFNode** nodes)
{
    if (!nodes)
        return E_POINTER;
    *nodes = nullptr;
    ORBISK_VRML_READY(proxy)
    BridgeStatus status = BridgeStatus::kOk;
    // Filled by the bridge with the name of a library the text still waits for; empty when there
    // is none.
    std::string lateLibrary;
    const std::vector<RefPtr<NodeProxy>> made = proxy->CreateVrmlFromString(
        BstrToString(vrml), OptionalText(baseUrl), m_caller.Get(), &status, &lateLibrary);
    // Text the browser could not read is answered as such; a browser that is not running is not;
    // a text that waits for a library is to be asked for again once it has come.
    if (status == BridgeStatus::kNoEngine)
        return AnswerResult(status);
    // Tested before the empty result, so that a text which is only waiting is not reported as a
    // syntax error.
    if (!lateLibrary.empty()) {
        return FailWithVrmlText(
            E_PENDING, "The EXTERNPROTO library " + lateLibrary + " has not come yet.");
    }
    if (made.empty())
        return FailWithVrmlText(INVALIDVRMLSYNTAX, "The VRML text gives no node.");
    // These plain pointers are good until the method returns, as long as made holds the
    // references.
    std::vector<NodeProxy*> list;
    for (const RefPtr<NodeProxy>& node : made)
        list.push_back(node.Get());
    // The object handed out is of the read-only class, so its nodes are written through the field
    // proxy instead. The cast needs no null test because the field is asked for as MFNODE.
    return MakeField(MFNODE, true, nodes, [&](FieldProxy& value) {
        return StatusToHResult(
            static_cast<int32_t>(FieldProxyCast<MFNodeProxy>(&value)->SetValue(list)));
    });
}

HRESULT VrmlBrowser::CreateVrmlFromURLWithBase(
    IVrmlMFString* url, BSTR baseUrl, IVrmlBaseNode* node, BSTR eventIn)
{
    ORBISK_VRML_READY(proxy)
    const std::optional<std::vector<std::string>> urls = StringsOf(url);
    const RefPtr<NodeProxy> target = BoundOf<NodeProxy>(node);
    // Both the url object and the node must be bound objects of this library. A list without
    // entries is a different case, handled next.
    if (!urls || !target)
        return S_FALSE;
    // No address means nothing to fetch: the call succeeds without a request to the browser, so
    // none is made for the target's event either.
    if (urls->empty())
        return S_OK;
    // The whole list goes to the bridge, unlike in LoadURLWithBase, which passes the first entry
    // only.
    return StatusToHResult(static_cast<int32_t>(proxy->CreateVrmlFromURL(
        *urls, OptionalText(baseUrl), target.Get(), BstrToString(eventIn), m_caller.Get())));
}

HRESULT VrmlBrowser::LoadURLWithBase(IVrmlMFString* url, BSTR baseUrl, IVrmlMFString* parameter)
{
    ORBISK_VRML_READY(proxy)
    const std::optional<std::vector<std::string>> parameters = StringsOf(parameter);
    const std::optional<std::vector<std::string>> urls = StringsOf(url);
    // The parameter object is required even if it holds no strings: an empty list passes, a
    // missing or foreign object gives S_FALSE.
    if (!parameters || !urls)
        return S_FALSE;
    if (urls->empty())
        return S_OK;
    // A browser object made for a Script node is that world's; any other is a host's.
    const NavigationAsker asker = m_caller ? NavigationAsker::WorldScript : NavigationAsker::Host;
    // Only the first address is used; further entries are not tried here as alternatives.
    return AnswerResult(proxy->LoadURL(urls->front(), OptionalText(baseUrl), *parameters, asker));
}

HRESULT VrmlBrowser::RegisterCallingThread()
{
    // The proxy serves only the wait. A thread whose wait fails is not registered.
    ORBISK_VRML_READY(proxy)
    RegisterCurrentThread();
    return S_OK;
}

HRESULT VrmlBrowser::UnregisterCallingThread()
{
    ORBISK_VRML_READY(proxy)
    UnregisterCurrentThread();
    return S_OK;
}

// IVrmlUI

HRESULT VrmlBrowser::Switch(int32_t flag, BridgeStatus (UiProxy::*which)(bool))
{
    // Only the low byte of the flag counts: -1 gives 0xFF and switches on, 0x100 gives 0 and
    // switches off. The member pointer names the switch, so the five methods below differ in
    // nothing else.
    ORBISK_VRML_READY(proxy)
    return AnswerResult((proxy->GetUiProxy().*which)((flag & 0xFF) != 0));
}

HRESULT VrmlBrowser::ShowConsole(int32_t flag)
{
    return Switch(flag, &UiProxy::ShowConsole);
}

HRESULT VrmlBrowser::EnableSplashScreen(int32_t flag)
{
    return Switch(flag, &UiProxy::EnableSplashScreen);
}

HRESULT VrmlBrowser::EnableToolbar(int32_t flag)
{
    return Switch(flag, &UiProxy::EnableToolbar);
}

HRESULT VrmlBrowser::EnablePopupMenu(int32_t flag)
{
    return Switch(flag, &UiProxy::EnablePopupMenu);
}

HRESULT VrmlBrowser::EnableNavigation(int32_t flag)
{
    return Switch(flag, &UiProxy::EnableNavigation);
}

// IVrmlPicker

HRESULT VrmlBrowser::RegisterNode(IVrmlNode* node)
{
    ORBISK_VRML_READY(proxy)
    const RefPtr<NodeProxy> bound = BoundOf<NodeProxy>(node);
    if (!bound)
        return S_FALSE;
    const BridgeStatus status = proxy->GetPickerProxy().RegisterNode(bound.Get());
    // A missing engine is a failure with error text. Any other refusal is only S_FALSE, the same
    // answer as for an object that is no node.
    if (status == BridgeStatus::kNoEngine)
        return AnswerResult(status);
    return status == BridgeStatus::kOk ? S_OK : S_FALSE;
}

HRESULT VrmlBrowser::Pick(int32_t x, int32_t y, IVrmlPickResult** pickResult)
{
    // A missing output gives S_FALSE here and in GetCameraInfo, not E_POINTER as in GetNode.
    if (!pickResult)
        return S_FALSE;
    *pickResult = nullptr;
    ORBISK_VRML_READY(proxy)
    RefPtr<VrmlPickResult> result;
    {
        // Creating the result under the lock makes threads that pick for the first time together
        // share one object. The local copy is the reference that goes to the caller at the end,
        // while the member keeps its own.
        std::lock_guard lock(m_lock);
        if (!m_pickResult)
            m_pickResult = RefPtr<VrmlPickResult>(new (std::nothrow) VrmlPickResult(nullptr));
        result = m_pickResult;
    }
    if (!result)
        return S_FALSE;
    // Each pick gets a fresh record, so the one bound before is never changed in place. A host
    // that kept the result object from an earlier call sees the new pick through it.
    RefPtr<PickRecord> record(new PickRecord());
    // On failure the new record is thrown away and the shared result still holds the previous
    // pick.
    if (const HRESULT answered = AnswerResult(proxy->GetPickerProxy().Pick(x, y, *record));
        answered != S_OK)
        return answered;
    // Filled before it is bound: a reader on another thread sees this pick or the one before.
    (void)result->Set(record.Get());
    *pickResult = static_cast<IVrmlPickResult*>(result.Detach());
    return S_OK;
}

// IVrmlRenderControl, IVrmlSimulationControl

HRESULT VrmlBrowser::DisableRendering()
{
    ORBISK_VRML_READY(proxy)
    return AnswerResult(proxy->DisableRendering());
}

HRESULT VrmlBrowser::EnableRendering()
{
    ORBISK_VRML_READY(proxy)
    return AnswerResult(proxy->EnableRendering());
}

HRESULT VrmlBrowser::Sync()
{
    ORBISK_VRML_READY(proxy)
    return AnswerResult(proxy->Sync());
}

// IVrmlViewport

HRESULT VrmlBrowser::WorldToViewport(std::span<const float> world, std::span<float> viewport)
{
    ORBISK_VRML_READY(proxy)
    if (world.size() < 3)
        return E_INVALIDARG;
    // Starts as zeros, which is what the caller receives when the bridge writes no answer.
    std::array<float, 4> answer {};
    const BridgeStatus status = proxy->WorldToViewport(Vec3f(world.data()), answer);
    // Copies at most four values and does so before the status is looked at. A span of 2 gets the
    // first two, and in a span of 6 the last two stay untouched.
    std::copy_n(answer.begin(), std::min(answer.size(), viewport.size()), viewport.begin());
    return AnswerResult(status);
}

HRESULT VrmlBrowser::ViewportToWorld(std::span<const float> viewport, std::span<float> world)
{
    ORBISK_VRML_READY(proxy)
    if (viewport.size() < 4)
        return E_INVALIDARG;
    std::array<float, 4> asked {};
    // Exactly four values are taken, which the size test above guarantees; further ones are
    // ignored.
    std::copy_n(viewport.begin(), 4, asked.begin());
    Vec3f answer;
    const BridgeStatus status = proxy->ViewportToWorld(asked, answer);
    const float values[] = { answer.x, answer.y, answer.z };
    // A span shorter than 3 gets only the leading coordinates, so one of length 2 receives x and
    // y.
    std::copy_n(values, std::min<size_t>(3, world.size()), world.begin());
    return AnswerResult(status);
}

// IVrmlCamera

HRESULT VrmlBrowser::GetCameraInfo(IVrmlCameraInfo** cameraInfo)
{
    if (!cameraInfo)
        return S_FALSE;
    *cameraInfo = nullptr;
    ORBISK_VRML_READY(proxy)
    RefPtr<VrmlCameraInfo> info;
    {
        // Same scheme as in Pick: one object per browser object, made on first use under the lock
        // and shared by all callers.
        std::lock_guard lock(m_lock);
        if (!m_cameraInfo)
            m_cameraInfo = RefPtr<VrmlCameraInfo>(new (std::nothrow) VrmlCameraInfo(nullptr));
        info = m_cameraInfo;
    }
    if (!info)
        return S_FALSE;
    RefPtr<CameraInfoRecord> record(new CameraInfoRecord());
    // The record is filled before it is bound, so after a failure the shared object still shows
    // the camera of the last successful call.
    if (const HRESULT answered = AnswerResult(proxy->GetCameraInfo(*record)); answered != S_OK)
        return answered;
    (void)info->Set(record.Get());
    *cameraInfo = static_cast<IVrmlCameraInfo*>(info.Detach());
    return S_OK;
}

RefPtr<IVrmlBrowser> CreateVrmlBrowser(BrowserPort& port, NodeProxy* caller)
{
    RefPtr<VrmlBrowser> browser(new (std::nothrow) VrmlBrowser(nullptr));
    if (!browser)
        return nullptr;
    // Null for a host. For a Script node this marks the object's later navigation as asked for by
    // the world, and it is passed along when VRML text or addresses are turned into nodes.
    browser->m_caller = caller;
    // Set can refuse only an object of another kind, so its result needs no check for this
    // argument.
    const RefPtr<BrowserProxy> proxy = GetBrowserProxy(port);
    (void)browser->Set(proxy.Get());
    // The returned pointer takes a reference of its own before the local one is dropped. The cast
    // selects one of the several interface bases.
    return RefPtr<IVrmlBrowser>(static_cast<IVrmlBrowser*>(browser.Get()));
}

} // namespace orbisk
