#pragma once

#include "app/Forms.h"

#include <cstdint>

class QLabel;
class QLineEdit;

namespace orbisk::app {

// The child's name: a text file in the user's configuration folder (the program folder is not
// the user's to write), its first line the name.
QString NameFilePath();
// Whether the name file holds a name that is not blank.
bool HasStoredName();

// The start-up windows; all of them full-screen and red, on the UI thread.

class FrmStart final : public Form {
public:
    FrmStart();

protected:
    void CreateControls() override;
    void Form_Resize() override;

private:
    QLabel* m_lblPleaseWait = nullptr;
    QLabel* m_lblCopyright = nullptr;
    ImageControl* m_imgLogo = nullptr;
};

// The red backdrop behind the main window; it loads the first world.
class FrmSplash final : public Form {
public:
    FrmSplash();
    bool FirstStartRan() const { return m_firstStartRan; }

protected:
    void CreateControls() override;
    void Form_Initialize() override;
    void Form_Load() override;
    void Form_Resize() override;
    void Form_MouseDown() override;
    void Form_MouseUp() override;
    void Form_KeyPress(QChar key) override;

private:
    bool m_firstStartRan = false;
    QLabel* m_lblCopyright = nullptr;
};

// The name entry of the first start.
class FrmReg final : public Form {
public:
    FrmReg();
    QLineEdit* UserName() const { return m_userName; }
    void btnRight_Click();

protected:
    void CreateControls() override;
    void Form_Resize() override;

private:
    QLineEdit* m_userName = nullptr;
    QLabel* m_lblUserName = nullptr;
    QLabel* m_lblCopyright = nullptr;
    ImageButton* m_btnRight = nullptr;
    ImageControl* m_imgCube = nullptr;
};

class FrmWelcome final : public Form {
public:
    FrmWelcome();
    QString Greeting() const { return m_greeting; }
    void Dismiss();

protected:
    void CreateControls() override;
    void Form_Initialize() override;
    void Form_Resize() override;
    void Form_Click() override { Dismiss(); }
    void Form_KeyPress(QChar) override { Dismiss(); }

private:
    QString m_greeting;
    QLabel* m_lblUserName = nullptr;
    QLabel* m_lblCopyright = nullptr;
    ImageControl* m_imgLogo = nullptr;
    ImageControl* m_imgCube = nullptr;
};

// The alphabet in one big letter, one letter every half second.
class FrmWait final : public Form {
public:
    FrmWait();
    QString Letter() const;
    int16_t Ticks() const { return m_ticks; }
    void Timer1_Timer();

protected:
    void CreateControls() override;
    void Form_Load() override;
    void Form_Resize() override;
    void Form_LostFocus() override;

private:
    int16_t m_ticks = 0;
    QLabel* m_label1 = nullptr;
};

class FrmBlankRed final : public Form {
public:
    FrmBlankRed();

protected:
    void CreateControls() override;
};

} // namespace orbisk::app
