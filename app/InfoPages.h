#pragma once

#include "app/Forms.h"
#include "app/Windows.h"

class QTextEdit;
class QLineEdit;
class QLabel;
class QTextDocument;

namespace orbisk::app {

struct RtfDocument;

// Fills a text document with a page read by the rich-text reader.
void FillDocument(QTextDocument& target, const RtfDocument& page);
// Loads a rich-text file of the content folder into a read-only text box, as the rich-text box's
// load-file operation does. A missing or unreadable file is the fatal error, naming the file.
void LoadRichTextFile(QTextEdit& box, const QString& relativePath);
// The rich-text box of the information pages and the two information dialogs.
QTextEdit* MakeRichTextBox(QWidget* parent);

// The information pages: one rich-text document each, and picture buttons along their chain.
class FrmInfoPage final : public Form {
public:
    explicit FrmInfoPage(InfoPage page);

    InfoPage Page() const { return m_page; }
    QTextEdit* Text() const { return m_txt1; }
    // How many times the page's document was read.
    int DocumentLoads() const { return m_loads; }
    ImageButton* Button(const QString& name) const;

    void btnPlay_Click();
    void btnLeft_Click();
    void btnRight_Click();
    void btnClose_Click();

protected:
    void CreateControls() override;
    void Form_Load() override;
    void Form_LostFocus() override;

private:
    InfoPage m_page;
    int m_loads = 0;
    QTextEdit* m_txt1 = nullptr;
    QLineEdit* m_hiddenText = nullptr;
};

} // namespace orbisk::app
