// tindleblocks: the children's alphabet program.

#include "app/ContentPath.h"
#include "app/Forms.h"
#include "app/MainWindow.h"
#include "app/ModMain.h"
#include "app/OrbiskViewer.h"
#include "app/Windows.h"
#include "control/MainWindowClose.h"
#include "control/TerminationSignals.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The installed data folder beside the program's prefix, else the build tree's content.
QString FindProgramFolder()
{
    const QString programs = QCoreApplication::applicationDirPath();
    const QString installed = QDir::cleanPath(programs + QStringLiteral("/../share/tindleblocks"));
    if (QFileInfo(installed).isDir())
        return installed;
    return QDir::cleanPath(programs + QStringLiteral("/" ORBISK_TINDLEBLOCKS_DIR_FROM_PROGRAM));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TindleBlocks"));
    using namespace orbisk::app;
    SetProgramFolder(FindProgramFolder());
    SetViewerControlFactory(CreateOrbiskViewer);
    // A logout, a service manager or Ctrl+C ends the program as the main window's close box does.
    orbisk::control::TerminationSignals endOnSignals([] { EndProgram(0); });
    // Leaving closes the viewer control's window, which saves its settings, then destroys the
    // control, so the engine's threads stop before the exit. Asked to end by a signal, the program
    // leaves once the settings are saved: the engine's stop frees nothing that the process's end
    // does not, and would spend the signal's limit.
    SetProgramEndHook([&endOnSignals] {
        if (ViewerControl* viewer = frmMain().Orbisk1())
            viewer->CloseWindow();
        if (!endOnSignals.HasCaughtSignal())
            frmMain().DestroyViewer();
    });
    // The main window's close box ends the program even while a dialog of it is up.
    orbisk::control::MainWindowClose closeBox(frmMain());
    Main();
    application.exec();
    EndProgram(0);
}
