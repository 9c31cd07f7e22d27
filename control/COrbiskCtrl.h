#pragma once

#include "control/OleControl.h"
#include "control/OrbiskTypeLibrary.h"
#include "platform/com/ControlInterfaces.h"
#include "platform/sys/Api.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserPort.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {
class NetDownloader;
class VrmlBrowserHost;
}

namespace orbisk::control {

class CUrlMonikerFile;
class UIControlWindow;
class UIOptions;

// The viewer control: one per control placed in a container, and the browser instance of the
// engine (its address is the browser key every component knows it by). The first instance of the
// process starts the engine and the last one stops it. Its UI window exists while its own window
// does; the properties and methods that need it do nothing meanwhile. UI thread.
class COrbiskCtrl final : public ComObject<COleControl, IOrbisk, IOrbiskDeveloper,
                              IPersistStreamInit, IOleInPlaceObject> {
public:
    ORBISK_API COrbiskCtrl();
    COrbiskCtrl(const COrbiskCtrl&) = delete;
    COrbiskCtrl& operator=(const COrbiskCtrl&) = delete;

    const CLSID& GetClassID() const override { return CLSID_OrbiskCtrl; }
    const IID& GetDispatchIid() const override { return IID_DOrbisk; }
    std::string_view GetDispatchName() const override { return "_DOrbisk"; }
    std::span<const CLSID> GetPropPageIDs() const override;

    // The automation properties, in the numbering of the type library.
    int32_t GetNavigationMode() const;
    void SetNavigationMode(int32_t mode);
    int32_t GetNavigationSpeed() const;
    void SetNavigationSpeed(int32_t speed);
    int32_t GetGraphicsMode() const;
    void SetGraphicsMode(int32_t mode);
    int32_t GetGraphicsModeWhenMoving() const;
    void SetGraphicsModeWhenMoving(int32_t mode);
    std::string GetViewpoint() const;
    void SetViewpoint(std::string_view name);
    std::string GetUserHelpFile() const;
    void SetUserHelpFile(std::string_view path);
    bool GetConsoleVisible() const;
    void SetConsoleVisible(bool visible);
    const std::string& GetWorld() const { return m_worldUrl; }
    void SetWorld(std::string_view url) { LoadWorld(url, LoadMode::Asynchronous); }
    bool GetVerandelLinkEnabled() const;
    void SetVerandelLinkEnabled(bool enabled);
    // The browser object of the authoring interface, with one reference for the caller; null
    // when it cannot be bound. Waits for a world being loaded first.
    IVrmlBrowser* GetBrowserObject();
    // The browser's door to the engine, handed out when it registered.
    BrowserPort& GetPort() const { return *m_port.Get(); }
    // The methods (they return S_OK) without arguments; AboutBox shows the About dialog, modal.
    void AboutBox() override;
    // A command of the control's menus and keys (UIWindow::kOptionsCommand, ...) that the
    // container sends from a menu item or key of its own window; false while the control has no
    // window, or when it does not know the command.
    ORBISK_API bool OnCommand(int32_t id);

    UIOptions& GetOptions() { return *m_options; }
    const UIOptions& GetOptions() const { return *m_options; }
    UIControlWindow* GetUIWindow() const { return m_uiWindow; }
    bool IsBeingDestroyed() const { return m_destroying; }

    // World loading. Synchronous: returns once the world has loaded (the UI keeps running).
    enum class LoadMode { Asynchronous, Synchronous };
    ORBISK_API void LoadWorld(std::string_view text, LoadMode mode);
    // A world that a link of the shown one leads to, loaded without waiting; when it cannot be
    // read, the world shown stays and so does the World property (OnWorldKept).
    void NavigateToWorld(std::string_view url);
    // The browser kept its world: the one loaded from failedUrl could not be read. Nothing when
    // another world was asked for since.
    void OnWorldKept(std::string_view failedUrl, std::string_view shownUrl);
    // The text against the container's URL; the text itself when there is none to combine with.
    std::string ResolveWorldUrl(std::string_view text) const;
    // Until the world being loaded has loaded, running the UI meanwhile; at once when none is.
    ORBISK_API void WaitForWorld();
    // The same for a host's call, for at most the time given: a load that kept it waiting that
    // long is waited for by no call any more, until the next load starts.
    void WaitForWorldWithin(std::chrono::milliseconds limit);
    // Whether the browser shows a world. One that did not load (missing, unreadable, not a
    // world) leaves it showing none, but for a link's, and the console says why.
    ORBISK_API bool IsWorldShown() const;
    // Has the view draw a frame, as a paint of its window does.
    ORBISK_API void RequestFrame();
    // A download the engine's URL loader asked for: as pieces, or as a whole local file. Fails
    // only when nothing was told to the loader (a world from the network asking for a local
    // file); a download that cannot be opened reports its own failure.
    [[nodiscard]] HRESULT FetchUrl(std::string_view url, bool stream);
    // Ends a download FetchUrl started that the loader wants no more, with nothing more told of
    // it; an id not under way is ignored.
    void CancelFetch(int32_t requestId);

    void MarkModifiedAndInvalidate();

    // IOrbisk and IOrbiskDeveloper.
    [[nodiscard]] HRESULT GetBrowser(IVrmlBrowser** browser) override;
    [[nodiscard]] HRESULT get_World(BSTR* url) override;
    [[nodiscard]] HRESULT put_World(BSTR url) override;
    [[nodiscard]] HRESULT get_Viewpoint(BSTR* name) override;
    [[nodiscard]] HRESULT put_Viewpoint(BSTR name) override;
    [[nodiscard]] HRESULT get_ConsoleVisible(VARIANT_BOOL* visible) override;
    [[nodiscard]] HRESULT put_ConsoleVisible(VARIANT_BOOL visible) override;
    // A new download of the current world.
    [[nodiscard]] HRESULT Reload() override;
    [[nodiscard]] HRESULT ViewAll() override;
    [[nodiscard]] HRESULT StraightenUp() override;
    [[nodiscard]] HRESULT RestoreView() override;
    [[nodiscard]] HRESULT NextViewpoint() override;
    [[nodiscard]] HRESULT PreviousViewpoint() override;
#define ORBISK_CONTROL_FLAG(name)                                                                  \
    [[nodiscard]] HRESULT get_##name(VARIANT_BOOL* value) override;                                \
    [[nodiscard]] HRESULT put_##name(VARIANT_BOOL value) override;
    ORBISK_CONTROL_FLAG(HeadlightOn)
    ORBISK_CONTROL_FLAG(PreventCollisions)
    ORBISK_CONTROL_FLAG(FullColor)
    ORBISK_CONTROL_FLAG(Dithering)
    ORBISK_CONTROL_FLAG(LoadTextures)
    ORBISK_CONTROL_FLAG(AutoRotate)
    ORBISK_CONTROL_FLAG(UseAcceleration)
    ORBISK_CONTROL_FLAG(SplashScreenEnabled)
    ORBISK_CONTROL_FLAG(PopupMenuEnabled)
    ORBISK_CONTROL_FLAG(DashboardEnabled)
    ORBISK_CONTROL_FLAG(DashboardOn)
    ORBISK_CONTROL_FLAG(HighQualityText)
#undef ORBISK_CONTROL_FLAG
    [[nodiscard]] HRESULT get_UserHelpFile(BSTR* path) override;
    [[nodiscard]] HRESULT put_UserHelpFile(BSTR path) override;
    [[nodiscard]] HRESULT get_NavigationMode(int32_t* mode) override;
    [[nodiscard]] HRESULT put_NavigationMode(int32_t mode) override;
    [[nodiscard]] HRESULT get_NavigationSpeed(int32_t* speed) override;
    [[nodiscard]] HRESULT put_NavigationSpeed(int32_t speed) override;
    [[nodiscard]] HRESULT get_GraphicsMode(int32_t* mode) override;
    [[nodiscard]] HRESULT put_GraphicsMode(int32_t mode) override;
    [[nodiscard]] HRESULT get_GraphicsModeWhenMoving(int32_t* mode) override;
    [[nodiscard]] HRESULT put_GraphicsModeWhenMoving(int32_t mode) override;
    [[nodiscard]] HRESULT get_VerandelLinkEnabled(VARIANT_BOOL* enabled) override;
    [[nodiscard]] HRESULT put_VerandelLinkEnabled(VARIANT_BOOL enabled) override;
    [[nodiscard]] HRESULT Reserved1() override
    {
        return S_OK;
    }
    [[nodiscard]] HRESULT Reserved2() override
    {
        return S_OK;
    }

    // IPersistStreamInit and IOleInPlaceObject: the framework's persistence and window.
    [[nodiscard]] HRESULT Load(std::span<const uint8_t> state) override;
    [[nodiscard]] HRESULT Save(std::vector<uint8_t>* state) override;
    [[nodiscard]] HRESULT InPlaceActivate(QWidget* parent, const RECT& position) override;
    [[nodiscard]] HRESULT InPlaceDeactivate() override;
    [[nodiscard]] HRESULT GetWindow(QWidget** window) override;

    // The live controls of the process, for tests.
    static int32_t LiveControlCount();
    // The live control whose address is the browser key; null when none is.
    static COrbiskCtrl* FromBrowserKey(const void* browserKey);

    // The memory of a control, whose address is its browser's key, stays until its browser has
    // closed: a control made meanwhile never has the key of one still closing.
    ORBISK_API static void operator delete(void* memory);
    // Made as any object is: the allocation that delete gives back in the end.
    ORBISK_API static void* operator new(std::size_t size);

protected:
    ~COrbiskCtrl() override;

    std::span<const ControlDispatchEntry> GetDispatchMap() const override;
    // The control's own dispatch interface is its IDispatch.
    void* FindInterface(const IID& iid) override;
    void DoPropExchange(PropExchange& exchange) override;
    bool OnCreate() override;
    void OnSize(int32_t width, int32_t height) override;
    void OnDestroy() override;
    void OnHide() override;
    void OnAmbientPropertyChange(DISPID id) override;
    void OnDrawMetafile(QPainter& painter, const QRect& bounds) override;

private:
    IVrmlBrowser* m_browserObject = nullptr;
    std::string m_worldUrl;
    std::unique_ptr<CUrlMonikerFile> m_currentDownload;
    // The downloads the engine asked for, on one downloader whose files outlive them.
    std::unique_ptr<NetDownloader> m_fetcher;
    std::vector<std::unique_ptr<CUrlMonikerFile>> m_fetches;
    std::shared_ptr<VrmlBrowserHost> m_browserHost;
    // The browser's door to the engine, from its registration on.
    RefPtr<BrowserPort> m_port;
    std::unique_ptr<UIOptions> m_options;
    // A child widget of the control's window, deleted with it.
    UIControlWindow* m_uiWindow = nullptr;
    bool m_loadStarted = false;
    bool m_loadGivenUp = false;
    bool m_destroying = false;
};

} // namespace orbisk::control
