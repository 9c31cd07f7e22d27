/*
 * Puts a 3D world browser into a host's window as an embeddable control. Host requests come in by
 * late-bound dispatch, by the custom interfaces' accessors or by saved state, and end in the
 * control's options, its UI window or messages to the browser's port. LoadWorld records the
 * resolved URL and downloads it once a control window exists; OnCreate picks up a URL recorded
 * earlier. A process-wide record of live and closing controls starts the engine for the first and
 * stops it after the last. Destruction has two steps: the destructor drops the UI side, and a
 * deferred step closes the browser and frees the memory.
 */
#include "control/COrbiskCtrl.h"

#include "control/ControlWindowCalls.h"
#include "control/HostServices.h"
#include "control/OrbiskModule.h"
#include "control/UrlMonikerFile.h"
#include "control/ui/UIOptions.h"
#include "core/Url.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlBrowserHost.h"
#include "engine/EngineBrowserPort.h"
#include "engine/HeadlessBrowser.h"
#include "platform/com/Bstr.h"
#include "runtime/BrowserApi.h"
#include "runtime/LoaderService.h"
#include "runtime/UIComponent.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace orbisk::control {

namespace {

// A control gone whose browser is still being closed, and its memory once let go of.
struct ClosingControl {
    // The control's address serves as an identity to compare with; the object behind it is already
    // being destroyed or gone.
    BrowserKey browserKey;
    // Null until operator delete has come for this control. If the deferred close runs before
    // that, it finds null here and operator delete frees the memory itself.
    void* memory = nullptr;
};

// The live controls and the process-wide state of the first and the last one.
struct Controls {
    // Recursive, because the engine is started and stopped while it is held: code reached from
    // there on the same thread may take it again, for instance through LiveControlCount, without
    // blocking on itself.
    std::recursive_mutex lock;
    std::vector<COrbiskCtrl*> live;
    std::vector<ClosingControl> closing;
    // Read from the registry when a control starts the engine, copied into the controls made after
    // that, and dropped when the engine stops. A changed registry value is therefore seen after
    // the next engine start.
    std::unique_ptr<UIOptions> defaults;
};

// The static inside the function is built on the first call, and the language makes that safe when
// two threads call at once.
Controls& GetControls()
{
    static Controls controls;
    return controls;
}

// The engine stops once the last control has closed and the UI thread has left every wait and
// run of the queue: a control made meanwhile keeps it.
void StopEngineIfUnused()
{
    Controls& controls = GetControls();
    std::lock_guard guard(controls.lock);
    // A control still closing counts as a user, since its browser needs the engine to finish. The
    // check for a running engine makes a repeated call harmless: a second one finds nothing left
    // to stop.
    if (!controls.live.empty() || !controls.closing.empty() || !IsEngineRunning())
        return;
    // The reverse of the constructor's order, which starts the engine and then creates the
    // factory.
    DestroyFieldObjectFactory();
    StopEngine();
    controls.defaults.reset();
}

// The custom interfaces' text setters take at most this much ANSI text, terminator included;
// a longer text is refused rather than cut into another URL.
constexpr size_t kAnsiBufferSize = 512;

constexpr CLSID kPropPages[] = { CLSID_OrbiskPropPage, CLSID_DisplayPage };

// A local path whose folders hold a "." or ".." takes them as the file system does (a ".." after a
// symbolic link climbs from where the link leads) before the URL would drop them as text. Its
// '#' and '?' start the fragment and the query, as in any URL the control is given; any other
// text stays as it is.
std::string LocalWorldUrl(std::string_view text)
{
    RefPtr<Url> parsed(new Url(text));
    // The search for the last slash ends at the first '#' or '?', so a slash in a fragment is not
    // taken for a folder's end. "/w/link/../b.wrl#x/y" splits into the folder "/w/link/../" and
    // the rest "b.wrl#x/y".
    const std::size_t folderEnd = text.substr(0, text.find_first_of("#?")).rfind('/');
    // Another scheme, a text already written as a "file:" URL and a bare name without a folder go
    // back unchanged.
    if (parsed->GetScheme() != UrlScheme::File || text.starts_with("file:")
        || folderEnd == std::string_view::npos)
        return std::string(text);
    // The folder is looked up on disk, so its percent escapes are decoded first; an escaped ".."
    // is thereby found as well. The part after the last slash is not decoded and is appended as it
    // was given.
    const std::filesystem::path folder = DecodePercentEscapes(text.substr(0, folderEnd + 1));
    // The comparison is by whole path components, so a folder called "a..b" does not count as a
    // climb.
    if (std::none_of(folder.begin(), folder.end(),
            [](const std::filesystem::path& part) { return part == "." || part == ".."; }))
        return std::string(text);
    return FileUrlOfPath(ResolveLocalPath(folder.string()))
        + std::string(text.substr(folderEnd + 1));
}

// VARIANT_TRUE is -1, not 1, so a C++ bool must be translated and not just converted.
VARIANT_BOOL ToVariantBool(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// The type library's navigation numbering crosses the options' 3 and 4.
int32_t ModeToAutomation(int32_t optionMode)
{
    // The counterpart of the switch in SetNavigationMode: a stored 3 is read as STUDY and a stored
    // 4 as ROLL, while 0, 1, 2 and 5 are the same on both sides. A value outside 0 to 5 reads as
    // 0.
    switch (optionMode) {
    case 0:
    case 1:
    case 2:
    case 5:
        return optionMode;
    case 3:
        return STUDY;
    case 4:
        return ROLL;
    default:
        return 0;
    }
}

// Qt can name the program's directory once an application object exists; without one, or with an
// empty answer, the process's own link under /proc is read. The result has no trailing slash and
// is empty if both ways fail.
std::string HostProgramDirectory()
{
    std::string path = QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath().toStdString()
        : std::string();
    if (path.empty()) {
        char buffer[4096];
        // readlink writes no terminator and returns the length, so the string is built from that
        // length. "/opt/app/host" is then cut at its last slash to "/opt/app".
        const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (length > 0) {
            path.assign(buffer, size_t(length));
            path.erase(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
        }
    }
    return path;
}

// The control's host for the authoring interface's waits; it outlives the control when a call
// in flight still holds it.
class ControlBrowserHost final : public VrmlBrowserHost {
public:
    // The thread that constructs the control is taken as its UI thread; WaitForWorld compares its
    // caller with it.
    explicit ControlBrowserHost(COrbiskCtrl& control)
        : m_control(&control)
        , m_uiThread(std::this_thread::get_id())
    {
    }
    HRESULT WaitForWorld(std::chrono::milliseconds budget) override
    {
        // After Forget, or on another thread, there is nothing this host can wait for, so the call
        // returns at once. S_OK here does not say that a world is ready.
        if (!m_control || std::this_thread::get_id() != m_uiThread)
            return S_OK;
        UIControlWindow* window = m_control->GetUIWindow();
        // Inside a run of the UI queue no further wait is begun: a window that is not ready gives
        // E_PENDING, which tells the caller that the world is not there yet.
        if (window && !window::IsReady(window) && IsInsideUIQueueRun())
            return E_PENDING;
        // The result is S_OK even when the budget runs out, as WaitForWorldWithin reports nothing
        // back; it remembers the timeout in the control instead.
        m_control->WaitForWorldWithin(budget);
        return S_OK;
    }
    // Called by the destructor, so that a call which still shares this host finds null and not a
    // pointer to a dead control.
    void Forget() { m_control = nullptr; }

private:
    COrbiskCtrl* m_control;
    std::thread::id m_uiThread;
};

} // namespace

// The late-bound members: each property's get and put and each method, bound to the control.
namespace {

// The cast is unchecked. It holds because the map below is handed out by
// COrbiskCtrl::GetDispatchMap, so the control it is used with must be a COrbiskCtrl.
COrbiskCtrl& Self(COleControl& control)
{
    return static_cast<COrbiskCtrl&>(control);
}

HRESULT SetI4(VARIANT& result, int32_t value)
{
    result.vt = VT_I4;
    result.lVal = value;
    return S_OK;
}
HRESULT SetI2(VARIANT& result, int32_t value)
{
    result.vt = VT_I2;
    result.iVal = int16_t(value);
    return S_OK;
}
HRESULT SetBool(VARIANT& result, bool value)
{
    result.vt = VT_BOOL;
    result.boolVal = ToVariantBool(value);
    return S_OK;
}
// The new BSTR belongs to the VARIANT, and whoever clears the VARIANT frees it.
HRESULT SetText(VARIANT& result, std::string_view text)
{
    result.vt = VT_BSTR;
    result.bstrVal = StringToBstr(text);
    return result.bstrVal ? S_OK : E_OUTOFMEMORY;
}

// The member pointer is a template argument, so each instance is a plain function with the
// signature the map needs, and the map can stay constexpr.
template <int32_t (COrbiskCtrl::*Get)() const> HRESULT GetShort(COleControl& c, VARIANT& r)
{
    return SetI2(r, (Self(c).*Get)());
}
// Reads iVal without looking at vt: the caller must already have converted the argument to the
// entry's VT_I2. The other put functions rely on their entry's type in the same way.
template <void (COrbiskCtrl::*Set)(int32_t)> HRESULT PutShort(COleControl& c, const VARIANT& v)
{
    (Self(c).*Set)(v.iVal);
    return S_OK;
}

// Boolean options: read as the effective option, written through the option's setter, and the
// control marked modified unless the member says otherwise.
template <int32_t (UIOptions::*Get)() const> HRESULT GetFlag(COleControl& c, VARIANT& r)
{
    return SetBool(r, (Self(c).GetOptions().*Get)() != 0);
}
template <int32_t (UIOptions::*Set)(int32_t), bool kMarksModified = true>
HRESULT PutFlag(COleControl& c, const VARIANT& v)
{
    (Self(c).GetOptions().*Set)(v.boolVal != VARIANT_FALSE ? 1 : 0);
    // PopupMenuEnabled is the entry that passes false here; its accessor in the custom interface
    // leaves the control unmarked too.
    if (kMarksModified)
        c.SetModifiedFlag(true);
    return S_OK;
}

// The result VARIANT is left untouched, which fits the VT_EMPTY type of the entries that use this.
template <HRESULT (COrbiskCtrl::*Method)()> HRESULT CallVoid(COleControl& c, VARIANT&)
{
    return (Self(c).*Method)();
}

// The columns are name, dispatch id, type, get, put and method. An entry without a put, such as
// ReadyState, is read-only, and a method has null for both get and put. Clients bind to the ids,
// so an id must not change, and the row order must stay that of kTypeLibraryMembers or the build
// stops.
constexpr ControlDispatchEntry kDispatchMap[] = {
    { "ReadyState", DISPID_READYSTATE, VT_I4,
        [](COleControl& c, VARIANT& r) { return SetI4(r, c.GetReadyState()); } },
    { "NavigationMode", 501, VT_I2, GetShort<&COrbiskCtrl::GetNavigationMode>,
        PutShort<&COrbiskCtrl::SetNavigationMode> },
    { "NavigationSpeed", 506, VT_I2, GetShort<&COrbiskCtrl::GetNavigationSpeed>,
        PutShort<&COrbiskCtrl::SetNavigationSpeed> },
    { "GraphicsMode", 502, VT_I2, GetShort<&COrbiskCtrl::GetGraphicsMode>,
        PutShort<&COrbiskCtrl::SetGraphicsMode> },
    { "GraphicsModeWhenMoving", 503, VT_I2, GetShort<&COrbiskCtrl::GetGraphicsModeWhenMoving>,
        PutShort<&COrbiskCtrl::SetGraphicsModeWhenMoving> },
    { "Viewpoint", 500, VT_BSTR,
        [](COleControl& c, VARIANT& r) { return SetText(r, Self(c).GetViewpoint()); },
        [](COleControl& c, const VARIANT& v) {
            Self(c).SetViewpoint(BstrToString(v.bstrVal));
            return S_OK;
        } },
    { "UserHelpFile", 554, VT_BSTR,
        [](COleControl& c, VARIANT& r) { return SetText(r, Self(c).GetUserHelpFile()); },
        [](COleControl& c, const VARIANT& v) {
            Self(c).SetUserHelpFile(BstrToString(v.bstrVal));
            return S_OK;
        } },
    { "ConsoleVisible", 527, VT_BOOL,
        [](COleControl& c, VARIANT& r) { return SetBool(r, Self(c).GetConsoleVisible()); },
        [](COleControl& c, const VARIANT& v) {
            Self(c).SetConsoleVisible(v.boolVal != VARIANT_FALSE);
            return S_OK;
        } },
    { "HeadlightOn", 504, VT_BOOL, GetFlag<&UIOptions::GetHeadlight>,
        PutFlag<&UIOptions::SetHeadlight> },
    { "PreventCollisions", 505, VT_BOOL, GetFlag<&UIOptions::GetPreventCollisions>,
        PutFlag<&UIOptions::SetPreventCollisions> },
    { "FullColor", 507, VT_BOOL, GetFlag<&UIOptions::GetFullColor>,
        PutFlag<&UIOptions::SetFullColor> },
    { "Dithering", 508, VT_BOOL, GetFlag<&UIOptions::GetDithering>,
        PutFlag<&UIOptions::SetDithering> },
    { "LoadTextures", 509, VT_BOOL, GetFlag<&UIOptions::GetLoadTextures>,
        PutFlag<&UIOptions::SetLoadTextures> },
    { "AutoRotate", 510, VT_BOOL, GetFlag<&UIOptions::GetAutoRotate>,
        PutFlag<&UIOptions::SetAutoRotate> },
    { "UseAcceleration", 511, VT_BOOL, GetFlag<&UIOptions::GetUseAcceleration>,
        PutFlag<&UIOptions::SetUseAcceleration> },
    { "SplashScreenEnabled", 512, VT_BOOL, GetFlag<&UIOptions::GetSplashScreenEnabled>,
        PutFlag<&UIOptions::SetSplashScreenEnabled> },
    { "PopupMenuEnabled", 513, VT_BOOL, GetFlag<&UIOptions::GetPopupMenuEnabled>,
        PutFlag<&UIOptions::SetPopupMenuEnabled, false> },
    { "DashboardEnabled", 514, VT_BOOL, GetFlag<&UIOptions::GetDashboardEnabled>,
        PutFlag<&UIOptions::SetDashboardEnabled> },
    { "DashboardOn", 516, VT_BOOL, GetFlag<&UIOptions::GetDashboardOn>,
        PutFlag<&UIOptions::SetDashboardOn> },
    { "HighQualityText", 517, VT_BOOL, GetFlag<&UIOptions::GetHighQualityText>,
        PutFlag<&UIOptions::SetHighQualityText> },
    { "World", 100, VT_BSTR,
        [](COleControl& c, VARIANT& r) { return SetText(r, Self(c).GetWorld()); },
        [](COleControl& c, const VARIANT& v) {
            Self(c).SetWorld(BstrToString(v.bstrVal));
            return S_OK;
        } },
    { "VerandelLinkEnabled", 555, VT_BOOL,
        [](COleControl& c, VARIANT& r) { return SetBool(r, Self(c).GetVerandelLinkEnabled()); },
        [](COleControl& c, const VARIANT& v) {
            Self(c).SetVerandelLinkEnabled(v.boolVal != VARIANT_FALSE);
            return S_OK;
        } },
    { "GetBrowser", 129, VT_DISPATCH, nullptr, nullptr,
        [](COleControl& c, VARIANT& r) {
            // GetBrowserObject returns its pointer with a reference added, and the VARIANT passes
            // that reference on, so no further AddRef belongs here. If no object could be made,
            // the caller gets a null pointer with S_OK.
            r.vt = VT_DISPATCH;
            r.pdispVal = Self(c).GetBrowserObject();
            return S_OK;
        } },
    { "NextViewpoint", 525, VT_EMPTY, nullptr, nullptr, CallVoid<&COrbiskCtrl::NextViewpoint> },
    { "PreviousViewpoint", 526, VT_EMPTY, nullptr, nullptr,
        CallVoid<&COrbiskCtrl::PreviousViewpoint> },
    { "AboutBox", DISPID_ABOUTBOX, VT_EMPTY, nullptr, nullptr,
        [](COleControl& c, VARIANT&) {
            Self(c).AboutBox();
            return S_OK;
        } },
    { "Reload", 520, VT_EMPTY, nullptr, nullptr, CallVoid<&COrbiskCtrl::Reload> },
    { "RestoreView", 528, VT_EMPTY, nullptr, nullptr, CallVoid<&COrbiskCtrl::RestoreView> },
    { "StraightenUp", 522, VT_EMPTY, nullptr, nullptr, CallVoid<&COrbiskCtrl::StraightenUp> },
    { "ViewAll", 521, VT_EMPTY, nullptr, nullptr, CallVoid<&COrbiskCtrl::ViewAll> },
};

// The map is the type library's member list, in its order.
struct TypeLibraryMember {
    std::string_view name;
    DISPID id;
    VARTYPE type;
};
// The rows are generated from the member list macro: each entry's name is turned into a string,
// and its id and type are taken as they stand.
constexpr TypeLibraryMember kTypeLibraryMembers[] = {
#define ORBISK_DORBISK_ROW(name, id, type) { #name, id, type },
    ORBISK_DORBISK_MEMBERS(ORBISK_DORBISK_ROW)
#undef ORBISK_DORBISK_ROW
};
// Equal lengths come first, because the loop below uses one index for both tables.
static_assert(std::size(kTypeLibraryMembers) == std::size(kDispatchMap));
// Evaluated at compile time by the assertion in GetDispatchMap. A swapped pair of rows, a changed
// id or a different type makes it false and stops the build.
constexpr bool MapFollowsTypeLibrary()
{
    for (size_t i = 0; i < std::size(kDispatchMap); ++i)
        if (kDispatchMap[i].name != kTypeLibraryMembers[i].name
            || kDispatchMap[i].id != kTypeLibraryMembers[i].id
            || kDispatchMap[i].type != kTypeLibraryMembers[i].type)
            return false;
    return true;
}

} // namespace

COrbiskCtrl::COrbiskCtrl()
{
    {
        Controls& controls = GetControls();
        std::lock_guard guard(controls.lock);
        // The check, the start and the entry in the live list share one lock. Otherwise
        // StopEngineIfUnused could stop the engine between this control finding it running and
        // being counted.
        if (!IsEngineRunning()) {
            StartEngine();
            CreateFieldObjectFactory();
            controls.defaults = std::make_unique<UIOptions>();
            controls.defaults->LoadFromRegistry(kOptionsKeyPath);
        }
        controls.live.push_back(this);
        // A copy, so options set on this control do not change the defaults that a later control
        // starts from.
        m_options = std::make_unique<UIOptions>(*controls.defaults);
    }
    // The port comes before the steps below, as each of them uses it. The host is registered
    // before GetBrowserObject because that call begins with a wait on this port.
    m_port = RegisterBrowser(this);
    m_browserHost = std::make_shared<ControlBrowserHost>(*this);
    RegisterVrmlBrowserHost(*m_port, m_browserHost);
    // Made now, so that every host of the control talks to one browser object.
    if (IVrmlBrowser* browser = GetBrowserObject())
        browser->Release();
    m_port->Call<LoaderRequests::RegisterControl>(this);
    // Set last, so that the control reports itself loaded when its options, port and browser host
    // are in place.
    InternalSetReadyState(READYSTATE_LOADED);
}

COrbiskCtrl::~COrbiskCtrl()
{
    // Set before anything is taken down: the control stays in the live list for a while yet, and
    // FromBrowserKey must stop handing it out from here on.
    m_destroying = true;
    // A script running away would keep the browser thread from the waits of the close.
    m_port->StopScripts();
    // The waits of the close run the UI-side queue; an observer of this control is not called
    // from them.
    GetEngineUI()->BeginClosingBrowser(this);
    // The UI window was created with references to this control and its options, so it goes while
    // both still exist.
    DestroyControlWindow();
    m_currentDownload.reset();
    // The shared downloader goes first: no event reaches a fetch after it.
    m_fetcher.reset();
    m_fetches.clear();
    // The cast holds because the constructor stored a ControlBrowserHost here. It must come before
    // the member is moved into the deferred step below.
    static_cast<ControlBrowserHost*>(m_browserHost.get())->Forget();
    {
        Controls& controls = GetControls();
        std::lock_guard guard(controls.lock);
        // Leaving one list and entering the other happens under one lock, so StopEngineIfUnused
        // cannot see both empty in between. The entry must also exist before operator delete runs,
        // right after the destructors, since that looks for it.
        std::erase(controls.live, this);
        controls.closing.push_back({ this });
    }
    // Inside an observer's callback the browser thread waits for the callback's end, and would
    // never get to the close: that waits for the end of the run of the queue. The engine stops on
    // this thread only, after the last control, once the thread has left the waits that use it.
    AfterUIQueueRun([browserKey = static_cast<BrowserKey>(this), port = m_port,
                        browserHost = std::move(m_browserHost),
                        browserObject = std::exchange(m_browserObject, nullptr)] {
        // This step may run when the control no longer exists, so it works from captured values
        // and uses the key merely as an identity. The port is needed by the loader, the host and
        // the browser object, and is therefore unregistered after them.
        port->Call<LoaderRequests::UnregisterControl>(browserKey);
        UnregisterVrmlBrowserHost(*port);
        if (browserObject)
            browserObject->Release();
        UnregisterBrowser(*port);
        GetEngineUI()->EndClosingBrowser(browserKey);
        void* memory = nullptr;
        {
            Controls& controls = GetControls();
            std::lock_guard guard(controls.lock);
            const auto closed = std::find_if(controls.closing.begin(), controls.closing.end(),
                [&](const ClosingControl& control) { return control.browserKey == browserKey; });
            // The entry is certain to be found: the destructor added it before queueing this step,
            // and no other code removes it. The memory pointer is read first, because the erase
            // invalidates the iterator.
            memory = closed->memory;
            controls.closing.erase(closed);
        }
        ::operator delete(memory);
        WhenUIThreadIdle(&StopEngineIfUnused);
    });
}

void* COrbiskCtrl::operator new(std::size_t size)
{
    return ::operator new(size);
}

// Runs after the destructors. While the browser is still closing, the memory is parked in the
// closing entry and not freed, which keeps the address taken: a new control cannot receive the
// same address, and so the same key, as one whose browser is still open. With no entry left, the
// close is over and the memory is freed here.
void COrbiskCtrl::operator delete(void* memory)
{
    {
        Controls& controls = GetControls();
        std::lock_guard guard(controls.lock);
        for (ClosingControl& control : controls.closing) {
            if (control.browserKey == memory) {
                control.memory = memory;
                return;
            }
        }
    }
    ::operator delete(memory);
}

// Controls that are still closing are not counted.
int32_t COrbiskCtrl::LiveControlCount()
{
    Controls& controls = GetControls();
    std::lock_guard guard(controls.lock);
    return int32_t(controls.live.size());
}

// The key is compared and not dereferenced, so the key of a destroyed control gives null. The lock
// ends with the return and does not keep the returned control alive.
COrbiskCtrl* COrbiskCtrl::FromBrowserKey(const void* browserKey)
{
    Controls& controls = GetControls();
    std::lock_guard guard(controls.lock);
    for (COrbiskCtrl* control : controls.live)
        if (control == browserKey && !control->m_destroying)
            return control;
    return nullptr;
}

// A dispinterface has no functions beyond those of IDispatch, so a request for it is answered with
// the control's IDispatch.
void* COrbiskCtrl::FindInterface(const IID& iid)
{
    return iid == IID_DOrbisk ? static_cast<IDispatch*>(this) : ComObject::FindInterface(iid);
}

HRESULT COrbiskCtrl::Load(std::span<const uint8_t> state)
{
    return LoadFromStream(state) ? S_OK : E_FAIL;
}

HRESULT COrbiskCtrl::Save(std::vector<uint8_t>* state)
{
    if (!state)
        return E_POINTER;
    *state = SaveToStream();
    return S_OK;
}

HRESULT COrbiskCtrl::InPlaceActivate(QWidget* parent, const RECT& position)
{
    // RECT holds edges while QRect takes a width and a height: left 10, top 20, right 110, bottom
    // 70 becomes a rectangle of 100 by 50 at (10, 20).
    const QRect rect(position.left, position.top, position.right - position.left,
        position.bottom - position.top);
    return CreateControlWindow(parent, rect) ? S_OK : E_FAIL;
}

HRESULT COrbiskCtrl::InPlaceDeactivate()
{
    DestroyControlWindow();
    return S_OK;
}

// Without a control window the caller gets a null pointer together with E_FAIL.
HRESULT COrbiskCtrl::GetWindow(QWidget** window)
{
    if (!window)
        return E_POINTER;
    *window = GetControlWindow();
    return *window ? S_OK : E_FAIL;
}

std::span<const CLSID> COrbiskCtrl::GetPropPageIDs() const
{
    return kPropPages;
}

std::span<const ControlDispatchEntry> COrbiskCtrl::GetDispatchMap() const
{
    static_assert(MapFollowsTypeLibrary(), "the dispatch map lists the type library's members");
    return kDispatchMap;
}

// Properties.

int32_t COrbiskCtrl::GetNavigationMode() const
{
    // An unforced mode reads as the default, whatever mode is current; setting
    // NAVIGATIONMODE_DEFAULT leads back to this by storing -1.
    if (!m_options->IsNavigationModeForced())
        return NAVIGATIONMODE_DEFAULT;
    return ModeToAutomation(m_options->GetCurrentMode());
}

// Translates to the options' numbering, where ROLL is 4 and STUDY is 3; the other modes go through
// unchanged. An unknown mode leaves the option alone, yet the control is still marked modified.
void COrbiskCtrl::SetNavigationMode(int32_t mode)
{
    switch (mode) {
    case NAVIGATIONMODE_DEFAULT:
        m_options->SetNavigationModeProperty(-1);
        break;
    case WALK:
    case PAN:
    case TURN:
    case JUMP:
        m_options->SetNavigationModeProperty(mode);
        break;
    case ROLL:
        m_options->SetNavigationModeProperty(4);
        break;
    case STUDY:
        m_options->SetNavigationModeProperty(3);
        break;
    default:
        break;
    }
    SetModifiedFlag(true);
}

int32_t COrbiskCtrl::GetNavigationSpeed() const
{
    const int32_t speed = m_options->GetNavigationSpeed();
    // A stored speed outside 0 to 4 reads as medium.
    return speed >= 0 && speed <= 4 ? speed : MEDIUM_SPEED;
}

void COrbiskCtrl::SetNavigationSpeed(int32_t speed)
{
    // A speed out of range is ignored and not clamped: 7 leaves the earlier speed in place.
    if (speed >= 0 && speed <= 4)
        m_options->SetNavigationSpeed(speed);
    SetModifiedFlag(true);
}

int32_t COrbiskCtrl::GetGraphicsMode() const
{
    switch (m_options->GetRenderQuality()) {
    case 0:
        return WIREFRAME;
    case 1:
        return FLATSHADING;
    default:
        return SMOOTHSHADING;
    }
}

void COrbiskCtrl::SetGraphicsMode(int32_t mode)
{
    // Smooth shading is the fallback in both directions: a mode other than flat or wireframe is
    // stored as 2, and a stored value other than 0 or 1 reads as SMOOTHSHADING.
    m_options->SetRenderQuality(mode == FLATSHADING ? 1 : mode == WIREFRAME ? 0 : 2);
    SetModifiedFlag(true);
}

int32_t COrbiskCtrl::GetGraphicsModeWhenMoving() const
{
    switch (m_options->GetRenderQualityWhenMoving()) {
    case 0:
        return WIREFRAME;
    case 1:
        return FLATSHADING;
    case 3:
        return NOCHANGE;
    default:
        return SMOOTHSHADING;
    }
}

void COrbiskCtrl::SetGraphicsModeWhenMoving(int32_t mode)
{
    // Takes one value more than SetGraphicsMode: NOCHANGE, stored as 3. Other unknown modes again
    // become 2, smooth shading.
    m_options->SetRenderQualityWhenMoving(mode == FLATSHADING ? 1
            : mode == WIREFRAME                               ? 0
            : mode == NOCHANGE                                ? 3
                                                              : 2);
    SetModifiedFlag(true);
}

std::string COrbiskCtrl::GetViewpoint() const
{
    return m_uiWindow ? window::GetViewpointName(m_uiWindow) : std::string();
}

// Viewpoint names belong to a world, so a wait for the world comes first. Its result is ignored,
// and the name is then tried on whatever the window shows. Without a window the name is dropped,
// not kept for later.
void COrbiskCtrl::SetViewpoint(std::string_view name)
{
    (void)HostWaitForWorld(*m_port);
    if (m_uiWindow)
        window::SetViewpointByName(m_uiWindow, name);
    SetModifiedFlag(true);
}

std::string COrbiskCtrl::GetUserHelpFile() const
{
    return m_options->userHelpFile;
}

void COrbiskCtrl::SetUserHelpFile(std::string_view path)
{
    // Either kind of slash marks the text as a path, which is kept as given. With the host program
    // in "/opt/app", a bare "help.html" becomes "/opt/app/help.html".
    if (path.find_first_of("\\/") != std::string_view::npos) {
        m_options->userHelpFile = std::string(path);
    } else {
        // A bare file name lies beside the host program.
        m_options->userHelpFile = HostProgramDirectory() + "/" + std::string(path);
    }
    SetModifiedFlag(true);
}

bool COrbiskCtrl::GetConsoleVisible() const
{
    return m_uiWindow && window::IsConsoleVisible(m_uiWindow);
}

void COrbiskCtrl::SetConsoleVisible(bool visible)
{
    if (m_uiWindow)
        window::ShowConsole(m_uiWindow, visible);
    SetModifiedFlag(true);
}

bool COrbiskCtrl::GetVerandelLinkEnabled() const
{
    return m_options->linkEnabled != 0;
}

void COrbiskCtrl::SetVerandelLinkEnabled(bool enabled)
{
    m_options->linkEnabled = enabled ? 1 : 0;
    SetModifiedFlag(true);
}

// A non-null result carries a reference that the caller must release, as the constructor does. The
// object is made once; the control holds a reference of its own until the destructor hands it to
// the deferred close.
IVrmlBrowser* COrbiskCtrl::GetBrowserObject()
{
    (void)HostWaitForWorld(*m_port);
    if (!m_browserObject) {
        RefPtr<IVrmlBrowser> made = CreateVrmlBrowser(*m_port);
        if (!made)
            return nullptr;
        m_browserObject = made.Detach();
    }
    m_browserObject->AddRef();
    return m_browserObject;
}

// Without a UI window this does nothing and still succeeds; PreviousViewpoint, RestoreView,
// StraightenUp and ViewAll behave the same way.
HRESULT COrbiskCtrl::NextViewpoint()
{
    if (m_uiWindow)
        window::NextViewpoint(m_uiWindow);
    return S_OK;
}

HRESULT COrbiskCtrl::PreviousViewpoint()
{
    if (m_uiWindow)
        window::PreviousViewpoint(m_uiWindow);
    return S_OK;
}

void COrbiskCtrl::AboutBox()
{
    if (m_uiWindow)
        window::ShowAbout(m_uiWindow);
}

bool COrbiskCtrl::OnCommand(int32_t id)
{
    return m_uiWindow && window::Command(m_uiWindow, id);
}

HRESULT COrbiskCtrl::Reload()
{
    // The stored URL passes through ResolveWorldUrl again. An absolute URL resolves to itself, so
    // reloading does not move it.
    LoadWorld(m_worldUrl, LoadMode::Asynchronous);
    return S_OK;
}

HRESULT COrbiskCtrl::RestoreView()
{
    if (m_uiWindow)
        window::RestoreView(m_uiWindow);
    return S_OK;
}

HRESULT COrbiskCtrl::StraightenUp()
{
    if (m_uiWindow)
        window::StraightenUp(m_uiWindow);
    return S_OK;
}

HRESULT COrbiskCtrl::ViewAll()
{
    if (m_uiWindow)
        window::ViewAll(m_uiWindow);
    return S_OK;
}

// World loading.

std::string COrbiskCtrl::ResolveWorldUrl(std::string_view text) const
{
    // The container's URL is the base for a relative text: a page at "dir/page.html" and the text
    // "world.wrl" give "dir/world.wrl" on the same host. Without a container the text is treated
    // as possibly a local path.
    const std::string container = AmbientContainerUrl();
    if (container.empty())
        return LocalWorldUrl(text);
    const QUrl base(QString::fromStdString(container));
    const QUrl relative(QString::fromUtf8(text.data(), qsizetype(text.size())));
    // If either side does not parse as a URL, the text is passed on as it was given.
    if (!base.isValid() || !relative.isValid())
        return std::string(text);
    return base.resolved(relative).toString(QUrl::FullyEncoded).toStdString();
}

void COrbiskCtrl::LoadWorld(std::string_view text, LoadMode mode)
{
    m_loadStarted = true;
    // A new load may be waited for again, even if the wait for the earlier one ran out of time.
    m_loadGivenUp = false;
    m_worldUrl = ResolveWorldUrl(text);
    // Without a window the URL is merely remembered, and OnCreate calls this method again once
    // there is one. The ready mark is cleared before the download opens, or the synchronous wait
    // below could end at once on the mark of the earlier world.
    if (GetControlWindow()) {
        if (m_uiWindow)
            window::ClearReady(m_uiWindow);
        // Only the latest world is wanted: the earlier download stops here, once the browser
        // knows that its failure is no world to show.
        m_port->Post<BrowserControl::WorldAsked>();
        // An assignment alone would construct the new download before destroying the old one; the
        // reset ends the old one first.
        m_currentDownload.reset();
        m_currentDownload = std::make_unique<CUrlMonikerFile>(
            *this, CUrlMonikerFile::Content::World, CUrlMonikerFile::Delivery::Pieces);
        m_currentDownload->Open(m_worldUrl);
        if (mode == LoadMode::Synchronous && m_uiWindow)
            window::PumpUntilReady(m_uiWindow);
    }
    MarkModifiedAndInvalidate();
}

void COrbiskCtrl::NavigateToWorld(std::string_view url)
{
    // The browser hears of it before the download's own notices, under the URL they report.
    if (GetControlWindow())
        m_port->Post<BrowserControl::NavigationLoad>(
            CUrlMonikerFile::ReportedUrl(ResolveWorldUrl(url)));
    LoadWorld(url, LoadMode::Asynchronous);
}

void COrbiskCtrl::OnWorldKept(std::string_view failedUrl, std::string_view shownUrl)
{
    // A notice about a load that has since been replaced by another is ignored, so it cannot
    // overwrite the URL of the newer one.
    if (CUrlMonikerFile::ReportedUrl(m_worldUrl) != failedUrl)
        return;
    // The URL returns to the world still on screen, so Reload, get_World and the saved state name
    // that one and not the one that failed.
    m_worldUrl = shownUrl;
    if (m_uiWindow)
        window::KeepShownWorld(m_uiWindow);
}

// This wait has no limit. Without a started load or a UI window it returns at once.
void COrbiskCtrl::WaitForWorld()
{
    if (m_loadStarted && m_uiWindow)
        window::PumpUntilReady(m_uiWindow);
}

// After one timeout the later calls return at once until LoadWorld clears the mark. With a limit
// of 5 seconds, ten calls in a row on a stuck load cost 5 seconds and not 50.
void COrbiskCtrl::WaitForWorldWithin(std::chrono::milliseconds limit)
{
    if (m_loadStarted && !m_loadGivenUp && m_uiWindow && !window::PumpUntilReady(m_uiWindow, limit))
        m_loadGivenUp = true;
}

bool COrbiskCtrl::IsWorldShown() const
{
    if (!m_port)
        return false;
    // The callback captures nothing and writes through the pointer it is given. That pointer leads
    // to a local variable, so this must be a Call, which waits for the visit, and not a Post. If
    // the visit does not take place, the answer stays false.
    bool shown = false;
    (void)m_port->Call<SceneApi::VisitWorld>(
        [](Node* root, void* data) { *static_cast<bool*>(data) = root != nullptr; }, &shown);
    return shown;
}

// Posted, so the caller does not wait for the frame.
void COrbiskCtrl::RequestFrame()
{
    m_port->Post<ViewInput::Paint>();
}

HRESULT COrbiskCtrl::FetchUrl(std::string_view url, bool stream)
{
    // A world from the network may not read the machine's files.
    if (url.starts_with("file:") && NetDownloader::IsDownloadableUrl(m_worldUrl))
        return E_FAIL;
    // Finished fetches are swept here, on the next request, and not at the moment they end. Closed
    // ones can therefore still be in the list, which is why CancelFetch checks for them.
    std::erase_if(
        m_fetches, [](const std::unique_ptr<CUrlMonikerFile>& fetch) { return fetch->IsClosed(); });
    // Made by the first fetch and shared by those that follow.
    if (!m_fetcher)
        m_fetcher = std::make_unique<NetDownloader>();
    auto fetch = std::make_unique<CUrlMonikerFile>(*this, CUrlMonikerFile::Content::Resource,
        stream ? CUrlMonikerFile::Delivery::Pieces : CUrlMonikerFile::Delivery::LocalFile,
        m_fetcher.get());
    // A download that cannot be opened has told the loader its start and failure itself: it
    // must not be reported once more as not started. The loader knows that report by the address
    // of its request's record, which by then may be another download's.
    if (fetch->Open(url))
        m_fetches.push_back(std::move(fetch));
    return S_OK;
}

void COrbiskCtrl::CancelFetch(int32_t requestId)
{
    for (const std::unique_ptr<CUrlMonikerFile>& fetch : m_fetches) {
        // Closed fetches are passed over, and an id that matches no open fetch leaves everything
        // as it is.
        if (fetch->GetRequestId() != requestId || fetch->IsClosed() || !m_fetcher)
            continue;
        // Nothing of it comes from the downloader once it has ended it: the fetch may go.
        m_fetcher->Cancel(requestId);
        // The cancelled fetch stays in the list until FetchUrl next sweeps it.
        fetch->Cancel(CUrlMonikerFile::Report::Nothing);
        return;
    }
}

void COrbiskCtrl::MarkModifiedAndInvalidate()
{
    SetModifiedFlag(true);
    InvalidateControl();
}

// Window life.

bool COrbiskCtrl::OnCreate()
{
    // Comes before the load, because LoadWorld clears the ready mark of this window.
    m_uiWindow = window::Create(*this, GetControlWindow(), *m_options);
    // No world yet is no world to load, not a file without a name.
    if (!m_worldUrl.empty())
        LoadWorld(m_worldUrl, LoadMode::Asynchronous);
    // The options may have been set while there was no window, by a loaded state for instance, so
    // they are announced once it has been created.
    m_options->NotifyAll();
    if (m_uiWindow)
        window::SetUserMode(m_uiWindow, AmbientUserMode());
    // Creation succeeds even if no UI window came of it, so the other methods test m_uiWindow
    // before they use it.
    return true;
}

void COrbiskCtrl::OnSize(int32_t width, int32_t height)
{
    if (m_uiWindow) {
        window::Resize(m_uiWindow, width, height);
        MarkModifiedAndInvalidate();
    }
}

void COrbiskCtrl::OnDestroy()
{
    if (m_uiWindow) {
        window::Destroy(m_uiWindow);
        // Cleared so that later calls take their path without a window and a second OnDestroy does
        // nothing.
        m_uiWindow = nullptr;
    }
}

void COrbiskCtrl::OnHide()
{
    MarkModifiedAndInvalidate();
}

// Which property changed is not looked at; the user mode is simply read again.
void COrbiskCtrl::OnAmbientPropertyChange(DISPID)
{
    if (m_uiWindow)
        window::SetUserMode(m_uiWindow, AmbientUserMode());
}

void COrbiskCtrl::OnDrawMetafile(QPainter& painter, const QRect& bounds)
{
    if (!GetControlWindow() || bounds.width() <= 0 || bounds.height() <= 0)
        return;
    // The browser draws at the size asked for, and this call waits for the picture. An empty reply
    // and a reply holding null both leave the painter untouched.
    std::optional<std::unique_ptr<DibSnapshot>> reply
        = m_port->Call<BrowserControl::DrawSnapshot>(bounds.width(), bounds.height());
    if (!reply || !*reply)
        return;
    const DibSnapshot& snapshot = **reply;
    const int32_t width = snapshot.header.biWidth;
    // In a DIB a negative height means that the rows run from top to bottom; the number of rows is
    // its absolute value.
    const int32_t height
        = snapshot.header.biHeight < 0 ? -snapshot.header.biHeight : snapshot.header.biHeight;
    // The check allows 4 bytes a pixel, so 100 by 50 needs 20000 bytes. Multiplying as size_t
    // keeps large sizes from overflowing 32 bits. QImage reads the buffer without checking its
    // length, so a short one must stop here.
    if (width <= 0 || height <= 0 || snapshot.bits.size() < size_t(width) * size_t(height) * 4)
        return;
    // The image wraps the snapshot's bytes without copying them, so the reply must live until the
    // drawing is done.
    QImage image(snapshot.bits.data(), width, height, width * 4, QImage::Format_RGB32);
    // A positive height means the bottom row comes first, while QImage expects the top row first,
    // so the picture is flipped.
    if (snapshot.header.biHeight > 0)
        image = image.mirrored();
    painter.drawImage(bounds, image);
}

// Persistence.

void COrbiskCtrl::DoPropExchange(PropExchange& exchange)
{
    uint32_t version = 0x00010000;
    if (!exchange.ExchangeVersion(version, 0x00010000))
        return;
    if (!ExchangeStockProps(exchange))
        return;
    const bool loading = exchange.IsLoading();
    UIOptions& options = *m_options;

    std::string world = m_worldUrl;
    // Sets the URL without starting a load or resolving it; both happen in LoadWorld when OnCreate
    // runs.
    if (exchange.ExchangeString("World", world) && loading)
        m_worldUrl = world;

    // The saved number is in the options' own numbering, so 3 and 4 are not crossed as they are in
    // the NavigationMode property. An unforced mode is saved as -1.
    int16_t mode = int16_t(options.IsNavigationModeForced() ? options.GetCurrentMode() : -1);
    // A saved mode of -1 restores the unforced state, and one out of range, such as 9, becomes 0.
    if (exchange.ExchangeShort("NavigationMode", mode) && loading)
        options.SetNavigationModeProperty(mode >= -1 && mode <= 5 ? mode : 0);
    int16_t speed = int16_t(options.GetNavigationSpeed());
    // A saved speed out of range becomes 2, where SetNavigationSpeed would ignore it. The two
    // qualities below fall back to 2 in the same way.
    if (exchange.ExchangeShort("NavigationSpeed", speed) && loading)
        options.SetNavigationSpeed(
            speed == 0 || speed == 1 || speed == 3 || speed == 4 ? speed : 2);
    int16_t quality = int16_t(options.GetRenderQuality());
    if (exchange.ExchangeShort("GraphicsMode", quality) && loading)
        options.SetRenderQuality(quality == 0 || quality == 1 ? quality : 2);
    int16_t moving = int16_t(options.GetRenderQualityWhenMoving());
    if (exchange.ExchangeShort("GraphicsModeWhenMoving", moving) && loading)
        options.SetRenderQualityWhenMoving(moving >= 0 && moving <= 3 ? moving : 2);

    // Pairs a saved name with its get and put functions, so one loop handles the on/off options. A
    // new one needs a row here besides its entries in the dispatch map and the custom interface.
    struct Flag {
        std::string_view name;
        int32_t (UIOptions::*get)() const;
        int32_t (UIOptions::*set)(int32_t);
    };
    static constexpr Flag kFlags[] = {
        { "HeadlightOn", &UIOptions::GetHeadlight, &UIOptions::SetHeadlight },
        { "PreventCollisions", &UIOptions::GetPreventCollisions, &UIOptions::SetPreventCollisions },
        { "FullColor", &UIOptions::GetFullColor, &UIOptions::SetFullColor },
        { "Dithering", &UIOptions::GetDithering, &UIOptions::SetDithering },
        { "LoadTextures", &UIOptions::GetLoadTextures, &UIOptions::SetLoadTextures },
        { "AutoRotate", &UIOptions::GetAutoRotate, &UIOptions::SetAutoRotate },
        { "UseAcceleration", &UIOptions::GetUseAcceleration, &UIOptions::SetUseAcceleration },
        { "SplashScreenEnabled", &UIOptions::GetSplashScreenEnabled,
            &UIOptions::SetSplashScreenEnabled },
        { "PopupMenuEnabled", &UIOptions::GetPopupMenuEnabled, &UIOptions::SetPopupMenuEnabled },
        { "DashboardEnabled", &UIOptions::GetDashboardEnabled, &UIOptions::SetDashboardEnabled },
        { "DashboardOn", &UIOptions::GetDashboardOn, &UIOptions::SetDashboardOn },
        { "HighQualityText", &UIOptions::GetHighQualityText, &UIOptions::SetHighQualityText },
    };
    for (const Flag& flag : kFlags) {
        bool value = (options.*flag.get)() != 0;
        if (exchange.ExchangeBool(flag.name, value) && loading)
            (options.*flag.set)(value ? 1 : 0);
    }

    std::string help = options.userHelpFile;
    // Stored directly and not through SetUserHelpFile: the saved text already went through that
    // rule, and loading must not mark the control modified.
    if (exchange.ExchangeString("UserHelpFile", help) && loading)
        options.userHelpFile = help;
    bool link = options.linkEnabled != 0;
    if (exchange.ExchangeBool("VerandelLinkEnabled", link) && loading)
        options.linkEnabled = link ? 1 : 0;
}

// The custom interfaces.

namespace {

// The caller owns the BSTR it receives and has to free it.
HRESULT TextOut(BSTR* out, std::string_view text)
{
    if (!out)
        return E_POINTER;
    *out = StringToBstr(text);
    return S_OK;
}

// The ANSI text of a BSTR when it fits the interface's buffer.
std::optional<std::string> AnsiText(BSTR text)
{
    std::string converted = BstrToString(text);
    // The size leaves out the terminator, so 511 characters just fit the 512 and a text of 512 is
    // refused.
    if (converted.size() >= kAnsiBufferSize)
        return std::nullopt;
    return converted;
}

} // namespace

// The reference added by GetBrowserObject passes to the caller, who must release it.
HRESULT COrbiskCtrl::GetBrowser(IVrmlBrowser** browser)
{
    if (!browser)
        return E_POINTER;
    *browser = GetBrowserObject();
    return S_OK;
}

// After a load this is the resolved URL, which can differ from the text given to put_World.
HRESULT COrbiskCtrl::get_World(BSTR* url)
{
    return TextOut(url, m_worldUrl);
}

HRESULT COrbiskCtrl::put_World(BSTR url)
{
    // The length limit belongs to this interface; the late-bound World property passes its text on
    // without it.
    const std::optional<std::string> text = AnsiText(url);
    if (!text)
        return E_INVALIDARG;
    SetWorld(*text);
    return S_OK;
}

HRESULT COrbiskCtrl::get_Viewpoint(BSTR* name)
{
    return TextOut(name, GetViewpoint());
}

HRESULT COrbiskCtrl::put_Viewpoint(BSTR name)
{
    const std::optional<std::string> text = AnsiText(name);
    if (!text)
        return E_INVALIDARG;
    SetViewpoint(*text);
    return S_OK;
}

HRESULT COrbiskCtrl::get_ConsoleVisible(VARIANT_BOOL* visible)
{
    if (!visible)
        return E_POINTER;
    *visible = ToVariantBool(GetConsoleVisible());
    return S_OK;
}

HRESULT COrbiskCtrl::put_ConsoleVisible(VARIANT_BOOL visible)
{
    SetConsoleVisible(visible != VARIANT_FALSE);
    return S_OK;
}

// Writes the get and put pair of one on/off option. Any value other than VARIANT_FALSE switches it
// on, and it reaches the option setter as 1. The last argument says whether a put marks the
// control modified.
#define ORBISK_CONTROL_FLAG_BODY(name, getter, setter, marks)                                      \
    HRESULT COrbiskCtrl::get_##name(VARIANT_BOOL* value)                                           \
    {                                                                                              \
        if (!value)                                                                                \
            return E_POINTER;                                                                      \
        *value = ToVariantBool(m_options->getter() != 0);                                          \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT COrbiskCtrl::put_##name(VARIANT_BOOL value)                                            \
    {                                                                                              \
        m_options->setter(value != VARIANT_FALSE ? 1 : 0);                                         \
        if (marks)                                                                                 \
            SetModifiedFlag(true);                                                                 \
        return S_OK;                                                                               \
    }
// The getters, setters and marks here must agree with the flag rows of the dispatch map, or the
// same option would behave differently depending on the interface used.
ORBISK_CONTROL_FLAG_BODY(HeadlightOn, GetHeadlight, SetHeadlight, true)
ORBISK_CONTROL_FLAG_BODY(PreventCollisions, GetPreventCollisions, SetPreventCollisions, true)
ORBISK_CONTROL_FLAG_BODY(FullColor, GetFullColor, SetFullColor, true)
ORBISK_CONTROL_FLAG_BODY(Dithering, GetDithering, SetDithering, true)
ORBISK_CONTROL_FLAG_BODY(LoadTextures, GetLoadTextures, SetLoadTextures, true)
ORBISK_CONTROL_FLAG_BODY(AutoRotate, GetAutoRotate, SetAutoRotate, true)
ORBISK_CONTROL_FLAG_BODY(UseAcceleration, GetUseAcceleration, SetUseAcceleration, true)
ORBISK_CONTROL_FLAG_BODY(SplashScreenEnabled, GetSplashScreenEnabled, SetSplashScreenEnabled, true)
ORBISK_CONTROL_FLAG_BODY(PopupMenuEnabled, GetPopupMenuEnabled, SetPopupMenuEnabled, false)
ORBISK_CONTROL_FLAG_BODY(DashboardEnabled, GetDashboardEnabled, SetDashboardEnabled, true)
ORBISK_CONTROL_FLAG_BODY(DashboardOn, GetDashboardOn, SetDashboardOn, true)
ORBISK_CONTROL_FLAG_BODY(HighQualityText, GetHighQualityText, SetHighQualityText, true)
#undef ORBISK_CONTROL_FLAG_BODY

HRESULT COrbiskCtrl::get_UserHelpFile(BSTR* path)
{
    return TextOut(path, GetUserHelpFile());
}

HRESULT COrbiskCtrl::put_UserHelpFile(BSTR path)
{
    // Goes through the same setter as the late-bound property, so a bare file name is placed
    // beside the host program here too.
    SetUserHelpFile(BstrToString(path));
    return S_OK;
}

// Builds on the control's Get and Set methods and not on the options, so both interfaces share the
// translated numbering and the fallbacks. A put returns S_OK even for a value that the setter
// ignores.
#define ORBISK_CONTROL_NUMBER_BODY(name)                                                           \
    HRESULT COrbiskCtrl::get_##name(int32_t* value)                                                \
    {                                                                                              \
        if (!value)                                                                                \
            return E_POINTER;                                                                      \
        *value = Get##name();                                                                      \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT COrbiskCtrl::put_##name(int32_t value)                                                 \
    {                                                                                              \
        Set##name(value);                                                                          \
        return S_OK;                                                                               \
    }
ORBISK_CONTROL_NUMBER_BODY(NavigationMode)
ORBISK_CONTROL_NUMBER_BODY(NavigationSpeed)
ORBISK_CONTROL_NUMBER_BODY(GraphicsMode)
ORBISK_CONTROL_NUMBER_BODY(GraphicsModeWhenMoving)
#undef ORBISK_CONTROL_NUMBER_BODY

HRESULT COrbiskCtrl::get_VerandelLinkEnabled(VARIANT_BOOL* enabled)
{
    if (!enabled)
        return E_POINTER;
    *enabled = ToVariantBool(GetVerandelLinkEnabled());
    return S_OK;
}

HRESULT COrbiskCtrl::put_VerandelLinkEnabled(VARIANT_BOOL enabled)
{
    // Any value other than VARIANT_FALSE counts as enabled.
    SetVerandelLinkEnabled(enabled != VARIANT_FALSE);
    return S_OK;
}

} // namespace orbisk::control
