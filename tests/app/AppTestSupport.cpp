#include "AppTestSupport.h"

#include "app/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QPainter>

namespace orbisk::app::test {

// A failed assertion here leaves only this function; the caller carries on with the test marked as
// failed.
void WritePicture(const QString& path, QSize size, QColor colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB888);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "BMP")) << path.toStdString();
}

QColor CentreColour(const QPixmap& picture)
{
    const QImage image = picture.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

void AppTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    ASSERT_TRUE(m_data.isValid());
    ASSERT_TRUE(m_config.isValid());
    // These variables belong to the whole process and stay set after the test, until the next
    // SetUp replaces them.
    qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    SetProgramFolder(m_root.path());
    const QString bmps = m_root.path() + QStringLiteral("/TINDLEBLOCKS/BMPS/");
    for (const char* name : { "btnPlay", "btnLeft", "btnRight", "btnClose", "btnCancel", "btnExit",
             "btnPrint", "btnOneStar", "btnTwoStars", "btnThreeStars" }) {
        // The plain and the h picture differ in colour, so CentreColour can tell which one is
        // shown. Their spelling differs too: btnplay.bmp beside btnPlayh.BMP.
        WritePicture(bmps + QString::fromLatin1(name).toLower() + ".bmp", QSize(96, 50), Qt::blue);
        WritePicture(bmps + QString::fromLatin1(name) + "h.BMP", QSize(96, 50), Qt::green);
    }
    for (const char* name : { "imgSliderLeft", "imgSlider1", "imgSlider2", "imgSliderRight" }) {
        WritePicture(bmps + QString::fromLatin1(name) + ".bmp", QSize(40, 35), Qt::gray);
        WritePicture(bmps + QString::fromLatin1(name) + "H.bmp", QSize(40, 35), Qt::yellow);
    }
    for (const char* group : { "ABCD", "EFGH", "IJKL", "MNOP", "QRS", "TUVW", "XYZ" }) {
        QImage page(640, 480, QImage::Format_RGB888);
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.setPen(QPen(Qt::black, 8));
        painter.drawEllipse(QRect(100, 80, 440, 320));
        // The painter must let go of the page before it is saved.
        painter.end();
        page.save(bmps + "PRNT" + group + ".bmp", "BMP");
    }
    const struct {
        const char* folder;
        int first;
        int last;
    } games[] = { { "/tindleblocks/wyn/", 3, 4 }, { "/tindleblocks/vowels/games/", 5, 7 },
        { "/tindleblocks/phonemes/games/", 8, 10 } };
    for (const auto& game : games) {
        for (int i = game.first; i <= game.last; ++i) {
            // Pads to three digits, so 3 becomes 003 and 10 becomes 010.
            const QString number = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
            WritePicture(
                m_root.path() + game.folder + "imgLS" + number + ".bmp", QSize(300, 200), Qt::cyan);
            WritePicture(m_root.path() + game.folder + "txtLS" + number + ".bmp", QSize(200, 380),
                Qt::magenta);
        }
    }
    for (const char* page : { "_1UserGuide", "_2GettingStarted", "_3TindleAlphabet",
             "_4AboutTindleVowels", "_5AboutTindlePhonemes", "_6AboutTindleTales", "_7Support" }) {
        // Skipping two characters drops the underscore and digit, so _1UserGuide gets the heading
        // UserGuide.
        WriteRtf(QStringLiteral("/TindleBlocks/INFO/") + page + ".rtf",
            QStringLiteral(
                "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\b\\fs36 %1\\b0\\par\\pard\\fs24 "
                "Plain words, then \\i slanted\\i0 ones.\\par}")
                .arg(QString::fromLatin1(page + 2)));
    }
    for (const char* world : { "/tindleblocks/alphabet/letters1/dw_anim_p.wrl",
             "/tindleblocks/vowels/vowel_animation/wh_anim_p.wrl",
             "/tindleblocks/phonemes/letters_ffb/lr_anim_p.wrl",
             "/tindleblocks/common/dart_game/fdg.wrl", "/tindleblocks/wyn/ls_003.wrl" }) {
        QDir().mkpath(QFileInfo(m_root.path() + world).absolutePath());
        QFile file(m_root.path() + world);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#VRML V2.0 utf8\n");
    }

    SetFatalErrorHandler(
        [](const QString& message) { throw FatalErrorRaised(message.toStdString()); });
    SetProgramEndHandler([](int code) { throw ProgramEnded { code }; });
    ResetModule();
    m_browser = RefPtr<FakeBrowser>(new FakeBrowser(m_log));
    m_control = RefPtr<FakeControl>(new FakeControl(m_log, m_browser));
    // The lambda captures a local copy, so the factory holds its own reference to the control and
    // does not depend on the fixture object.
    RefPtr<FakeControl> control = m_control;
    SetViewerControlFactory([control](QWidget* parent, std::span<const uint8_t> state) {
        EXPECT_EQ(state.size(), 39u);
        return std::make_unique<FakeViewerControl>(parent, control);
    });
}

// Windows go first, while the handlers and the module state they may use are still in place.
// Deferred deletions are sent explicitly because processEvents does not by itself guarantee them,
// and they run before the handlers are cleared.
void AppTest::TearDown()
{
    DestroyWindows();
    ResetModule();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetFatalErrorHandler(nullptr);
    SetProgramEndHandler(nullptr);
    SetViewerControlFactory(nullptr);
    SetBusyPointer(false);
}

// The viewer and browser must be set before the scene is connected. Mark comes last, so
// CallsSinceMark leaves out the calls made by the binding itself.
void AppTest::BindAndConnect()
{
    Mod().viewer = m_control.Get();
    ASSERT_TRUE(InitBrowser(m_control.Get(), Mod().browser, Mod().objectFactory));
    ConnectScene();
    Mod().started = true;
    Mark();
}

// With the mark at 3 and five calls logged, the last two are returned. The log must not shrink
// after Mark, or the range would start past its end.
std::vector<std::string> AppTest::CallsSinceMark() const
{
    return std::vector<std::string>(
        m_log->calls.begin() + static_cast<ptrdiff_t>(m_mark), m_log->calls.end());
}

// Takes the id just before the next free one, so it holds only while no other field id has been
// handed out since the volume field's.
int AppTest::CurrentVolumeFieldId() const
{
    return m_log->nextFieldId - 1;
}

// Replaces a page that already exists. The relative path needs a leading slash because it is
// joined straight to the root, and the text must fit Latin-1.
void AppTest::WriteRtf(const QString& relative, const QString& text)
{
    const QString path = m_root.path() + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toLatin1());
}

} // namespace orbisk::app::test
