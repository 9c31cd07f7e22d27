#pragma once

#include "platform/registry/Registry.h"
#include "platform/sys/Api.h"

#include <QDialog>
#include <QRect>

#include <string>
#include <string_view>

class QPushButton;
class QTreeWidget;

namespace orbisk::control {

// The one console of the process, "VRML Console": every viewer control's load, parse and script
// messages, one line each with the icon of its severity, which the user can save to a log file,
// clear or hide; it keeps the newest lines within kMaxLines and kMaxTextBytes. The UI windows hold
// it through a count: the first reference creates it hidden, the last one destroys it with its
// lines and stores its rectangle. UI thread only.
class UIConsoleDialog : public QDialog {
    Q_OBJECT

public:
    // A world that reports something every frame (a script printing, an Inline whose url names a
    // missing file each tick) adds lines for as long as it runs: the oldest make room. A line
    // shows at most kConsoleLineBound of its text (runtime/ConsoleReports.h), and the texts the
    // list holds (two bytes a UTF-16 unit) stay within kMaxTextBytes, however long the lines.
    static constexpr int kMaxLines = 5000;
    static constexpr qsizetype kMaxTextBytes = 4 * 1024 * 1024;

    static void AddRef();
    static void Release();
    // The console of the process, or null while no UI window holds it.
    ORBISK_API static UIConsoleDialog* Instance();
    // Any thread: whether a console exists, whose rectangle its end will save (or try to save).
    static bool IsPlaceUnsaved();

    // The static operations do nothing while no console exists, except that a message then goes
    // to the standard error stream so that no report is lost.
    static void Show(bool show);
    static void Toggle();
    // severity: 1 information, 2 warning, 3 error.
    static void AddMessage(int severity, std::string_view text, bool show);
    static int GetHighestSeverity();
    static bool IsConsoleVisible();

    // The rectangle of the console window under HKEY_CURRENT_USER\keyPath of the settings store.
    static void LoadConsoleRect(std::string_view keyPath);
    static void SaveConsoleRect(std::string_view keyPath);
    // Says on the console, brought up, what a save of the settings store lost: the settings (the
    // file could not be written, and why) or the old file's lines that could not be read. Each
    // such line once in the life of the process, however many saves meet it.
    static void ReportSettingsSave(RegistrySave result);
    // What the next console is placed at (empty: where it was created).
    static QRect GetConsoleRect();
    static void SetConsoleRect(const QRect& rect);

    // A warning or an error that brings the console up goes to the standard error stream as
    // well, as the console shows it.
    void InsertMessage(int severity, std::string_view text, bool show);
    // The lines as "[ Info] ", "[ Warn] " or "[Error] ", the line's text as the console shows it
    // and CR LF each; false when the file cannot be written.
    bool SaveToFile(const QString& path) const;
    ORBISK_API int GetLineCount() const;
    // What the lines' texts take, counted as kMaxTextBytes counts them.
    ORBISK_API qsizetype GetTextBytes() const { return m_textBytes; }
    ORBISK_API std::string GetLineText(int index) const;
    ORBISK_API int GetLineSeverity(int index) const;
    // Whether the line went to the standard error stream when it came.
    ORBISK_API bool IsLinePrinted(int index) const;
    int GetLastItem() const { return m_lastItem; }

    void OnClear();
    void OnSaveToFile();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    UIConsoleDialog();
    ~UIConsoleDialog() override;
    void PlaceAtSavedRect();
    void StoreRect();

    QPushButton* m_closeButton;
    QPushButton* m_clearButton;
    QPushButton* m_saveButton;
    QTreeWidget* m_listControl;
    int m_lastItem = -1;
    qsizetype m_textBytes = 0;
    int m_highestSeverity = 0;
    int m_widestText = 0;
    int m_iconWidth = 0;
};

} // namespace orbisk::control
