#pragma once

#include "bridge/BrowserProxy.h"
#include "eai/VrmlBrowserHost.h"
#include "eai/VrmlObjectBase.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/sys/RefPtr.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace orbisk {

class BrowserPort;
class FieldProxy;
class NodeProxy;
class RuntimeHooks;
class VrmlCameraInfo;
class VrmlCursor;
class VrmlInput;
class VrmlPickResult;

// The filters a browser object registered (VrmlFilters.cpp, the one place that sees the view
// window's records).
struct VrmlBrowserFilters;
struct VrmlBrowserFiltersDeleter {
    void operator()(VrmlBrowserFilters* filters) const;
};
// Declares the browser slot that keeps the adaptors handed to an instance's UI side.
void DeclareFilterSlot(RuntimeHooks& hooks);
// Lets go of the adaptors an instance's UI side may still call, when the instance's host goes.
void ForgetInstanceFilters(BrowserPort& port);

// The host's handle on one browser instance: the browser API, its private extension, the
// controls of the view and the object factory, over the instance's browser proxy. Every method
// first waits for the world through the instance's host. Node objects are cached so that a host
// sees one node object per scene node; the entries of nodes that left the world go when a new
// world comes. Any thread.
class VrmlBrowser final : public VrmlObject<IVrmlBrowser, IVrmlBrowserInternal, IVrmlUI,
                              IVrmlPicker, IVrmlRenderControl, IVrmlSimulationControl,
                              IVrmlViewport, IVrmlCamera, IVrmlProxy, IVrmlObjectFactory> {
public:
    explicit VrmlBrowser(IUnknown* outer);
    ~VrmlBrowser() override;

    // IVrmlBrowser
    HRESULT GetName(BSTR* name) override;
    HRESULT GetVersion(BSTR* version) override;
    HRESULT GetCurrentSpeed(float* speed) override;
    HRESULT GetCurrentFrameRate(float* frameRate) override;
    HRESULT GetWorldURL(BSTR* url) override;
    HRESULT ReplaceWorld(IVrmlMFNode* worldMFNode) override;
    // INVALIDVRMLSYNTAX when the text gives no node.
    HRESULT CreateVrmlFromString(BSTR vrml, IVrmlConstMFNode** nodes) override;
    HRESULT CreateVrmlFromURL(IVrmlMFString* url, IVrmlBaseNode* baseNode, BSTR event) override;
    // ILLEGALARGUMENT when a node belongs to another browser.
    HRESULT AddRoute(
        IVrmlBaseNode* fromNode, BSTR fromEventOut, IVrmlBaseNode* toNode, BSTR toEventIn) override;
    HRESULT DeleteRoute(
        IVrmlBaseNode* fromNode, BSTR fromEventOut, IVrmlBaseNode* toNode, BSTR toEventIn) override;
    HRESULT LoadURL(IVrmlMFString* url, IVrmlMFString* parameter) override;
    HRESULT SetDescription(BSTR description) override;
    // The name exactly as given; INVALIDNODE and null when the world has no node of that name.
    HRESULT GetNode(BSTR name, IVrmlNode** node) override;

    // IVrmlBrowserInternal
    HRESULT CreateVrmlFromStringWithBase(
        BSTR vrml, BSTR baseUrl, IVrmlConstMFNode** nodes) override;
    HRESULT CreateVrmlFromURLWithBase(
        IVrmlMFString* url, BSTR baseUrl, IVrmlBaseNode* node, BSTR eventIn) override;
    HRESULT LoadURLWithBase(IVrmlMFString* url, BSTR baseUrl, IVrmlMFString* parameter) override;
    HRESULT RegisterCallingThread() override;
    HRESULT UnregisterCallingThread() override;
    // S_OK once the instance's world is ready; E_PENDING from inside the UI-side queue's run
    // while a load is pending.
    HRESULT WaitUntilReady() override;

    // IVrmlUI
    HRESULT ShowConsole(int32_t flag) override;
    HRESULT EnableSplashScreen(int32_t flag) override;
    HRESULT EnableToolbar(int32_t flag) override;
    HRESULT EnablePopupMenu(int32_t flag) override;
    HRESULT EnableNavigation(int32_t flag) override;
    HRESULT RegisterInputFilter(IVrmlInputFilter* filter) override;
    HRESULT RegisterCursorFilter(IVrmlCursorFilter* filter) override;

    // IVrmlPicker
    HRESULT RegisterNode(IVrmlNode* node) override;
    // The browser object's one pick result, now holding this pick.
    HRESULT Pick(int32_t x, int32_t y, IVrmlPickResult** pickResult) override;

    // IVrmlRenderControl, IVrmlSimulationControl
    HRESULT DisableRendering() override;
    HRESULT EnableRendering() override;
    HRESULT Sync() override;

    // IVrmlViewport: the output gets at most its capacity; zeros without an answer.
    HRESULT WorldToViewport(std::span<const float> world, std::span<float> viewport) override;
    HRESULT ViewportToWorld(std::span<const float> viewport, std::span<float> world) override;

    // IVrmlCamera: the browser object's one camera-information object, now holding this camera.
    HRESULT GetCameraInfo(IVrmlCameraInfo** cameraInfo) override;

    // IVrmlProxy: a browser proxy binds (null unbinds); any other kind is refused.
    HRESULT Set(VrmlBoundObject* object) override;
    HRESULT Get(VrmlBoundObject** object) override;

    // IVrmlObjectFactory
#define ORBISK_VRML_DECLARE_OVERRIDE(method, id, params) HRESULT method params override;
    ORBISK_VRML_METHODS_IVrmlObjectFactory(ORBISK_VRML_DECLARE_OVERRIDE)
#undef ORBISK_VRML_DECLARE_OVERRIDE

        // The cached node object of the node proxy, with a reference for the caller; null without a
        // browser proxy or when none can be made.
        RefPtr<IVrmlNode> GetNodeObject(NodeProxy* node);
    RefPtr<BrowserProxy> GetBrowserProxy() const
    {
        std::lock_guard lock(m_lock);
        return m_proxy;
    }

private:
    friend RefPtr<IVrmlBrowser> CreateVrmlBrowser(BrowserPort& port, NodeProxy* caller);
    void* FindInterface(const IID& iid) override;
    // The wait every method begins with; S_FALSE without a browser proxy.
    HRESULT Ready(RefPtr<BrowserProxy>& proxy);
    // Drops the cached node objects of nodes that left the world, once per new world.
    void ForgetReplacedNodes(BrowserProxy& proxy);
    HRESULT Switch(int32_t flag, BridgeStatus (UiProxy::*which)(bool));
    // Takes the object's filters from the UI side unless a newer registration replaced them.
    void WithdrawFilters();
    template <typename Out>
    HRESULT MakeField(int32_t eaiType, bool readOnly, Out** out,
        const std::function<HRESULT(FieldProxy&)>& fill = {});

    mutable std::mutex m_lock;
    RefPtr<BrowserProxy> m_proxy;
    // The Script node whose script this object serves; set before the object is handed out.
    RefPtr<NodeProxy> m_caller;
    std::unordered_map<const NodeProxy*, RefPtr<IVrmlNode>> m_nodeObjects;
    // The world counter the cache was last checked against; -1 before the first check.
    int64_t m_checkedWorld = -1;
    RefPtr<VrmlPickResult> m_pickResult;
    RefPtr<VrmlCameraInfo> m_cameraInfo;
    std::unique_ptr<VrmlBrowserFilters, VrmlBrowserFiltersDeleter> m_filters;
};

} // namespace orbisk
