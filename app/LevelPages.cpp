/*
 * Runs the three level pages and the wait pages shown while the worlds of levels 2 and 3 load. A
 * level page places its cube, title and stars in proportion to the client area; clicking the cube,
 * the title or the page's own star starts its world, and another star switches page. For levels 2
 * and 3, LoadLevelWorld blocks in a modal wait page, whose timer steps through letters and finally
 * unloads it. Pages duck the volume on load, and starting a world restores it.
 */
#include "app/LevelPages.h"

#include "app/ModMain.h"
#include "app/StartupWindows.h"
#include "app/Windows.h"

#include <QLabel>

namespace orbisk::app {

namespace {

const char* const kStarNames[3] = { "btnOneStar", "btnTwoStars", "btnThreeStars" };

struct LevelDesign {
    const char* caption;
    const char* titleName;
    const char* titleFile;
    QSize titlePixels;
    double titleWidth;
    double titleHeight;
    const char* titleText;
};

// Indexed by level - 1, so a level must be 1 to 3. The QSize is the title picture's design size in
// pixels, while the two numbers after it size the control in twips.
constexpr LevelDesign kLevels[3] = {
    { "Level 1", "imgAlphabet", "/Tindleblocks/bmps/imgAlphabet.bmp", QSize(321, 60), 4875, 900,
        "BLOCKS" },
    { "Level 2", "imgVowels", "/Tindleblocks/bmps/imgVowels.bmp", QSize(350, 60), 5250, 900,
        "VOWELS" },
    { "Level 3", "imgTwo", "/Tindleblocks/bmps/imgTwo.bmp", QSize(400, 50), 6000, 750, "PHONEMES" },
};

FrmLevel& Page(int level)
{
    return level == 1 ? frmLevel1() : level == 2 ? frmLevel2() : frmLevel3();
}

} // namespace

FrmLevel::FrmLevel(int level)
    : Form(QStringLiteral("frmLevel%1").arg(level), FormFrame::None)
    , m_level(level)
{
    setWindowTitle(QString::fromLatin1(kLevels[level - 1].caption));
    SetFullScreen(true);
}

void FrmLevel::CreateControls()
{
    const LevelDesign& design = kLevels[m_level - 1];
    m_imgCube = new ImageControl(Client());
    m_imgCube->setObjectName(QStringLiteral("imgCube"));
    m_imgCube->SetPicture(DesignPicture(
        QStringLiteral("/Tindleblocks/bmps/imgCube.bmp"), QSize(125, 125), QStringLiteral("ABC")));
    m_imgCube->setCursor(HandCursor());
    m_imgCube->onClick = [this] { LoadLevelWorld(); };

    m_imgTitle = new ImageControl(Client());
    m_imgTitle->setObjectName(QString::fromLatin1(design.titleName));
    m_imgTitle->SetPicture(DesignPicture(QString::fromLatin1(design.titleFile), design.titlePixels,
        QString::fromLatin1(design.titleText)));
    m_imgTitle->setCursor(HandCursor());
    m_imgTitle->onClick = [this] { LoadLevelWorld(); };

    for (int star = 1; star <= 3; ++star) {
        const QString name = QString::fromLatin1(kStarNames[star - 1]);
        auto* button = new ImageButton(Client(), name, QSize(80, 60));
        // For star 1 these give btnOneStar.bmp and btnOneStarH.bmp.
        const QString plain = QStringLiteral("/Tindleblocks/bmps/") + name + QStringLiteral(".bmp");
        const QString lit = QStringLiteral("/Tindleblocks/bmps/") + name + QStringLiteral("H.bmp");
        if (star == m_level) {
            // The page's own star rests lit; a press shows it plain.
            button->SetPicture(DesignPicture(lit, QSize(80, 60), name.mid(3)));
            button->SetSwapFiles(plain, lit);
        }
        // The star number is captured by value because the handler runs long after the loop
        // variable is gone.
        button->onClick = [this, star] { Star_Click(star); };
        m_stars[star - 1] = button;
    }
}

void FrmLevel::sizeForm()
{
    struct Step {
        QWidget* control;
        double cxDivisor;
        double cyDivisor;
        double w;
        double h;
    };
    const LevelDesign& design = kLevels[m_level - 1];
    // The divisors place a control's centre as a fraction of the client area. With 15360 x 11520
    // twips the cube's centre is at 15360 / 2 = 7680 and 11520 / 4 = 2880, so its corner lies
    // 937.5 less each way, at 6742.5 and 1942.5.
    const Step steps[] = {
        { m_imgCube, 2, 4, 1875, 1875 },
        { m_imgTitle, 2, 2, design.titleWidth, design.titleHeight },
        { m_stars[0], 4.5, 1.25, 1200, 900 },
        { m_stars[1], 2.05, 1.25, 1200, 900 },
        { m_stars[2], 1.333, 1.25, 1200, 900 },
    };
    for (const Step& step : steps) {
        const double cx = ScaleWidth() / step.cxDivisor;
        const double cy = ScaleHeight() / step.cyDivisor;
        Move(step.control, cx - step.w / 2, cy - step.h / 2, step.w, step.h);
    }
}

void FrmLevel::Form_Initialize()
{
    // The red backdrop covers the screen while the page is built. Load must come before sizeForm,
    // which moves controls that don't exist until then.
    frmBlankRed().Show();
    Load();
    sizeForm();
    frmBlankRed().Unload();
}

void FrmLevel::Form_Load()
{
    DuckVolume();
}

void FrmLevel::Form_Resize()
{
    frmBlankRed().Show();
    sizeForm();
    frmBlankRed().Unload();
    // The backdrop took the front while the page laid itself out.
    if (isVisible())
        raise();
}

void FrmLevel::Star_Click(int level)
{
    // The page's own star acts like the cube. For another star the new page is shown before this
    // one is unloaded.
    if (level == m_level) {
        LoadLevelWorld();
        return;
    }
    Page(level).Show();
    Unload();
}

void FrmLevel::LoadLevelWorld()
{
    if (m_level == 1) {
        frmWait().Show();
        Unload();
        SetWorld(WorldPath(
            QStringLiteral("/TindleBlocks/Alphabet/Letters1/") + Mod().alphabetWorldFile));
        // The scene is connected after SetWorld so that it belongs to the new world.
        ConnectScene();
        // The new world gets the user's volume, not the one its scene starts with.
        RestoreVolume();
        frmWait().Unload();
        return;
    }
    const QString path = WorldPath(m_level == 2
            ? QStringLiteral("/TindleBlocks/Vowels/vowel_animation/wh_anim_p.wrl")
            : QStringLiteral("/TindleBlocks/Phonemes/letters_ffb/lr_anim_p.wrl"));
    FrmWaitLevel& wait = m_level == 2 ? frmWait2() : frmWait3();
    frmBlankRed().Show();
    // The world is set once behind the backdrop and again after the wait page has closed;
    // ConnectScene follows the second call.
    SetWorld(path);
    frmBlankRed().Unload();
    Unload();
    // Blocks until the wait page's timer unloads it. This level page is already unloaded by then,
    // but its form object lives on, so the code after the call can still run.
    wait.ShowModal();
    SetWorld(path);
    ConnectScene();
    RestoreVolume();
    wait.Unload();
}

FrmWaitLevel::FrmWaitLevel(int level)
    : Form(QStringLiteral("frmWait%1").arg(level), FormFrame::None)
    , m_level(level)
{
    setWindowTitle(QStringLiteral("Form1"));
    SetFullScreen(true);
    SetWaitPointer();
}

void FrmWaitLevel::CreateControls()
{
    // Level 2 shows one letter at a time and leaves m_label2 null, which the loop below skips.
    // Other levels show a consonant and a vowel side by side.
    if (m_level == 2) {
        m_label1 = MakeLabel(Client(), QString(), QStringLiteral("Arial"), 219.75, true,
            Qt::AlignHCenter | Qt::AlignTop);
        MakeTimer(Client(), 1000, [this] { Timer_Timer(); });
    } else {
        m_label1 = MakeLabel(
            Client(), QString(), QStringLiteral("Arial"), 216, true, Qt::AlignRight | Qt::AlignTop);
        m_label2 = MakeLabel(
            Client(), QString(), QStringLiteral("Arial"), 216, true, Qt::AlignLeft | Qt::AlignTop);
        m_label1->setAutoFillBackground(true);
        m_label2->setAutoFillBackground(true);
        MakeTimer(Client(), 800, [this] { Timer_Timer(); });
    }
    for (QLabel* label : { m_label1, m_label2 }) {
        if (!label)
            continue;
        label->setWordWrap(false);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::ButtonText));
        label->setPalette(palette);
    }
}

QString FrmWaitLevel::Label1Text() const
{
    // IsLoaded is tested first because unloading drops the labels while the pointers keep their
    // old values.
    return IsLoaded() && m_label1 ? m_label1->text() : QString();
}

QString FrmWaitLevel::Label2Text() const
{
    return IsLoaded() && m_label2 ? m_label2->text() : QString();
}

void FrmWaitLevel::Timer_Timer()
{
    ++m_ticks;
    // The last tick closes the page: 12 ticks of 1000 ms make 12 seconds for level 2, and 16 of
    // 800 ms make 12.8 seconds for level 3.
    const int last = m_level == 2 ? 12 : 16;
    if (m_ticks == last) {
        m_ticks = 0;
        Mod().started = true;
        RestoreVolume();
        // Unloading lets ShowModal return in LoadLevelWorld. The labels are dropped with the
        // window, so the handler must return without touching them.
        Unload();
        return;
    }
    if (m_level == 2) {
        static const char* const kVowels[]
            = { "A", "E", "I", "O", "U", "", "U", "O", "I", "E", "A" };
        if (m_ticks >= 1 && m_ticks <= 11)
            m_label1->setText(QString::fromLatin1(kVowels[m_ticks - 1]));
        return;
    }
    static const char* const kConsonants = "BDM";
    static const char* const kVowels = "AEIOU";
    if (m_ticks >= 1 && m_ticks <= 15) {
        // Each consonant stays for five ticks while the vowels run through. Tick 8 gives index 7:
        // 7 / 5 = 1 picks D and 7 % 5 = 2 picks I.
        const int index = m_ticks - 1;
        if (index % 5 == 0)
            m_label1->setText(QString(QChar(kConsonants[index / 5])));
        m_label2->setText(QString(QChar(kVowels[index % 5])));
    }
}

void FrmWaitLevel::Form_Resize()
{
    const double sw = ScaleWidth();
    const double sh = ScaleHeight();
    if (m_level == 2) {
        Move(m_label1, sw / 2 - 5295.0 / 2, sh / 2 - 4695.0 / 2, 5295, 4695);
        return;
    }
    // The two labels lie symmetrically about the middle: 3735 / 0.8 = 4668.75 puts the left one's
    // right edge 933.75 twips before the centre, and the right one starts 3735 / 4 = 933.75 after
    // it.
    Move(m_label1, sw / 2 - 3735 / 0.8, sh / 2 - 4695.0 / 2, 3735, 4695);
    Move(m_label2, sw / 2 + 3735.0 / 4, sh / 2 - 4695.0 / 2, 3735, 4695);
}

void FrmWaitLevel::Form_LostFocus()
{
    // Losing the focus restores the volume but leaves the page open; its timer goes on and closes
    // it.
    RestoreVolume();
}

} // namespace orbisk::app
