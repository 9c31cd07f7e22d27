/*
 * Creates the program's windows on demand and owns them until DestroyWindows or the end of the
 * process. The accessors go through Get, which finds a window by its text key or constructs it;
 * the main window has a slot of its own so that it can be destroyed last. ShowSceneWindow turns a
 * scene's window value into one of these accessors and shows the result.
 */
#include "app/Windows.h"

#include "app/ActivityDialogs.h"
#include "app/ColoringBook.h"
#include "app/ExitAbout.h"
#include "app/InfoPages.h"
#include "app/LevelPages.h"
#include "app/MainWindow.h"
#include "app/ModMain.h"
#include "app/StartupWindows.h"
#include "app/VolumeWindow.h"

#include <map>
#include <memory>

namespace orbisk::app {

namespace {

// Every window of the program, made on first reference; the main window goes last so the viewer
// outlives the windows that may call it while they close.
struct Registry {
    // Members are destroyed in reverse order of declaration, so this one must stay above the map.
    std::unique_ptr<FrmMain> main;
    std::map<QString, std::unique_ptr<Form>> forms;
};

Registry& Forms()
{
    static Registry registry;
    return registry;
}

// The arguments count only when the window is made; later calls ignore them. The cast is
// unchecked, so a key must always be used with the same T. A constructor must not ask for its own
// key, since its slot is still empty then.
template <typename T, typename... Args> T& Get(const QString& key, Args&&... args)
{
    auto& slot = Forms().forms[key];
    if (!slot)
        slot = std::make_unique<T>(std::forward<Args>(args)...);
    return static_cast<T&>(*slot);
}

} // namespace

FrmMain& frmMain()
{
    if (!Forms().main)
        Forms().main = std::make_unique<FrmMain>();
    return *Forms().main;
}

FrmStart& frmStart()
{
    return Get<FrmStart>(QStringLiteral("frmStart"));
}
FrmSplash& frmSplash()
{
    return Get<FrmSplash>(QStringLiteral("frmSplash"));
}
FrmReg& frmReg()
{
    return Get<FrmReg>(QStringLiteral("frmReg"));
}
FrmWelcome& frmWelcome()
{
    return Get<FrmWelcome>(QStringLiteral("frmWelcome"));
}
FrmWait& frmWait()
{
    return Get<FrmWait>(QStringLiteral("frmWait"));
}
FrmBlankRed& frmBlankRed()
{
    return Get<FrmBlankRed>(QStringLiteral("frmBlankRed"));
}
FrmVolume& frmVolume()
{
    return Get<FrmVolume>(QStringLiteral("frmVolume"));
}
FrmLevel& frmLevel1()
{
    return Get<FrmLevel>(QStringLiteral("frmLevel1"), 1);
}
FrmLevel& frmLevel2()
{
    return Get<FrmLevel>(QStringLiteral("frmLevel2"), 2);
}
FrmLevel& frmLevel3()
{
    return Get<FrmLevel>(QStringLiteral("frmLevel3"), 3);
}
FrmWaitLevel& frmWait2()
{
    return Get<FrmWaitLevel>(QStringLiteral("frmWait2"), 2);
}
FrmWaitLevel& frmWait3()
{
    return Get<FrmWaitLevel>(QStringLiteral("frmWait3"), 3);
}

// One window per page: the key holds the enumerator's value, so TindlePhonemes is kept as "info3".
FrmInfoPage& frmInfo(InfoPage page)
{
    return Get<FrmInfoPage>(QStringLiteral("info%1").arg(static_cast<int>(page)), page);
}

FrmExit& frmExit()
{
    return Get<FrmExit>(QStringLiteral("frmExit"));
}
FrmAboutTB& frmAboutTB()
{
    return Get<FrmAboutTB>(QStringLiteral("frmAboutTB"));
}
FrmDart& frmDart()
{
    return Get<FrmDart>(QStringLiteral("frmDart"));
}

FrmActivityInfo& frmLSInfo(int number)
{
    return Get<FrmActivityInfo>(QStringLiteral("frmLS%1").arg(number), number);
}

// The key has the same form as in frmLSInfo. Only the separate number ranges, 1 and 2 there and 3
// to 10 here, keep one type from being cast to the other.
FrmLauncher& frmLauncher(int number)
{
    return Get<FrmLauncher>(QStringLiteral("frmLS%1").arg(number), number);
}

FrmColoringBook& frmColoringBook()
{
    return Get<FrmColoringBook>(QStringLiteral("frmColoringBook"));
}

FrmPrintPage& frmPrint(PrintGroup group)
{
    return Get<FrmPrintPage>(QStringLiteral("frmPrint%1").arg(static_cast<int>(group)), group);
}

FrmPrntConf& frmPrntConf()
{
    return Get<FrmPrntConf>(QStringLiteral("frmPrntConf"));
}

// References obtained earlier dangle after this; the next accessor call makes a new window.
void DestroyWindows()
{
    Forms().forms.clear();
    Forms().main.reset();
}

void ShowSceneWindow(SceneWindow window)
{
    switch (window) {
    case SceneWindow::Level1:
        frmLevel1().Show();
        return;
    case SceneWindow::Level2:
        frmLevel2().Show();
        return;
    case SceneWindow::Level3:
        frmLevel3().Show();
        return;
    case SceneWindow::Dart:
        frmDart().Show();
        return;
    case SceneWindow::LS001:
    case SceneWindow::LS002:
        frmLSInfo(static_cast<int>(window) - static_cast<int>(SceneWindow::LS001) + 1).Show();
        return;
    default:
        // The number is the distance from LS001 plus one, so LS001 gives 1 and a value seven
        // further gives 8. The enumerators must therefore stay consecutive, and a window that is
        // no launcher needs its own case above.
        frmLauncher(static_cast<int>(window) - static_cast<int>(SceneWindow::LS001) + 1).Show();
        return;
    }
}

} // namespace orbisk::app
