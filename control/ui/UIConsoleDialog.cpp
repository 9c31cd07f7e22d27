/*
 * Keeps one console window per process, shared by reference count, that lists messages with their
 * severity. The first AddRef creates it hidden; the last Release stores its rectangle, saves that
 * to the registry and deletes it. LoadConsoleRect has to run before that first AddRef, since the
 * constructor places the window and the final save needs the key path. Messages enter through
 * AddMessage, which adds a line to the list or, with no window, prints it. Closing the window
 * merely hides it, so its lines last until they are cleared, trimmed or the window is released.
 * Apart from one atomic flag, the shared state has no locking and belongs to one thread.
 */
#include "control/ui/UIConsoleDialog.h"

#include "control/ui/UIDialogUnits.h"
#include "control/ui/UIModal.h"
#include "control/ui/UIStrings.h"
#include "platform/registry/Registry.h"
#include "runtime/ConsoleReports.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>

#include <atomic>
#include <charconv>
#include <set>
#include <string>
#include <utility>

namespace orbisk::control {

namespace {

UIConsoleDialog* g_consoleInstance = nullptr;
// Read by the end of a program asked to end, on a thread of its own.
std::atomic<bool> g_placeUnsaved { false };
int g_consoleRefCount = 0;
// Outlives the window, so a console created again after the last Release reopens where the former
// one stood.
QRect g_consoleRect;
bool g_consoleRectSet = false;
// While this is empty, the save in Release writes nothing.
std::string g_consoleKeyPath;

// The severity is kept on the item because neither the icon nor the text gives it back;
// GetLineSeverity and SaveToFile read it from here.
constexpr int kSeverityRole = Qt::UserRole + 1;
constexpr int kPrintedRole = Qt::UserRole + 2;

QIcon SeverityIcon(int severity)
{
    QStyle* style = QApplication::style();
    switch (severity) {
    case 1:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case 2:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case 3:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    default:
        return {};
    }
}

// A missing value, text that is no number and a number too large for int all give 0, because
// from_chars leaves the value untouched when it fails. Trailing characters are ignored: "12x"
// reads as 12.
int ReadInt(std::string_view key, const char* name)
{
    auto text = Registry::GetString(RegistryRoot::CurrentUser, key, name);
    int value = 0;
    if (text)
        std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

void WriteInt(RegistryEdit& store, std::string_view key, const char* name, int value)
{
    store.SetString(RegistryRoot::CurrentUser, key, name, std::to_string(value));
}

// A UTF-8 byte gives at most one UTF-16 unit.
qsizetype TextBytes(const QString& text)
{
    // InsertMessage adds this amount for a new line and takes the same amount off for a dropped
    // one, so the running total stays exact. A QChar has 2 bytes: a line of 10 units counts 20.
    return text.size() * qsizetype(sizeof(QChar));
}

// InsertMessage trims from the oldest line until the total fits. As a line of the greatest length
// fits alone, that loop stops before it reaches the item just added, which is still used after it.
static_assert(
    qsizetype(kConsoleLineBound.maxBytes * sizeof(QChar)) < UIConsoleDialog::kMaxTextBytes,
    "the newest line always stays");

} // namespace

UIConsoleDialog::UIConsoleDialog()
    : QDialog(nullptr,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("VRML Console"));
    setFont(DialogFont());
    setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation));
    setSizeGripEnabled(true);
    resize(DialogUnitsToPixels(302, 121));

    m_listControl = new QTreeWidget(this);
    m_listControl->setObjectName(QStringLiteral("listControl"));
    m_listControl->setColumnCount(1);
    m_listControl->setHeaderHidden(true);
    m_listControl->setRootIsDecorated(false);
    m_listControl->setIconSize(QSize(16, 16));
    m_listControl->setUniformRowHeights(true);
    // A stretched last section would be held to the view's width, and the widths InsertMessage
    // sets for long lines would have no effect.
    m_listControl->header()->setStretchLastSection(false);
    m_listControl->setColumnWidth(0, 115);
    m_listControl->setGeometry(5, 5, 115, 85);

    m_clearButton = new QPushButton(QStringLiteral("Clear"), this);
    m_saveButton = new QPushButton(QStringLiteral("Save To File..."), this);
    m_closeButton = new QPushButton(QStringLiteral("Close"), this);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setDefault(true);
    // No layout sizes the buttons; resizeEvent reads these widths and heights to place them.
    for (QPushButton* button : { m_clearButton, m_saveButton, m_closeButton })
        button->resize(button->sizeHint());
    // Tab goes forward through list, "Clear", "Save To File...", "Close"; Shift+Tab back.
    setTabOrder(m_listControl, m_clearButton);
    setTabOrder(m_clearButton, m_saveButton);
    setTabOrder(m_saveButton, m_closeButton);

    connect(m_clearButton, &QPushButton::clicked, this, &UIConsoleDialog::OnClear);
    connect(m_saveButton, &QPushButton::clicked, this, &UIConsoleDialog::OnSaveToFile);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::hide);

    // Comes after the default resize, so that a stored size replaces it.
    PlaceAtSavedRect();
}

UIConsoleDialog::~UIConsoleDialog() = default;

void UIConsoleDialog::PlaceAtSavedRect()
{
    // QRect's right edge is left + width - 1, so this equality means a width of 0. That is what
    // LoadConsoleRect yields when the key exists without console values: all four read as 0, and
    // the default size stays.
    if (!g_consoleRectSet || g_consoleRect.left() == g_consoleRect.right() + 1)
        return;
    QRect rect = g_consoleRect;
    if (QScreen* screen = QApplication::primaryScreen()) {
        QRect screenRect = screen->geometry();
        int screenWidth = screenRect.width();
        int screenHeight = screenRect.height();
        // Only a rectangle beyond the right or the bottom edge comes back; one to the left of or
        // above the screen stays where it was saved.
        if (rect.left() > screenWidth)
            rect.translate(-(rect.x() + rect.width() - screenWidth), 0);
        // With a screen 1080 high, a window at y 900 and 300 high ends at 1200 and moves up by
        // 120, to y 780.
        if (rect.y() + rect.height() > screenHeight)
            rect.translate(0, -(rect.y() + rect.height() - screenHeight));
    }
    setGeometry(rect);
}

void UIConsoleDialog::StoreRect()
{
    // A minimized window's own geometry is not the place to return to. Both rectangles exclude the
    // window frame, as setGeometry in PlaceAtSavedRect expects, so the window does not drift by
    // the frame's size from run to run.
    g_consoleRect = isMinimized() ? normalGeometry() : geometry();
    g_consoleRectSet = true;
}

void UIConsoleDialog::AddRef()
{
    if (g_consoleRefCount == 0 && !g_consoleInstance) {
        g_consoleInstance = new UIConsoleDialog;
        // From here until Release has saved, the window's place exists only in memory.
        g_placeUnsaved = true;
    }
    ++g_consoleRefCount;
}

void UIConsoleDialog::Release()
{
    // A Release without a matching AddRef is ignored, so the count cannot go below zero.
    if (g_consoleRefCount == 0)
        return;
    if (--g_consoleRefCount > 0)
        return;
    // The pointer is cleared before the save: should the save fail, ReportSettingsSave calls
    // AddMessage, which then prints the warning instead of adding it to a window about to be
    // deleted.
    UIConsoleDialog* console = std::exchange(g_consoleInstance, nullptr);
    if (!console)
        return;
    console->StoreRect();
    SaveConsoleRect(g_consoleKeyPath);
    // Cleared after the save attempt and not before, since another thread may read it as the sign
    // that the place is dealt with.
    g_placeUnsaved = false;
    delete console;
}

bool UIConsoleDialog::IsPlaceUnsaved()
{
    return g_placeUnsaved;
}

UIConsoleDialog* UIConsoleDialog::Instance()
{
    return g_consoleInstance;
}

void UIConsoleDialog::Show(bool show)
{
    UIConsoleDialog* console = g_consoleInstance;
    if (!console)
        return;
    if (!show) {
        console->hide();
        return;
    }
    // showNormal also restores a minimized window, which a plain show would leave minimized.
    console->showNormal();
    console->raise();
    console->activateWindow();
    console->setFocus();
}

void UIConsoleDialog::Toggle()
{
    // Qt counts a minimized window as visible, so toggling one hides it rather than restoring it.
    if (g_consoleInstance)
        Show(!g_consoleInstance->isVisible());
}

void UIConsoleDialog::AddMessage(int severity, std::string_view text, bool show)
{
    if (!g_consoleInstance) {
        PrintConsoleLine(severity, text);
        return;
    }
    g_consoleInstance->InsertMessage(severity, text, show);
}

int UIConsoleDialog::GetHighestSeverity()
{
    return g_consoleInstance ? g_consoleInstance->m_highestSeverity : 0;
}

bool UIConsoleDialog::IsConsoleVisible()
{
    return g_consoleInstance && g_consoleInstance->isVisible();
}

void UIConsoleDialog::LoadConsoleRect(std::string_view keyPath)
{
    // Kept even when the key does not exist yet, so that the last Release can save under it on a
    // first run.
    g_consoleKeyPath = keyPath;
    if (!Registry::KeyExists(RegistryRoot::CurrentUser, keyPath))
        return;
    int left = ReadInt(keyPath, "ConsoleLeft");
    int right = ReadInt(keyPath, "ConsoleRight");
    int top = ReadInt(keyPath, "ConsoleTop");
    int bottom = ReadInt(keyPath, "ConsoleBottom");
    // The stored right and bottom lie one past the last pixel, unlike QRect's own: left 100 and
    // right 500 give a width of 400, where QRect::right() says 499. SaveConsoleRect writes x +
    // width to match.
    g_consoleRect = QRect(QPoint(left, top), QSize(right - left, bottom - top));
    g_consoleRectSet = true;
}

void UIConsoleDialog::SaveConsoleRect(std::string_view keyPath)
{
    if (keyPath.empty() || !g_consoleRectSet)
        return;
    RegistryEdit store;
    WriteInt(store, keyPath, "ConsoleLeft", g_consoleRect.x());
    WriteInt(store, keyPath, "ConsoleRight", g_consoleRect.x() + g_consoleRect.width());
    WriteInt(store, keyPath, "ConsoleTop", g_consoleRect.y());
    WriteInt(store, keyPath, "ConsoleBottom", g_consoleRect.y() + g_consoleRect.height());
    ReportSettingsSave(store.Save());
}

void UIConsoleDialog::ReportSettingsSave(RegistrySave result)
{
    std::string line;
    switch (result) {
    case RegistrySave::Written:
        return;
    case RegistrySave::WrittenDroppingUnreadableLines:
        line = "The settings file " + Registry::StorePath()
            + " had lines that could not be read; they were dropped when the settings were saved";
        break;
    case RegistrySave::NotWritten: {
        std::string why = Registry::WhyNotWritable();
        if (why.empty())
            why = "the settings store could not write it";
        line = "The settings could not be saved to " + Registry::StorePath() + ": " + why;
        break;
    }
    }
    // Each distinct line is reported once per process, however often the settings are saved; a
    // different path or reason makes a new line and is reported again.
    static std::set<std::string> s_reported;
    if (s_reported.insert(line).second)
        AddMessage(kSeverityWarning, line, true);
}

QRect UIConsoleDialog::GetConsoleRect()
{
    // This is the rectangle last loaded, set or stored, not where an open window stands now.
    return g_consoleRectSet ? g_consoleRect : QRect();
}

void UIConsoleDialog::SetConsoleRect(const QRect& rect)
{
    // An open window does not move, and its own place replaces this rectangle at the last Release.
    g_consoleRect = rect;
    g_consoleRectSet = true;
}

void UIConsoleDialog::InsertMessage(int severity, std::string_view text, bool show)
{
    // What brings the console up is what the user must see; one who started the program from a
    // terminal reads it there too.
    const std::string shown = ConsoleLineText(text);
    const bool printed = show && severity >= kSeverityWarning;
    if (printed)
        PrintConsoleLine(severity, shown);
    // Trimming old lines does not lower this; it stands for everything since the last OnClear, not
    // just for the lines still listed.
    m_highestSeverity = std::max(m_highestSeverity, severity);
    QString line = QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
    auto* item = new QTreeWidgetItem(QStringList { line });
    item->setIcon(0, SeverityIcon(severity));
    item->setData(0, kSeverityRole, severity);
    item->setData(0, kPrintedRole, printed);
    m_listControl->addTopLevelItem(item);
    m_textBytes += TextBytes(line);
    // One long line may push out several short ones. takeTopLevelItem hands the item back to the
    // caller, hence the delete, and its text must be measured before that.
    while (m_listControl->topLevelItemCount() > kMaxLines || m_textBytes > kMaxTextBytes) {
        QTreeWidgetItem* oldest = m_listControl->takeTopLevelItem(0);
        m_textBytes -= TextBytes(oldest->text(0));
        delete oldest;
    }
    // Taken after the trimming, which shifts the indexes; the new line is the last one.
    m_lastItem = m_listControl->topLevelItemCount() - 1;
    if (m_iconWidth == 0)
        m_iconWidth = m_listControl->iconSize().width()
            + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
    int textWidth = QFontMetrics(m_listControl->font()).horizontalAdvance(line);
    // The column only ever grows, so the list keeps its horizontal scroll range.
    if (textWidth > m_widestText) {
        // With an icon width of 16 and a margin of 2 on each side, a text 300 wide makes the
        // column 300 + 20 + 10 = 330.
        m_listControl->setColumnWidth(0, textWidth + m_iconWidth + 10);
        m_widestText = textWidth;
    }
    if (show)
        Show(true);
    // A hidden window is not scrolled here; showEvent goes to m_lastItem when it next appears.
    if (isVisible())
        m_listControl->scrollToItem(item);
}

bool UIConsoleDialog::SaveToFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes;
    for (int i = 0; i < m_listControl->topLevelItemCount(); ++i) {
        // Built from a bare pointer, so the prefix is read up to its terminating zero.
        bytes += QByteArray(ConsoleSavePrefix(GetLineSeverity(i)).data());
        bytes += m_listControl->topLevelItem(i)->text(0).toUtf8();
        bytes += "\r\n";
    }
    // QFile buffers what it writes, so a full disk may not show until the flush; a short write or
    // a failed flush gives false.
    return file.write(bytes) == bytes.size() && file.flush();
}

int UIConsoleDialog::GetLineCount() const
{
    return m_listControl->topLevelItemCount();
}

std::string UIConsoleDialog::GetLineText(int index) const
{
    // An index outside the list gives a null item, and with it an empty text; the severity and
    // printed queries answer 0 and false in the same way.
    QTreeWidgetItem* item = m_listControl->topLevelItem(index);
    return item ? item->text(0).toStdString() : std::string();
}

int UIConsoleDialog::GetLineSeverity(int index) const
{
    QTreeWidgetItem* item = m_listControl->topLevelItem(index);
    return item ? item->data(0, kSeverityRole).toInt() : 0;
}

bool UIConsoleDialog::IsLinePrinted(int index) const
{
    QTreeWidgetItem* item = m_listControl->topLevelItem(index);
    return item && item->data(0, kPrintedRole).toBool();
}

void UIConsoleDialog::OnClear()
{
    // Deletes the items, so the index, the byte total and the severity must be reset with them.
    // The column keeps its width, as m_widestText does.
    m_listControl->clear();
    m_lastItem = -1;
    m_textBytes = 0;
    m_highestSeverity = 0;
}

void UIConsoleDialog::OnSaveToFile()
{
    QString filter = QStringLiteral("VRML Console logs (*.log);;All files (*)");
    auto* dialog = new QFileDialog(this, QString(), QString(), filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("log"));
    const auto answered = RunModal(dialog);
    // No answer, a cancelled dialog and an empty selection all end here without touching a file.
    if (!answered || answered->result() != QDialog::Accepted || answered->selectedFiles().isEmpty())
        return;
    SaveToFile(answered->selectedFiles().first());
}

void UIConsoleDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_lastItem >= 0)
        m_listControl->scrollToItem(m_listControl->topLevelItem(m_lastItem));
    raise();
    activateWindow();
}

void UIConsoleDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    int w = width();
    int h = height();
    int v = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int b = 2 * std::max(1, style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    // The buttons are placed from the right edge leftwards, one scroll bar's width apart. In a
    // window 500 wide with a gap of 16, a Close button of 80 goes to x 404, and a Save button of
    // 110 to 404 - 110 - 16 = 278.
    int x = w - m_closeButton->width() - v;
    int y = h - m_closeButton->height() - b;
    m_closeButton->move(x, y);
    int saveX = x - m_saveButton->width() - v;
    m_saveButton->move(saveX, y);
    m_clearButton->move(saveX - m_clearButton->width() - v, y);
    // The list ends 35 pixels above the bottom edge, which leaves the strip for the buttons; the
    // lower bound of 0 keeps a very small window from giving a negative size.
    m_listControl->setGeometry(5, 5, std::max(0, w - 10), std::max(0, h - 40));
}

void UIConsoleDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UIConsoleDialog::closeEvent(QCloseEvent* event)
{
    // The event is refused so that Qt does not close the window; the object has to stay until the
    // last Release, as others still hold references to it.
    event->ignore();
    hide();
}

void UIConsoleDialog::reject()
{
    // Leaves out QDialog's own reject, which would also set a result and emit finished and
    // rejected.
    hide();
}

} // namespace orbisk::control
