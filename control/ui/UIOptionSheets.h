#pragma once

#include "control/ui/UIOptions.h"

#include <QDialog>
#include <QWidget>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QTabWidget;

namespace orbisk::control {

// A page of an option sheet: edits the sheet's working copy of the options, which it borrows.
// Its controls are loaded from the options when it is made; it writes them back only when the
// sheet is confirmed and only if the user has seen it. UI thread.
class UIOptionPage : public QWidget {
public:
    UIOptionPage(UIOptions& options, const QString& caption);
    const QString& GetCaption() const { return m_caption; }
    bool WasShown() const { return m_shown; }
    virtual void Save() = 0;

protected:
    void showEvent(QShowEvent* event) override;
    QCheckBox* AddCheckBox(QWidget* parent, int32_t id, const QString& text, int32_t value);
    // The quality lists: "Smooth shading", "Flat shading", "Wire frame" and, while moving, "No
    // change"; no selection for a quality outside the list.
    QComboBox* AddQualityList(QWidget* parent, int32_t id, int32_t quality, bool whenMoving);
    // The quality of the selection; none without one.
    static std::optional<int32_t> SelectedQuality(const QComboBox* list);

    UIOptions& m_options;

private:
    QString m_caption;
    bool m_shown = false;
};

class UIGeneralPropPage : public UIOptionPage {
public:
    explicit UIGeneralPropPage(UIOptions& options);
    void Save() override { }
    QLabel* GetWorldText() const { return m_worldText; }

private:
    QLabel* m_worldText;
};

class UIDisplayPropPage : public UIOptionPage {
public:
    explicit UIDisplayPropPage(UIOptions& options);
    void Save() override;

private:
    QComboBox* m_quality;
    QComboBox* m_qualityWhenMoving;
    QCheckBox* m_fullColor;
    QCheckBox* m_dithering;
    QCheckBox* m_headlight;
};

class UIMovementPropPage : public UIOptionPage {
public:
    explicit UIMovementPropPage(UIOptions& options);
    void Save() override;
    QButtonGroup* GetModeGroup() const { return m_mode; }

private:
    QButtonGroup* m_mode;
    QButtonGroup* m_speed;
    QCheckBox* m_preventCollisions;
};

class UIOptionsGeneralPage : public UIOptionPage {
public:
    explicit UIOptionsGeneralPage(UIOptions& options);
    void Save() override;

private:
    QCheckBox* m_loadTextures;
    QCheckBox* m_useAcceleration;
    QCheckBox* m_autoRotate;
    QCheckBox* m_joystick;
};

class UIOptionsWorldsPage : public UIOptionPage {
public:
    explicit UIOptionsWorldsPage(UIOptions& options);
    void Save() override;

private:
    QComboBox* m_quality;
    QComboBox* m_qualityWhenMoving;
    QCheckBox* m_fullColor;
    QCheckBox* m_dithering;
    QCheckBox* m_headlight;
    QCheckBox* m_highQualityText;
    QCheckBox* m_preventCollisions;
    QCheckBox* m_showToolbar;
};

// A modal sheet of pages on a private copy of the options; OK writes the pages into the copy, and
// the caller takes it from there. UI thread.
class UIOptionSheet : public QDialog {
public:
    const UIOptions& GetOptions() const { return m_options; }
    QTabWidget* GetTabs() const { return m_tabs; }
    void accept() override;

protected:
    UIOptionSheet(const UIOptions& options, const QString& caption, QWidget* parent);
    void AddPage(UIOptionPage* page);
    void Finish(int firstPage);

    UIOptions m_options;

private:
    QTabWidget* m_tabs;
    std::vector<UIOptionPage*> m_pages;
};

// The running control's display and movement options.
class UIWorldPropertiesSheet : public UIOptionSheet {
public:
    UIWorldPropertiesSheet(
        const UIOptions& options, const QString& caption, QWidget* parent, int firstPage = 0);
};

// The options worlds start with (the sheet defaults), "Orbisk Options".
class UIOptionsSheet : public UIOptionSheet {
public:
    UIOptionsSheet(const UIOptions& options, QWidget* parent, int firstPage = 0);
};

} // namespace orbisk::control
