/*
 * Exercises the program's side windows: information pages, exit and about windows, the web page
 * window, and the coloring book with its print pages. The tests call the windows' own handlers
 * directly, or send key and mouse events where the wiring itself matters, then check which windows
 * are loaded and what they show. Windows reached through functions such as frmInfo() keep their
 * state between calls, so the order of steps within a test matters. The sound is checked through
 * m_log->volumes, where each entry's second member is a volume that was set. Outside the web page
 * tests, BindAndConnect() comes before any window is shown.
 */
#include "AppTestSupport.h"
#include "app/ColoringBook.h"
#include "app/ExitAbout.h"
#include "app/InfoPages.h"
#include "app/MainWindow.h"
#include "app/WebPageWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

namespace orbisk::app::test {
namespace {

using InfoPagesTest = AppTest;

TEST_F(InfoPagesTest, APageRendersItsParagraphsBoldAndSizes)
{
    BindAndConnect();
    // The RTF source covers what the checks below need: a centred bold title, a body with one bold
    // word, and a plain last paragraph. Each \par ends a paragraph, and the one after the last
    // text must not leave an empty fourth block, hence the block count of 3.
    WriteRtf("/TINDLEBLOCKS/info/_3TindleAlphabet.rtf",
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\b\\fs40 About the Alphabet\\b0\\par"
        "\\pard\\fs20 Twenty-six \\b letters\\b0  to touch.\\par Second paragraph.\\par}");
    FrmInfoPage& page = frmInfo(InfoPage::TindleAlphabet);
    page.Show();
    QTextDocument* document = page.Text()->document();
    ASSERT_EQ(document->blockCount(), 3);
    const QTextBlock title = document->firstBlock();
    EXPECT_EQ(title.text(), "About the Alphabet");
    EXPECT_EQ(title.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(title.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    // RTF gives \fs in half-points, so \fs40 must come out as 20 points.
    EXPECT_DOUBLE_EQ(title.begin().fragment().charFormat().fontPointSize(), 20);
    const QTextBlock body = title.next();
    EXPECT_EQ(body.text(), "Twenty-six letters to touch.");
    std::vector<std::pair<QString, bool>> fragments;
    // A block's iterator yields one fragment per run of equal character format, so the bold word
    // must split the body into three. The single space after \b only ends the control word, while
    // the second space after \b0 is text; that is why the last fragment is " to touch." with a
    // leading space.
    for (auto it = body.begin(); !it.atEnd(); ++it)
        fragments.emplace_back(
            it.fragment().text(), it.fragment().charFormat().fontWeight() == QFont::Bold);
    EXPECT_EQ(fragments,
        (std::vector<std::pair<QString, bool>> {
            { "Twenty-six ", false }, { "letters", true }, { " to touch.", false } }));
    EXPECT_EQ(body.next().text(), "Second paragraph.");
    EXPECT_TRUE(page.Text()->isReadOnly());
    // The page lowers the sound; Play shows the main window and restores it.
    ASSERT_EQ(m_log->volumes.size(), 1u);
    // The first logged change is the lowering to 0.4 by Show(); Play must then log 1.0 and unload
    // the page.
    EXPECT_FLOAT_EQ(m_log->volumes[0].second, 0.4f);
    page.btnPlay_Click();
    EXPECT_FLOAT_EQ(m_log->volumes.back().second, 1.0f);
    EXPECT_FALSE(page.IsLoaded());
}

TEST_F(InfoPagesTest, ThePageChainAndAnOpenPageIsNotReloaded)
{
    BindAndConnect();
    frmInfo(InfoPage::GettingStarted1).Show();
    // Button() gives null for a button the page does not have, and this page has no way to the
    // left.
    EXPECT_FALSE(frmInfo(InfoPage::GettingStarted1).Button("btnLeft"));
    // Stepping along the chain unloads the page left behind and loads its neighbour, so both sides
    // are checked.
    frmInfo(InfoPage::GettingStarted1).btnRight_Click();
    EXPECT_FALSE(frmInfo(InfoPage::GettingStarted1).IsLoaded());
    EXPECT_TRUE(frmInfo(InfoPage::TindleVowels).IsLoaded());
    frmInfo(InfoPage::TindleVowels).btnLeft_Click();
    EXPECT_TRUE(frmInfo(InfoPage::GettingStarted1).IsLoaded());
    frmInfo(InfoPage::GettingStarted1).btnPlay_Click();

    frmInfo(InfoPage::UserGuide).Show();
    // Left on the user guide leads to the same first page as Left on the vowels page above.
    frmInfo(InfoPage::UserGuide).btnLeft_Click();
    EXPECT_TRUE(frmInfo(InfoPage::GettingStarted1).IsLoaded());
    frmInfo(InfoPage::GettingStarted1).btnPlay_Click();

    // With the user guide open from the menu, Left on the alphabet page brings it forward.
    frmInfo(InfoPage::UserGuide).Show();
    // The count is taken after the first Show(), so neither the second Show() nor the return from
    // the alphabet page may load the document again.
    const int loads = frmInfo(InfoPage::UserGuide).DocumentLoads();
    frmInfo(InfoPage::UserGuide).Show();
    frmInfo(InfoPage::TindleAlphabet).Show();
    frmInfo(InfoPage::TindleAlphabet).btnLeft_Click();
    EXPECT_EQ(frmInfo(InfoPage::UserGuide).DocumentLoads(), loads);
    EXPECT_FALSE(frmInfo(InfoPage::TindleAlphabet).IsLoaded());

    frmInfo(InfoPage::Support).Show();
    EXPECT_FALSE(frmInfo(InfoPage::Support).Button("btnRight"));
    EXPECT_TRUE(frmInfo(InfoPage::Support).Button("btnClose"));
    frmInfo(InfoPage::Support).btnClose_Click();
    EXPECT_FLOAT_EQ(m_log->volumes.back().second, 1.0f);
    // The hidden text box holds the focus, so deactivation leaves the page open.
    frmInfo(InfoPage::TindleTales).Show();
    frmInfo(InfoPage::TindleTales).NotifyDeactivated();
    EXPECT_TRUE(frmInfo(InfoPage::TindleTales).IsLoaded());
}

TEST_F(InfoPagesTest, AMissingPageIsFatalAndNamesTheFile)
{
    BindAndConnect();
    // The page's file has to be gone before Load(), which is where the missing file is reported.
    QFile::remove(Root() + "/TindleBlocks/INFO/_7Support.rtf");
    try {
        frmInfo(InfoPage::Support).Load();
        // Reached only when Load() returns normally, so a silently accepted missing file fails the
        // test.
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalErrorRaised& error) {
        EXPECT_NE(std::string(error.what()).find("_7Support.rtf"), std::string::npos)
            << error.what();
    }
}

using ExitAboutTest = AppTest;

TEST_F(ExitAboutTest, TheExitWindowsThreeWaysOut)
{
    BindAndConnect();
    // Cancel leaves the lowered volume.
    frmExit().Show();
    EXPECT_TRUE(frmExit().Text()->text().contains("For more information visit:\r\n\r\n"));
    EXPECT_EQ(frmExit().Copyright()->text().count("\r\n"), 10);
    frmExit().btnCancel_Click();
    EXPECT_FALSE(frmExit().IsLoaded());
    // One entry in all: Show() lowered the sound to 0.4 and Cancel logged nothing more.
    ASSERT_EQ(m_log->volumes.size(), 1u);
    EXPECT_FLOAT_EQ(m_log->volumes.back().second, 0.4f);
    // The cube restores and closes.
    frmExit().Show();
    frmExit().imgCube_Click();
    EXPECT_FLOAT_EQ(m_log->volumes.back().second, 1.0f);
    EXPECT_FALSE(frmExit().IsLoaded());
    // Losing the focus restores and stays open.
    frmExit().Show();
    // The window stays loaded after this, and the exit step below goes on with it without another
    // Show().
    frmExit().NotifyDeactivated();
    EXPECT_FLOAT_EQ(m_log->volumes.back().second, 1.0f);
    EXPECT_TRUE(frmExit().IsLoaded());
    // Exit ends the program at once.
    try {
        // The end of the program arrives here as a ProgramEnded exception carrying the exit code,
        // so the test process itself goes on.
        frmExit().btnExit_Click();
        ADD_FAILURE() << "the program did not end";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.exitCode, 0);
    }
}

TEST_F(ExitAboutTest, TheAboutWindowShowsItsBlocksAndRestoresOnClose)
{
    BindAndConnect();
    // With the program's volume at 0, showing the window must log no change, and closing it must
    // log exactly one, back to 0 and not to full volume.
    Mod().volume = 0;
    frmAboutTB().Show();
    EXPECT_TRUE(m_log->volumes.empty());
    EXPECT_EQ(frmAboutTB().Version()->text(), "TindleBlocks Version 1.01");
    EXPECT_EQ(frmAboutTB().Copyright()->text().count("\r\n"), 10);
    EXPECT_EQ(frmAboutTB().Credits()->text().count("\r\n"), 10);
    // section("\r\n", -1) is the text after the last line break. Three breaks in front of it mean
    // that two empty lines separate the last credit line from the rest, whatever that line says.
    EXPECT_TRUE(frmAboutTB().Credits()->text().endsWith(
        "\r\n\r\n\r\n" + frmAboutTB().Credits()->text().section("\r\n", -1)));
    frmAboutTB().btnClose_Click();
    ASSERT_EQ(m_log->volumes.size(), 1u);
    EXPECT_FLOAT_EQ(m_log->volumes[0].second, 0.0f);
}

using WebPageWindowTest = AppTest;

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // The folders are made first because QFile does not create them. The file is closed, and its
    // bytes flushed, when it goes out of scope, so a page can be loaded as soon as this returns.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST_F(WebPageWindowTest, OpensOnlyWebAddressesAndTheProgramsOwnPages)
{
    WriteFile(
        Root() + "/web/one.html", "<html><head><title>One</title></head><body>1</body></html>");
    // This page really exists, so its refusal below comes from where it lies and not from a
    // missing file.
    QTemporaryDir outside;
    WriteFile(outside.path() + "/secret.html", "<html><body>secret</body></html>");
    struct Case {
        QString address;
        bool allowed;
    };
    for (const Case& c :
        { Case { "http://example.com/", true }, Case { "https://example.com/a?b", true },
            Case { "www.example.com/tindletales", true }, Case { Root() + "/web/one.html", true },
            Case { QUrl::fromLocalFile(Root() + "/web/one.html").toString(), true },
            Case { outside.path() + "/secret.html", false },
            Case { QUrl::fromLocalFile(outside.path() + "/secret.html").toString(), false },
            Case { "file://" + Root() + "/../etc/passwd", false },
            Case { "javascript:alert(1)", false }, Case { "ftp://example.com/", false },
            Case { "data:text/html,hi", false }, Case { "", false } }) {
        // Names the address in a failure, since all cases share the one check below.
        SCOPED_TRACE(c.address.toStdString());
        // An empty result means that the address is refused; the check looks only at that, not at
        // the form an allowed address is given back in.
        EXPECT_EQ(!AllowedWebAddress(c.address).isEmpty(), c.allowed);
    }
}

TEST_F(WebPageWindowTest, NavigatesLocalPagesAndKeepsItsAddressList)
{
    WriteFile(Root() + "/web/one.html",
        "<html><head><title>Page One</title></head><body><a "
        "href=\"two.html\">two</a></body></html>");
    WriteFile(Root() + "/web/two.html",
        "<html><head><title>Page Two</title></head><body>2</body></html>");
    const QString one = QUrl::fromLocalFile(Root() + "/web/one.html").toString();
    const QString two = QUrl::fromLocalFile(Root() + "/web/two.html").toString();

    auto* empty = new FrmBrowser();
    empty->Show();
    // Without a starting address the box shows this text although its list has no entries.
    EXPECT_EQ(empty->Address()->currentText(), "Combo1");
    EXPECT_EQ(empty->Address()->count(), 0);
    empty->Unload();

    auto* window = new FrmBrowser();
    // Set before Show(), which is what navigates to it.
    window->StartingAddress = Root() + "/web/one.html";
    window->Show();
    EXPECT_EQ(window->windowTitle(), "Page One");
    // The start address as typed, then the reported address on top.
    ASSERT_EQ(window->Address()->count(), 2);
    EXPECT_EQ(window->Address()->itemText(0), one);
    EXPECT_EQ(window->Address()->itemText(1), Root() + "/web/one.html");
    EXPECT_TRUE(window->BusyTimer()->isActive());
    // The busy timer is still running after the page has loaded; its next tick, called here by
    // hand, finds nothing busy and stops it.
    window->timTimer_Timer();
    EXPECT_FALSE(window->BusyTimer()->isActive());

    // Enter in the address box navigates to the typed text.
    window->Address()->lineEdit()->setText(two);
    QTest::keyClick(window->Address()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(window->Browser()->LocationURL(), two);
    EXPECT_EQ(window->Address()->itemText(0), two);
    window->cmdBack_Click();
    EXPECT_EQ(window->Browser()->LocationURL(), one);
    // Visiting an address again moves it to the top instead of adding it twice.
    EXPECT_EQ(window->Address()->itemText(0), one);
    // The list was two, one and the start address as typed. Going back moves one to the top,
    // giving one, two and the typed address: still 3 entries, where a plain insert would make 4.
    EXPECT_EQ(window->Address()->count(), 3);
    window->cmdForward_Click();
    EXPECT_EQ(window->Browser()->LocationURL(), two);
    // An address the window does not open changes nothing.
    window->Address()->lineEdit()->setText("javascript:alert(1)");
    QTest::keyClick(window->Address()->lineEdit(), Qt::Key_Return);
    // The refused address leaves the page where it was, and the title check below shows that
    // stopping does not disturb it either.
    EXPECT_EQ(window->Browser()->LocationURL(), two);
    window->cmdStop_Click();
    EXPECT_EQ(window->windowTitle(), "Page Two");
    window->Unload();
}

using ColoringBookTest = AppTest;

TEST_F(ColoringBookTest, APagePrintsOneLandscapePageAndTheNoticeClosesSixTicksAfterTheFirstPrint)
{
    BindAndConnect();
    frmColoringBook().Show();
    ASSERT_EQ(m_log->volumes.size(), 1u);
    // Choosing a block closes the book, which restores the volume, and opens the print page for
    // that group of letters.
    frmColoringBook().Block_Click(PrintGroup::EFGH);
    EXPECT_FALSE(frmColoringBook().IsLoaded());
    EXPECT_FLOAT_EQ(m_log->volumes.back().second, 1.0f);
    FrmPrintPage& page = frmPrint(PrintGroup::EFGH);
    ASSERT_TRUE(page.IsLoaded());
    EXPECT_EQ(page.Display()->Picture().size(), QSize(640, 480));

    QTemporaryDir out;
    const QString pdf = out.path() + "/page.pdf";
    // Sends the printing to this file without asking; it is set back to empty after the second
    // print so that later prints are not redirected.
    SetPrintToPdfFile(pdf);
    page.btnPrint_Click();
    for (int tick = 1; tick <= 3; ++tick)
        frmPrntConf().Timer1_Timer();
    // The second print falls between ticks 3 and 4 and must not restart the count: 3 ticks before
    // it and 3 after it make the six that close the notice. A restarted count would leave the
    // notice open at the end.
    page.btnPrint_Click();
    SetPrintToPdfFile({});
    EXPECT_TRUE(frmPrntConf().IsLoaded());
    frmPrntConf().Timer1_Timer();
    frmPrntConf().Timer1_Timer();
    EXPECT_TRUE(frmPrntConf().IsLoaded());
    frmPrntConf().Timer1_Timer();
    EXPECT_FALSE(frmPrntConf().IsLoaded());

    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The character after /Page is part of each pattern so that the page tree's /Type /Pages is
    // not counted. Both prints went to the same file, so a count of 1 also shows that the second
    // replaced the first.
    EXPECT_EQ(
        bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "),
        1);
    // The MediaBox holds the page's corners, here with the lower left at 0 0, so the two captured
    // numbers are width and height. A box such as [0 0 842 595] is wider than high and passes as
    // landscape.
    const QRegularExpressionMatch box
        = QRegularExpression(R"(/MediaBox \[\s*0 0 ([\d.]+) ([\d.]+)\s*\])")
              .match(QString::fromLatin1(bytes));
    ASSERT_TRUE(box.hasMatch());
    EXPECT_GT(box.captured(1).toDouble(), box.captured(2).toDouble()) << "not landscape";
    EXPECT_TRUE(bytes.contains("/Subtype /Image")) << "no picture on the page";

    // Stepping along the chain; the ends have no way on.
    EXPECT_TRUE(page.findChild<ImageButton*>("btnLeft"));
    // EFGH steps left to ABCD, the first page of the chain, which therefore has no left button.
    page.btnLeft_Click();
    EXPECT_TRUE(frmPrint(PrintGroup::ABCD).IsLoaded());
    EXPECT_FALSE(frmPrint(PrintGroup::ABCD).findChild<ImageButton*>("btnLeft"));
    EXPECT_EQ(frmPrint(PrintGroup::ABCD).findChild<ImageButton*>("btnClose")->cursor().shape(),
        Qt::ArrowCursor);
    // Closing a print page leads back to the coloring book, and showing the book lowers the sound
    // to 0.4 again.
    frmPrint(PrintGroup::ABCD).btnClose_Click();
    EXPECT_TRUE(frmColoringBook().IsLoaded());
    EXPECT_FLOAT_EQ(m_log->volumes.back().second, 0.4f);
}

// Runs work on the file dialog once it is up, from inside its modal loop.
void OnNextFileDialog(std::function<void(QFileDialog&)> work)
{
    // A modal dialog blocks the caller until it closes, so this has to be called before the click
    // that opens it. The timer fires inside the dialog's own event loop and looks every 10 ms
    // until a file dialog is the active modal widget.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, work] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before the work runs, as the work may process events and a further tick would
        // start it twice. The timer has no parent and is deleted later because this code runs
        // inside its own signal.
        timer->stop();
        timer->deleteLater();
        work(*dialog);
    });
    timer->start();
}

// With no printer the print button offers a file dialog, and the page goes into the PDF file
// named there, one landscape page with the picture; cancelling saves and shows nothing.
TEST_F(ColoringBookTest, WithoutAPrinterThePageIsSavedAsTheUsersPdfFile)
{
    // With a default printer the page would not take the file dialog's way that this test is
    // about.
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a printer";
    BindAndConnect();
    frmColoringBook().Show();
    frmColoringBook().Block_Click(PrintGroup::MNOP);
    FrmPrintPage& page = frmPrint(PrintGroup::MNOP);
    ASSERT_TRUE(page.IsLoaded());
    auto* print = page.findChild<ImageButton*>("btnPrint");
    ASSERT_NE(print, nullptr);
    QTemporaryDir out;

    bool offered = false;
    // Capturing by reference holds because the click below returns only after the dialog has
    // closed, so the callback runs while the locals are alive.
    OnNextFileDialog([&](QFileDialog& dialog) {
        offered = dialog.acceptMode() == QFileDialog::AcceptSave;
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_TRUE(offered);
    EXPECT_FALSE(frmPrntConf().IsLoaded());
    EXPECT_TRUE(QDir(out.path()).isEmpty());

    const QString pdf = out.path() + "/letters MNOP";
    OnNextFileDialog([&](QFileDialog& dialog) {
        // Set, not typed: typing a path opens the name completer's popup over the dialog.
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(pdf);
        auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        // The button is found by its role and not by its label, which can differ with language and
        // platform.
        for (QAbstractButton* button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_TRUE(frmPrntConf().IsLoaded());
    // The name was entered without an ending, so finding this file shows that .pdf was added:
    // "letters MNOP" became "letters MNOP.pdf".
    QFile file(pdf + ".pdf");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no PDF file was written";
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(
        bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "),
        1);
    const QRegularExpressionMatch box
        = QRegularExpression(R"(/MediaBox \[\s*0 0 ([\d.]+) ([\d.]+)\s*\])")
              .match(QString::fromLatin1(bytes));
    ASSERT_TRUE(box.hasMatch());
    EXPECT_GT(box.captured(1).toDouble(), box.captured(2).toDouble()) << "not landscape";
    EXPECT_TRUE(bytes.contains("/Subtype /Image")) << "no picture on the page";
    // No ticks are run here to close the notice, so it is unloaded by hand.
    frmPrntConf().Unload();
}

} // namespace
} // namespace orbisk::app::test
