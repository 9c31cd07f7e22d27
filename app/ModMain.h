#pragma once

#include "eai/VrmlTypeLibrary.h"
#include "platform/sys/RefPtr.h"

#include <QString>

#include <vector>

namespace orbisk::app {

// The windows the worlds open through their events.
enum class SceneWindow {
    Level1,
    Level2,
    Level3,
    Dart,
    LS001,
    LS002,
    LS003,
    LS004,
    LS005,
    LS006,
    LS007,
    LS008,
    LS009,
    LS010,
};

inline constexpr IID kIidVrmlObjectFactory = MakeGuid("66819121-FD60-11D0-BB33-00A024D88C73");
inline constexpr DISPID kDispidWorld = 100;
inline constexpr DISPID kDispidGetBrowser = 0x81;
inline constexpr DISPID kDispidPropertyPut = -3;

// One subscription of the scene glue: the node, its eventOut (read-only and as a field) and the
// observer passed to Advise.
struct SceneSubscription {
    RefPtr<IVrmlNode> node;
    RefPtr<IVrmlConstField> eventOut;
    RefPtr<IVrmlField> field;
    RefPtr<IVrmlEventOutObserver> observer;
};

// The state every window of the program shares. It lives on the UI thread for the whole run.
struct Module {
    bool started = false;
    double volume = 1.0;
    double duckVolume = 0.4;
    QString alphabetWorldFile = QStringLiteral("dw_anim_p.wrl");
    QString dartWorldFile = QStringLiteral("Fdg.wrl");
    RefPtr<IVrmlBrowser> browser;
    RefPtr<IUnknown> objectFactory;
    RefPtr<IVrmlNode> volumeNode;
    RefPtr<IVrmlSFFloat> volumeField;
    std::vector<SceneSubscription> subscriptions;
    // The viewer control's automation interface, set by the main window.
    RefPtr<IDispatch> viewer;
    // When World was last set and how long the ConnectScene after it took to return from then
    // (seconds), for the figures of a run.
    double lastWorldSetAt = 0;
    double lastSwitchSeconds = 0;
};

Module& Mod();
// Drops every reference and puts the state back to its start values.
void ResetModule();

// Main: the start of the program, up to the main window's showing.
void Main();

// Obtains the browser object of the control through its late-bound GetBrowser and the object
// factory of the same object. A failure is fatal.
bool InitBrowser(IDispatch* control, RefPtr<IVrmlBrowser>& browser, RefPtr<IUnknown>& factory);

// Sets the late-bound World property of the main window's viewer to a path (already resolved).
void SetWorld(const QString& path);
// The program folder's world below relative, resolved, as World takes it.
QString WorldPath(const QString& relative);

// Connects the program to the world just assigned: the volume eventIn and the eighteen eventOuts
// through which the world opens windows. The previous world's observers are unadvised first. Its
// first node lookup waits until the world has loaded.
void ConnectScene();

// The volume rule: lowers the world's sound while a dialog-like window is open (not when muted)
// and puts the user's volume back.
void DuckVolume();
void RestoreVolume();
void SendVolume(double value);

// Seconds on a steady clock.
double SteadySeconds();

// Shows the window a world's event asks for; the windows layer provides it.
void ShowSceneWindow(SceneWindow window);

} // namespace orbisk::app
