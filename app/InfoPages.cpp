/*
 * Builds the information pages from one table: a page's row in kPages gives its document,
 * headline, neighbours and buttons, and FrmInfoPage looks that row up whenever it needs it.
 * CreateControls makes the controls, and Form_Load then has the RTF file read, parsed and copied
 * into the text box. The arrow buttons open the neighbouring page before unloading the current
 * one. Apart from GettingStarted, a page ducks the volume on load and restores it on Play, Close
 * or loss of focus.
 */
#include "app/InfoPages.h"

#include "app/ContentPath.h"
#include "app/MainWindow.h"
#include "app/ModMain.h"
#include "app/RtfReader.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace orbisk::app {

namespace {

struct PageDesign {
    InfoPage page;
    const char* name;
    const char* document;
    const char* headlineName;
    const char* headline;
    double headlineLeft;
    double headlineWidth;
    int left; // InfoPage index + 1, 0 for none
    int right;
    bool play;
    bool close;
};

// Zero stands for "no neighbour", so links are stored one higher than the page's value. The third
// row's page has value 2 and is stored as 3; the click handlers subtract 1 to get it back.
constexpr int None = 0;
constexpr int Of(InfoPage page)
{
    return static_cast<int>(page) + 1;
}

// Rows must stand in the order of the InfoPage values, because Design() indexes by position and
// does not compare the page field. Play and Close share one spot on the window, so a row should
// set at most one of them.
constexpr PageDesign kPages[] = {
    { InfoPage::GettingStarted, "frmGettingStarted", "/Tindleblocks/Info/_2GettingStarted.rtf",
        "gettingStarted", "Getting Started", 1440, 2535, None, None, false, false },
    { InfoPage::GettingStarted1, "frmGettingStarted1", "/Tindleblocks/Info/_2GettingStarted.rtf",
        "gettingStarted", "Getting Started", 720, 2535, None, Of(InfoPage::TindleVowels), true,
        false },
    { InfoPage::TindleVowels, "frmTindleVowels", "/Tindleblocks/Info/_4AboutTindleVowels.rtf",
        "TindleVowels", "Getting Started", 840, 5175, Of(InfoPage::GettingStarted1),
        Of(InfoPage::TindlePhonemes), true, false },
    { InfoPage::TindlePhonemes, "frmTindlePhonemes", "/Tindleblocks/Info/_5AboutTindlePhonemes.rtf",
        "TindlePhonemes", "Getting Started", 720, 5775, Of(InfoPage::TindleVowels),
        Of(InfoPage::UserGuide), true, false },
    { InfoPage::UserGuide, "frmUserGuide", "/Tindleblocks/Info/_1UserGuide.rtf", "TindleBlocks",
        "User Guide", 720, 4215, Of(InfoPage::GettingStarted1), Of(InfoPage::TindleAlphabet), true,
        false },
    { InfoPage::TindleAlphabet, "frmTindleAlphabet", "/Tindleblocks/Info/_3TindleAlphabet.rtf",
        "lblHeadline", "About TindleAlphabet(TM)", 720, 4815, Of(InfoPage::UserGuide),
        Of(InfoPage::TindleTales), true, false },
    { InfoPage::TindleTales, "frmTindleTales", "/Tindleblocks/Info/_6AboutTindleTales.rtf",
        "txtHeadline", "About TindleTales(TM)", 720, 4935, Of(InfoPage::TindleAlphabet),
        Of(InfoPage::Support), true, false },
    { InfoPage::Support, "frmSupport", "/Tindleblocks/Info/_7Support.rtf", "Label1", "Support", 720,
        2775, Of(InfoPage::TindleTales), None, false, true },
};

const PageDesign& Design(InfoPage page)
{
    return kPages[static_cast<int>(page)];
}

Qt::Alignment ToQt(RtfAlignment alignment)
{
    switch (alignment) {
    case RtfAlignment::Centre:
        return Qt::AlignHCenter;
    case RtfAlignment::Right:
        return Qt::AlignRight;
    case RtfAlignment::Justify:
        return Qt::AlignJustify;
    case RtfAlignment::Left:
        break;
    }
    return Qt::AlignLeft;
}

} // namespace

void FillDocument(QTextDocument& target, const RtfDocument& page)
{
    // A cleared document still holds one empty block. The first paragraph formats that block and
    // the later ones insert their own; inserting for the first as well would leave a blank line at
    // the top.
    target.clear();
    QTextCursor cursor(&target);
    bool first = true;
    for (const RtfParagraph& paragraph : page.paragraphs) {
        QTextBlockFormat block;
        block.setAlignment(ToQt(paragraph.alignment));
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        first = false;
        for (const RtfRun& run : paragraph.runs) {
            QTextCharFormat format;
            format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
            format.setFontItalic(run.italic);
            format.setFontUnderline(run.underline);
            // RTF gives font sizes in half points, so 17 becomes 8.5 points; dividing by 2.0 keeps
            // the half.
            format.setFontPointSize(run.halfPoints / 2.0);
            // An automatic colour sets no foreground, which leaves the run in the text box's own
            // text colour.
            if (!run.color.automatic)
                format.setForeground(QColor(run.color.red, run.color.green, run.color.blue));
            cursor.insertText(
                QString::fromUtf8(run.text.data(), static_cast<qsizetype>(run.text.size())),
                format);
        }
    }
}

void LoadRichTextFile(QTextEdit& box, const QString& relativePath)
{
    const QString path = ContentPath(relativePath);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        RaiseFatalError(
            QStringLiteral("Cannot open the page \"%1\": %2").arg(path, file.errorString()));
    // Reading one byte past the limit is enough to tell an oversized file from one of exactly
    // kMaxRtfText bytes, without loading the rest. The size test below comes first, so an
    // oversized file is never parsed.
    const QByteArray bytes = file.read(static_cast<qint64>(kMaxRtfText) + 1);
    RtfDocument page;
    if (bytes.size() > static_cast<qsizetype>(kMaxRtfText)
        || !ReadRtf(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), page))
        RaiseFatalError(QStringLiteral("The page \"%1\" is not a rich-text file.").arg(path));
    FillDocument(*box.document(), page);
    // A page opens at its top.
    box.moveCursor(QTextCursor::Start);
}

QTextEdit* MakeRichTextBox(QWidget* parent)
{
    auto* box = new QTextEdit(parent);
    box->setObjectName(QStringLiteral("txt1"));
    box->setReadOnly(true);
    box->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lines wrap at a fixed 8000 twips, about 533 pixels at 96 dots per inch, rather than at the
    // box's edge. Text therefore breaks at the same places in boxes of different widths.
    box->setLineWrapMode(QTextEdit::FixedPixelWidth);
    box->setLineWrapColumnOrWidth(ToPixels(8000));
    // Black on white is set explicitly so that the page does not take its colours from the desktop
    // theme.
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    box->setPalette(palette);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.5);
    box->document()->setDefaultFont(font);
    return box;
}

FrmInfoPage::FrmInfoPage(InfoPage page)
    : Form(QString::fromLatin1(Design(page).name), FormFrame::Dialog)
    , m_page(page)
{
    // These widths go with the hidden text box in CreateControls: its left edge, 11805 or 10440,
    // must not fall below the client width, or the box comes into view.
    SetClientSize(page == InfoPage::GettingStarted ? 11805 : 10410, 7305);
}

ImageButton* FrmInfoPage::Button(const QString& name) const
{
    // Finds the button by object name among this load's controls. The result is null when there is
    // no client widget or the page has no such button, so callers must check it.
    return Client() ? Client()->findChild<ImageButton*>(name) : nullptr;
}

void FrmInfoPage::CreateControls()
{
    // Controls are children of Client() and go away with it on unload, so each load makes them
    // again and overwrites the member pointers.
    const PageDesign& design = Design(m_page);
    const bool gettingStarted = m_page == InfoPage::GettingStarted;
    QLabel* headline = MakeLabel(Client(), QString::fromLatin1(design.headline),
        QStringLiteral("MS Sans Serif"), gettingStarted ? 12 : 13.5, gettingStarted);
    headline->setObjectName(QString::fromLatin1(design.headlineName));
    Move(headline, design.headlineLeft, gettingStarted ? 360 : 240, design.headlineWidth, 495);

    // A text box beyond the right edge takes the first focus, so the caret is out of sight and
    // the window itself never holds the focus.
    m_hiddenText = new QLineEdit(Client());
    m_hiddenText->setObjectName(QStringLiteral("TextHideCursor"));
    Move(m_hiddenText, gettingStarted ? 11805 : 10440, 240, 15, 135);

    m_txt1 = MakeRichTextBox(Client());
    if (gettingStarted)
        Move(m_txt1, 1440, 960, 8895, 5055);
    else
        Move(m_txt1, 720, 840, 9015, 5055);
    setTabOrder(m_hiddenText, m_txt1);

    if (design.left != None) {
        // The pixel size matches the twips given to Move at 96 dots per inch: 750 / 15 = 50 here,
        // and 1440 / 15 = 96 for the wide buttons.
        auto* left = new ImageButton(Client(), QStringLiteral("btnLeft"), QSize(50, 50));
        Move(left, 840, 6240, 750, 750);
        left->onClick = [this] { btnLeft_Click(); };
    }
    if (design.play) {
        auto* play = new ImageButton(Client(), QStringLiteral("btnPlay"), QSize(96, 50));
        Move(play, 4440, 6240, 1440, 750);
        play->onClick = [this] { btnPlay_Click(); };
    }
    if (design.close) {
        auto* close = new ImageButton(Client(), QStringLiteral("btnClose"), QSize(96, 50));
        Move(close, 4440, 6240, 1440, 750);
        close->onClick = [this] { btnClose_Click(); };
    }
    // GettingStarted has no right neighbour but still gets this button, near the middle of the
    // window, as its way to close.
    if (design.right != None || gettingStarted) {
        auto* right = new ImageButton(Client(), QStringLiteral("btnRight"), QSize(50, 50));
        Move(right, gettingStarted ? 5520 : 8880, 6240, 750, 750);
        right->onClick = [this] { btnRight_Click(); };
    }
    m_hiddenText->setFocus();
}

void FrmInfoPage::Form_Load()
{
    ++m_loads;
    // Needs the text box made by CreateControls; a file that can't be read or parsed ends the
    // program here.
    LoadRichTextFile(*m_txt1, QString::fromLatin1(Design(m_page).document));
    if (m_page == InfoPage::GettingStarted) {
        Mod().started = false;
        return;
    }
    DuckVolume();
}

void FrmInfoPage::btnPlay_Click()
{
    // Showing another window may deactivate this page and run Form_LostFocus first. The Unload
    // below then finds nothing loaded and does nothing.
    frmMain().Show();
    RestoreVolume();
    Unload();
}

void FrmInfoPage::btnLeft_Click()
{
    const int target = Design(m_page).left;
    if (target == None)
        return;
    frmInfo(static_cast<InfoPage>(target - 1)).Show();
    Unload();
}

void FrmInfoPage::btnRight_Click()
{
    // This test must precede the neighbour lookup: the page's right entry is None, so the click
    // would otherwise return without closing it.
    if (m_page == InfoPage::GettingStarted) {
        Unload();
        return;
    }
    const int target = Design(m_page).right;
    if (target == None)
        return;
    frmInfo(static_cast<InfoPage>(target - 1)).Show();
    Unload();
}

void FrmInfoPage::btnClose_Click()
{
    RestoreVolume();
    Unload();
}

void FrmInfoPage::Form_LostFocus()
{
    // GettingStarted stays open when another window comes forward, and it has no ducked volume to
    // restore.
    if (m_page == InfoPage::GettingStarted)
        return;
    RestoreVolume();
    Unload();
}

} // namespace orbisk::app
