#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/ControlInterfaces.h"
#include "platform/com/Variant.h"
#include "platform/sys/RefPtr.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <map>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace orbisk::control {

// A property page's window: its fields show the properties of the objects it edits, read from
// the first and written to each by name through their late-bound interfaces, so every change
// goes through the property's own setter. Only the fields changed since the page last read or
// wrote them are written: a setter may do more than store (the world's loads it again). UI
// thread.
class COlePropertyPage : public QWidget {
public:
    // The page edits these objects' properties.
    void SetObjects(std::vector<RefPtr<IDispatch>> objects);
    // Fields from the first object.
    void UpdateFromControl() { (void)DoDataExchange(false); }
    // Every object from the changed fields; the first write that failed, after all were tried.
    [[nodiscard]] HRESULT Apply() { return DoDataExchange(true); }
    const QString& GetCaption() const { return m_caption; }
    // Every page is 250 x 110 dialog units.
    static QSize PageSize();

protected:
    COlePropertyPage(QString caption, QWidget* parent);
    // Saving: from the fields to the properties; else the other way.
    virtual HRESULT DoDataExchange(bool save) = 0;

    HRESULT ExchangeText(bool save, std::string_view property, QLineEdit* edit);
    HRESULT ExchangeCheck(bool save, std::string_view property, QCheckBox* box);
    HRESULT ExchangeIndex(bool save, std::string_view property, QComboBox* box);

    // Dialog units of an 8-point dialog font, in pixels.
    static QRect DialogRect(int x, int y, int width, int height);

private:
    // Reads the property of the first object as type; false leaves the field as it is.
    bool Read(std::string_view property, VARTYPE type, VARIANT* value) const;
    HRESULT Write(std::string_view property, const VARIANT& value) const;
    // Writes value when the field's content differs from what it held when last exchanged;
    // clears value.
    HRESULT WriteChanged(std::string_view property, const QVariant& shown, VARIANT& value);
    void Remember(std::string_view property, QVariant shown);

    std::vector<RefPtr<IDispatch>> m_objects;
    QString m_caption;
    // Each field's content as the page last read or wrote its property, by property.
    std::map<std::string, QVariant, std::less<>> m_exchanged;
};

// General: the world's URL, with a file browser.
class COrbiskPropPage final : public COlePropertyPage {
public:
    static constexpr const char* kCaption = "General";

    explicit COrbiskPropPage(QWidget* parent = nullptr);
    QLineEdit* GetWorldEdit() const { return m_world; }
    // The Browse button: a picked file replaces the text; cancelling changes nothing.
    void OnBrowse();

protected:
    HRESULT DoDataExchange(bool save) override;

private:
    QLineEdit* m_world;
    QPushButton* m_browse;
};

// Display: the drawing options.
class CDisplayPage final : public COlePropertyPage {
public:
    static constexpr const char* kCaption = "Display";

    explicit CDisplayPage(QWidget* parent = nullptr);
    QComboBox* GetGraphicsMode() const { return m_graphicsMode; }
    QComboBox* GetGraphicsModeWhenMoving() const { return m_graphicsModeWhenMoving; }
    QCheckBox* GetCheck(std::string_view property) const;

protected:
    HRESULT DoDataExchange(bool save) override;

private:
    QComboBox* m_graphicsMode;
    QComboBox* m_graphicsModeWhenMoving;
    QCheckBox* m_fullColor;
    QCheckBox* m_dithering;
    QCheckBox* m_headlightOn;
    QCheckBox* m_preventCollisions;
    QCheckBox* m_highQualityText;
};

// A property page as a container reaches it: the object its class factory makes. It keeps the
// objects to edit, and the page's window from Activate to Deactivate (or until the container's
// window takes it along). The module counts it while it lives. UI thread.
class CPropertyPageObject : public ComObject<IPropertyPage> {
public:
    [[nodiscard]] HRESULT SetObjects(uint32_t count, IUnknown** objects) override;
    [[nodiscard]] HRESULT Activate(QWidget* parent, const RECT& position) override;
    [[nodiscard]] HRESULT Deactivate() override;
    [[nodiscard]] HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    [[nodiscard]] HRESULT Show(bool show) override;
    [[nodiscard]] HRESULT Apply() override;

protected:
    CPropertyPageObject(const char* caption, COlePropertyPage* (*makeWindow)(QWidget* parent));
    ~CPropertyPageObject() override;

private:
    const char* m_caption;
    COlePropertyPage* (*m_makeWindow)(QWidget* parent);
    std::vector<RefPtr<IDispatch>> m_objects;
    QPointer<COlePropertyPage> m_window;
};

// The object of one page class, as its class factory makes it.
template <typename Page> class PropertyPageObject final : public CPropertyPageObject {
public:
    PropertyPageObject()
        : CPropertyPageObject(
            Page::kCaption, [](QWidget* parent) -> COlePropertyPage* { return new Page(parent); })
    {
    }
};

} // namespace orbisk::control
