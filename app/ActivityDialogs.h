#pragma once

#include "app/Forms.h"

class QTextEdit;

namespace orbisk::app {

// The dart-game launcher that the vowels of a world open.
class FrmDart final : public Form {
public:
    FrmDart();
    void btnPlay_Click();
    void btnCancel_Click();

protected:
    void CreateControls() override;
    void Form_Load() override;
    void Form_LostFocus() override;
};

// The two information dialogs (1 and 2): a rich-text page and Close, which leads to level one.
class FrmActivityInfo final : public Form {
public:
    explicit FrmActivityInfo(int number);
    QTextEdit* Text() const { return m_txt1; }
    void btnClose_Click();

protected:
    void CreateControls() override;
    void Form_Load() override;
    void Form_LostFocus() override;

private:
    int m_number;
    QTextEdit* m_txt1 = nullptr;
};

// The game launchers 3 to 10: a preview picture, an instruction picture, Play and Cancel.
class FrmLauncher final : public Form {
public:
    explicit FrmLauncher(int number);
    int Number() const { return m_number; }
    ImageControl* Preview() const { return m_imgRight; }
    ImageControl* Instructions() const { return m_imgLeft; }
    QString WorldRelativePath() const;
    void btnPlay_Click();
    void btnCancel_Click();

protected:
    void CreateControls() override;
    void Form_Load() override;
    void Form_LostFocus() override;

private:
    int m_number;
    ImageControl* m_imgRight = nullptr;
    ImageControl* m_imgLeft = nullptr;
};

// Play of a launcher: the game's world in the viewer, connected, at the user's volume.
void PlayWorld(const QString& relativePath, Form& dialog);

} // namespace orbisk::app
