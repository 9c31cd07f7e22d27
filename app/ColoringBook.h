#pragma once

#include "app/Forms.h"
#include "app/Windows.h"

#include <cstdint>
#include <memory>

class QPrinter;

namespace orbisk::app {

// Where the coloring book prints: the system's default printer unless one was chosen. It never
// changes which printer is the user's default. Tests print to a PDF file.
void SetPrintToPdfFile(const QString& path);
std::unique_ptr<QPrinter> MakeCurrentPrinter();

// The chooser: seven letter blocks, each opening its printable page.
class FrmColoringBook final : public Form {
public:
    FrmColoringBook();
    void Block_Click(PrintGroup group);
    void btnClose_Click();

protected:
    void CreateControls() override;
    void Form_Load() override;
    void Form_LostFocus() override;
};

// A printable coloring page.
class FrmPrintPage final : public Form {
public:
    explicit FrmPrintPage(PrintGroup group);
    PrintGroup Group() const { return m_group; }
    ImageControl* Display() const { return m_imgDisplay; }
    void btnPrint_Click();
    void btnClose_Click();
    void btnLeft_Click();
    void btnRight_Click();

protected:
    void CreateControls() override;
    void Form_Load() override;

private:
    PrintGroup m_group;
    ImageControl* m_imgDisplay = nullptr;
};

// The notice shown while a page prints; it closes on the sixth tick after it was loaded.
class FrmPrntConf final : public Form {
public:
    FrmPrntConf();
    int16_t Ticks() const { return m_ticks; }
    void Timer1_Timer();

protected:
    void CreateControls() override;

private:
    int16_t m_ticks = 0;
};

} // namespace orbisk::app
