/*
 * Holds the program's shared state and drives the viewer through COM: it obtains the browser
 * object, assigns worlds and wires their events to windows. The order matters: Mod().viewer must
 * be set before InitBrowser or SetWorld, and Mod().browser before ConnectScene, which is meant to
 * follow each SetWorld because nodes and fields belong to one world. ConnectScene also fetches the
 * volume field that SendVolume, DuckVolume and RestoreVolume write to. A failed call ends in
 * RaiseFatalError with the name of the call and its result code, so callers have no error path of
 * their own.
 */
#include "app/ModMain.h"

#include "app/ContentPath.h"
#include "app/Forms.h"
#include "app/SceneObserver.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"

#include <array>
#include <chrono>

namespace orbisk::app {

namespace {

// The cast to unsigned makes a failing, negative result print as its bit pattern, padded to eight
// digits: E_POINTER gives 0x80004003.
QString Hex(HRESULT result)
{
    return QStringLiteral("0x%1").arg(static_cast<uint32_t>(result), 8, 16, QLatin1Char('0'));
}

[[noreturn]] void CallFailed(const QString& call, HRESULT result)
{
    RaiseFatalError(QStringLiteral("%1 failed with %2.").arg(call, Hex(result)));
}

BstrHolder Text(const char* text)
{
    return BstrHolder(StringToBstr(text));
}

// QueryInterface hands out a reference that already counts for the caller, so Adopt takes it over
// without adding another. A null object is reported as E_POINTER, and a success that delivers no
// pointer as E_NOINTERFACE.
template <typename T> RefPtr<T> Query(IUnknown* object, const QString& what)
{
    void* out = nullptr;
    const HRESULT result = object ? object->QueryInterface(T::kIid, &out) : E_POINTER;
    if (Failed(result) || !out)
        RaiseFatalError(QStringLiteral("%1 does not offer the interface it needs (%2).")
                            .arg(what, Hex(Failed(result) ? result : E_NOINTERFACE)));
    return RefPtr<T>::Adopt(static_cast<T*>(out));
}

// Mod().browser must be set, as it is used unchecked; ConnectScene tests it first. A successful
// call that yields no node is fatal as well.
RefPtr<IVrmlNode> GetNode(const char* name)
{
    IVrmlNode* node = nullptr;
    BstrHolder text = Text(name);
    const HRESULT result = Mod().browser->GetNode(text.Get(), &node);
    const QString call = QStringLiteral("GetNode(\"%1\")").arg(QLatin1String(name));
    if (Failed(result))
        CallFailed(call, result);
    if (!node)
        CallFailed(call, result);
    return RefPtr<IVrmlNode>::Adopt(node);
}

// One row of the lookup table: the node's name in the world, the eventOut to watch on it and the
// window its observer is made for.
struct Subscribed {
    const char* node;
    const char* eventOut;
    SceneWindow window;
};

// Lookup order; the Vowels node is looked up once for its five eventOuts.
constexpr std::array<Subscribed, 18> kLookups { {
    { "OneStarTS", "touchTime", SceneWindow::Level1 },
    { "TwoStarsTS", "touchTime", SceneWindow::Level2 },
    { "ThreeStarsTS", "touchTime", SceneWindow::Level3 },
    { "LaunchScript_001", "launch_001", SceneWindow::LS001 },
    { "LaunchScript_002", "launch_002", SceneWindow::LS002 },
    { "LaunchScript_003", "launch_003", SceneWindow::LS003 },
    { "LaunchScript_004", "launch_004", SceneWindow::LS004 },
    { "LaunchScript_005", "launch_005", SceneWindow::LS005 },
    { "LaunchScript_006", "launch_006", SceneWindow::LS006 },
    { "LaunchScript_007", "launch_007", SceneWindow::LS007 },
    { "LaunchScript_008", "launch_008", SceneWindow::LS008 },
    { "LaunchScript_009", "launch_009", SceneWindow::LS009 },
    { "LaunchScript_010", "launch_010", SceneWindow::LS010 },
    { "Vowels", "abTouchTime", SceneWindow::Dart },
    { "Vowels", "ebTouchTime", SceneWindow::Dart },
    { "Vowels", "ibTouchTime", SceneWindow::Dart },
    { "Vowels", "obTouchTime", SceneWindow::Dart },
    { "Vowels", "ubTouchTime", SceneWindow::Dart },
} };

// Subscription order, as indices into kLookups: the stars, the vowels, then the launchers.
constexpr std::array<size_t, 18> kAdviseOrder { 0, 1, 2, 13, 14, 15, 16, 17, 3, 4, 5, 6, 7, 8, 9,
    10, 11, 12 };

} // namespace

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Module& Mod()
{
    // The state is constructed by the first call, so code running early can use it.
    static Module module;
    return module;
}

void ResetModule()
{
    // Assigning a fresh Module releases the held interfaces and also restores settings such as
    // volume 1.0 and duckVolume 0.4.
    Mod() = Module();
}

bool InitBrowser(IDispatch* control, RefPtr<IVrmlBrowser>& browser, RefPtr<IUnknown>& factory)
{
    if (!control)
        RaiseFatalError(QStringLiteral("The viewer control is missing."));
    DISPPARAMS params;
    VARIANT result;
    VariantInit(&result);
    // The method is called by its fixed dispatch id, without a name lookup.
    const HRESULT call = control->Invoke(
        kDispidGetBrowser, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    if (Failed(call))
        CallFailed(QStringLiteral("GetBrowser"), call);
    IUnknown* object = nullptr;
    // The control may return the object as either interface type. The pointer still belongs to the
    // variant here, so the variant must not be cleared until Query has taken a reference of its
    // own.
    if (result.vt == VT_DISPATCH)
        object = result.pdispVal;
    else if (result.vt == VT_UNKNOWN)
        object = result.punkVal;
    if (!object) {
        (void)VariantClear(&result);
        RaiseFatalError(QStringLiteral("GetBrowser returned no browser object."));
    }
    browser = Query<IVrmlBrowser>(object, QStringLiteral("The browser object"));
    (void)VariantClear(&result);
    void* out = nullptr;
    // The factory is asked of the browser object itself and is kept as a plain IUnknown, under
    // which type the module stores it.
    const HRESULT queried = browser->QueryInterface(kIidVrmlObjectFactory, &out);
    if (Failed(queried) || !out)
        CallFailed(QStringLiteral("Asking the browser object for its object factory"),
            Failed(queried) ? queried : E_NOINTERFACE);
    factory = RefPtr<IUnknown>::Adopt(static_cast<IUnknown*>(out));
    return true;
}

QString WorldPath(const QString& relative)
{
    return ContentPath(relative);
}

void SetWorld(const QString& path)
{
    IDispatch* viewer = Mod().viewer.Get();
    if (!viewer)
        RaiseFatalError(QStringLiteral("The viewer control is missing."));
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    // The variant owns this string; VariantClear frees it after Invoke has returned, on success
    // and on failure alike.
    argument.bstrVal = StringToBstr(path.toStdString());
    // A property put must pass its new value as a named argument with the id DISPID_PROPERTYPUT,
    // which is -3; this is why one argument is given and one named.
    DISPID named = kDispidPropertyPut;
    DISPPARAMS params;
    params.rgvarg = &argument;
    params.cArgs = 1;
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
    const HRESULT result = viewer->Invoke(
        kDispidWorld, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
    (void)VariantClear(&argument);
    // The time is taken before the result is checked and is the starting point for the duration
    // ConnectScene records.
    Mod().lastWorldSetAt = SteadySeconds();
    if (Failed(result))
        CallFailed(QStringLiteral("Setting World to \"%1\"").arg(path), result);
}

void ConnectScene()
{
    Module& module = Mod();
    if (!module.browser)
        RaiseFatalError(QStringLiteral("ConnectScene: there is no browser object."));

    // The previous world's observers go first: the viewer would otherwise keep every world's
    // adaptors for the whole run.
    for (SceneSubscription& old : module.subscriptions) {
        if (old.field && old.observer)
            (void)old.field->Unadvise(old.observer.Get());
    }
    module.subscriptions.clear();

    // The node is kept in the module together with its field, and both are replaced on every
    // connect.
    module.volumeNode = GetNode("VolControlScript");
    {
        IVrmlField* field = nullptr;
        BstrHolder name = Text("volume");
        const HRESULT result = module.volumeNode->GetEventIn(name.Get(), &field);
        if (Failed(result) || !field)
            CallFailed(QStringLiteral("GetEventIn(\"volume\") of VolControlScript"), result);
        // The adopted reference releases the general field at the end of this block; volumeField
        // holds a separate reference to the float interface.
        RefPtr<IVrmlField> held = RefPtr<IVrmlField>::Adopt(field);
        module.volumeField = Query<IVrmlSFFloat>(
            held.Get(), QStringLiteral("The eventIn \"volume\" of VolControlScript"));
    }

    // Entry i here belongs to row i of kLookups throughout, which lets the later loop use indices
    // from kAdviseOrder on both.
    std::vector<SceneSubscription> subscriptions(kLookups.size());
    for (size_t i = 0; i < kLookups.size(); ++i)
        subscriptions[i].observer
            = RefPtr<IVrmlEventOutObserver>(new SceneObserver(kLookups[i].window));

    RefPtr<IVrmlNode> vowels;
    for (size_t i = 0; i < kLookups.size(); ++i) {
        const Subscribed& entry = kLookups[i];
        RefPtr<IVrmlNode> node;
        // Wrapping the name in a string_view compares the characters; comparing the two char
        // pointers would compare addresses. Rows 13 to 17 share the one node found at row 13.
        if (std::string_view(entry.node) == "Vowels") {
            if (!vowels)
                vowels = GetNode(entry.node);
            node = vowels;
        } else {
            node = GetNode(entry.node);
        }
        IVrmlConstField* eventOut = nullptr;
        BstrHolder name = Text(entry.eventOut);
        const HRESULT result = node->GetEventOut(name.Get(), &eventOut);
        if (Failed(result) || !eventOut)
            CallFailed(QStringLiteral("GetEventOut(\"%1\") of %2")
                           .arg(QLatin1String(entry.eventOut), QLatin1String(entry.node)),
                result);
        subscriptions[i].node = node;
        subscriptions[i].eventOut = RefPtr<IVrmlConstField>::Adopt(eventOut);
        subscriptions[i].field = Query<IVrmlField>(eventOut,
            QStringLiteral("The eventOut \"%1\" of %2")
                .arg(QLatin1String(entry.eventOut), QLatin1String(entry.node)));
    }

    // The order array names each of the 18 rows once, so a new row in kLookups needs its index
    // here as well or it is looked up but never advised.
    for (size_t index : kAdviseOrder) {
        SceneSubscription& subscription = subscriptions[index];
        VARIANT userData;
        VariantInit(&userData);
        const HRESULT result = subscription.field->Advise(subscription.observer.Get(), &userData);
        if (Failed(result))
            CallFailed(QStringLiteral("Advise on \"%1\" of %2")
                           .arg(QLatin1String(kLookups[index].eventOut),
                               QLatin1String(kLookups[index].node)),
                result);
    }
    // The list is handed over only after the last Advise has succeeded; until then the module's
    // list stays empty.
    module.subscriptions = std::move(subscriptions);
    // If World was set at 100.0 and this line runs at 102.5, the figure is 2.5 seconds, waiting
    // included.
    module.lastSwitchSeconds = SteadySeconds() - module.lastWorldSetAt;
}

void SendVolume(double value)
{
    Module& module = Mod();
    if (!module.volumeField)
        RaiseFatalError(QStringLiteral("The world's volume field is not connected."));
    const HRESULT result = module.volumeField->SetValue(static_cast<float>(value));
    if (Failed(result))
        CallFailed(QStringLiteral("Setting the world's volume"), result);
}

void DuckVolume()
{
    // With a volume of 0 nothing is sent, so opening a window cannot make a muted world audible.
    // The user's own setting in volume is not changed, which is what lets RestoreVolume put it
    // back.
    if (Mod().volume != 0.0)
        SendVolume(Mod().duckVolume);
}

void RestoreVolume()
{
    SendVolume(Mod().volume);
}

} // namespace orbisk::app
