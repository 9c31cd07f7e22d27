/*
 * Declares the exit window and the credits window, two forms that a user can load and unload
 * repeatedly while the form objects stay. Their labels are made on loading and filled in
 * Form_Load.
 */
#pragma once

#include "app/Forms.h"

class QLabel;

namespace orbisk::app {

// The exit window: leave the program, or go back; the maker's contact block and web link.
class FrmExit final : public Form {
public:
    FrmExit();
    // The labels belong to the client widget, which Unload schedules for deletion. The pointers
    // returned here and by FrmAboutTB are therefore valid only while the form is loaded.
    QLabel* Text() const { return m_lblText; }
    QLabel* Copyright() const { return m_lblCopyright; }
    void btnExit_Click();
    void btnCancel_Click();
    void imgCube_Click();
    void imgWWW_Click();

protected:
    void CreateControls() override;
    void Form_Load() override;
    void Form_LostFocus() override;

private:
    QLabel* m_lblCredit = nullptr;
    QLabel* m_lblText = nullptr;
    QLabel* m_lblCopyright = nullptr;
};

// The credits window.
class FrmAboutTB final : public Form {
public:
    FrmAboutTB();
    QLabel* Version() const { return m_label1; }
    QLabel* Copyright() const { return m_lblCopyright; }
    QLabel* Credits() const { return m_lblCredit; }
    void btnClose_Click();
    void imgCube_Click();

protected:
    void CreateControls() override;
    void Form_Load() override;
    void Form_LostFocus() override;

private:
    QLabel* m_label1 = nullptr;
    QLabel* m_lblCopyright = nullptr;
    QLabel* m_lblCredit = nullptr;
};

} // namespace orbisk::app
