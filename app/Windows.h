#pragma once

namespace orbisk::app {

class FrmMain;
class FrmStart;
class FrmSplash;
class FrmReg;
class FrmWelcome;
class FrmWait;
class FrmBlankRed;
class FrmVolume;
class FrmLevel;
class FrmWaitLevel;
class FrmInfoPage;
class FrmExit;
class FrmAboutTB;
class FrmDart;
class FrmActivityInfo;
class FrmLauncher;
class FrmColoringBook;
class FrmPrintPage;
class FrmPrntConf;

// The program's windows, each created on first reference and kept for the whole run.
FrmMain& frmMain();
FrmStart& frmStart();
FrmSplash& frmSplash();
FrmReg& frmReg();
FrmWelcome& frmWelcome();
FrmWait& frmWait();
FrmBlankRed& frmBlankRed();
FrmVolume& frmVolume();
FrmLevel& frmLevel1();
FrmLevel& frmLevel2();
FrmLevel& frmLevel3();
FrmWaitLevel& frmWait2();
FrmWaitLevel& frmWait3();

enum class InfoPage {
    GettingStarted,
    GettingStarted1,
    TindleVowels,
    TindlePhonemes,
    UserGuide,
    TindleAlphabet,
    TindleTales,
    Support,
};
FrmInfoPage& frmInfo(InfoPage page);

FrmExit& frmExit();
FrmAboutTB& frmAboutTB();
FrmDart& frmDart();
// 1 and 2: the information dialogs; 3 to 10: the game launchers.
FrmActivityInfo& frmLSInfo(int number);
FrmLauncher& frmLauncher(int number);

enum class PrintGroup { ABCD, EFGH, IJKL, MNOP, QRS, TUVW, XYZ };
FrmColoringBook& frmColoringBook();
FrmPrintPage& frmPrint(PrintGroup group);
FrmPrntConf& frmPrntConf();

// Drops every window (tests; the program ends without it).
void DestroyWindows();

} // namespace orbisk::app
