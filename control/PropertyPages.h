#pragma once

#include <QWidget>

#include <string_view>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace orbisk::control {

class COleControl;

// A property page of a control: its fields show the control's properties, read and written by
// name through the control's late-bound interface, so every change goes through the property's
// own setter. UI thread.
class COlePropertyPage : public QWidget {
public:
    // The page edits this control's properties; the control must outlive the page.
    void SetControl(COleControl* control);
    // Fields from the control.
    void UpdateFromControl() { DoDataExchange(false); }
    // The control from the fields.
    void Apply() { DoDataExchange(true); }
    const QString& GetCaption() const { return m_caption; }

protected:
    COlePropertyPage(QString caption, QWidget* parent);
    // Saving: from the fields to the properties; else the other way.
    virtual void DoDataExchange(bool save) = 0;

    void ExchangeText(bool save, std::string_view property, QLineEdit* edit);
    void ExchangeCheck(bool save, std::string_view property, QCheckBox* box);
    void ExchangeIndex(bool save, std::string_view property, QComboBox* box);

    // Dialog units of an 8-point dialog font, in pixels.
    static QRect DialogRect(int x, int y, int width, int height);

private:
    COleControl* m_control = nullptr;
    QString m_caption;
};

// General: the world's URL, with a file browser.
class COrbiskPropPage final : public COlePropertyPage {
public:
    explicit COrbiskPropPage(QWidget* parent = nullptr);
    QLineEdit* GetWorldEdit() const { return m_world; }
    // The Browse button: a picked file replaces the text; cancelling changes nothing.
    void OnBrowse();

protected:
    void DoDataExchange(bool save) override;

private:
    QLineEdit* m_world;
    QPushButton* m_browse;
};

// Display: the drawing options.
class CDisplayPage final : public COlePropertyPage {
public:
    explicit CDisplayPage(QWidget* parent = nullptr);
    QComboBox* GetGraphicsMode() const { return m_graphicsMode; }
    QComboBox* GetGraphicsModeWhenMoving() const { return m_graphicsModeWhenMoving; }
    QCheckBox* GetCheck(std::string_view property) const;

protected:
    void DoDataExchange(bool save) override;

private:
    QComboBox* m_graphicsMode;
    QComboBox* m_graphicsModeWhenMoving;
    QCheckBox* m_fullColor;
    QCheckBox* m_dithering;
    QCheckBox* m_headlightOn;
    QCheckBox* m_preventCollisions;
    QCheckBox* m_highQualityText;
};

} // namespace orbisk::control
