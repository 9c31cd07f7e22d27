#include "control/PropertyPages.h"

#include "control/OleControl.h"
#include "platform/com/Bstr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orbisk::control {

namespace {

// Pages are 250 x 110 dialog units.
constexpr int kPageWidth = 250;
constexpr int kPageHeight = 110;

} // namespace

COlePropertyPage::COlePropertyPage(QString caption, QWidget* parent)
    : QWidget(parent)
    , m_caption(std::move(caption))
{
    setFixedSize(DialogRect(0, 0, kPageWidth, kPageHeight).size());
}

void COlePropertyPage::SetControl(COleControl* control)
{
    m_control = control;
    if (m_control)
        UpdateFromControl();
}

QRect COlePropertyPage::DialogRect(int x, int y, int width, int height)
{
    // An 8-point sans-serif face averages 6 x 13 pixels: a dialog unit is a quarter of the
    // width and an eighth of the height.
    return QRect(x * 6 / 4, y * 13 / 8, width * 6 / 4, height * 13 / 8);
}

void COlePropertyPage::ExchangeText(bool save, std::string_view property, QLineEdit* edit)
{
    const ControlDispatchEntry* entry = m_control ? m_control->FindEntry(property) : nullptr;
    if (!entry)
        return;
    VARIANT value;
    VariantInit(&value);
    if (save) {
        value.vt = VT_BSTR;
        value.bstrVal = StringToBstr(edit->text().toStdString());
        (void)m_control->PutProperty(entry->id, value);
    } else if (Succeeded(m_control->GetProperty(entry->id, &value))
        && Succeeded(VariantChangeType(&value, &value, 0, VT_BSTR))) {
        edit->setText(QString::fromStdString(BstrToString(value.bstrVal)));
    }
    (void)VariantClear(&value);
}

void COlePropertyPage::ExchangeCheck(bool save, std::string_view property, QCheckBox* box)
{
    const ControlDispatchEntry* entry = m_control ? m_control->FindEntry(property) : nullptr;
    if (!entry)
        return;
    VARIANT value;
    VariantInit(&value);
    if (save) {
        value.vt = VT_BOOL;
        value.boolVal = box->isChecked() ? VARIANT_TRUE : VARIANT_FALSE;
        (void)m_control->PutProperty(entry->id, value);
    } else if (Succeeded(m_control->GetProperty(entry->id, &value))
        && Succeeded(VariantChangeType(&value, &value, 0, VT_BOOL))) {
        box->setChecked(value.boolVal != VARIANT_FALSE);
    }
    (void)VariantClear(&value);
}

void COlePropertyPage::ExchangeIndex(bool save, std::string_view property, QComboBox* box)
{
    const ControlDispatchEntry* entry = m_control ? m_control->FindEntry(property) : nullptr;
    if (!entry)
        return;
    VARIANT value;
    VariantInit(&value);
    if (save) {
        // The item's index is the property's value.
        if (box->currentIndex() < 0)
            return;
        value.vt = VT_I4;
        value.lVal = box->currentIndex();
        (void)m_control->PutProperty(entry->id, value);
    } else if (Succeeded(m_control->GetProperty(entry->id, &value))
        && Succeeded(VariantChangeType(&value, &value, 0, VT_I4))) {
        box->setCurrentIndex(value.lVal >= 0 && value.lVal < box->count() ? value.lVal : -1);
    }
    (void)VariantClear(&value);
}

COrbiskPropPage::COrbiskPropPage(QWidget* parent)
    : COlePropertyPage(QStringLiteral("General"), parent)
    , m_world(new QLineEdit(this))
    , m_browse(new QPushButton(QStringLiteral("&Browse..."), this))
{
    auto* label = new QLabel(QStringLiteral("&World:"), this);
    label->setGeometry(DialogRect(12, 15, 32, 10));
    label->setBuddy(m_world);
    m_world->setGeometry(DialogRect(11, 28, 178, 14));
    m_browse->setGeometry(DialogRect(196, 28, 41, 14));
    QObject::connect(m_browse, &QPushButton::clicked, [this] { OnBrowse(); });
}

void COrbiskPropPage::DoDataExchange(bool save)
{
    ExchangeText(save, "World", m_world);
}

void COrbiskPropPage::OnBrowse()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QString(), QStringLiteral("VRML 2.0 Files (*.wrl)"));
    if (!path.isEmpty())
        m_world->setText(path);
}

CDisplayPage::CDisplayPage(QWidget* parent)
    : COlePropertyPage(QStringLiteral("Display"), parent)
    , m_graphicsMode(new QComboBox(this))
    , m_graphicsModeWhenMoving(new QComboBox(this))
    , m_fullColor(new QCheckBox(QStringLiteral("&Full color"), this))
    , m_dithering(new QCheckBox(QStringLiteral("&Dithering"), this))
    , m_headlightOn(new QCheckBox(QStringLiteral("&Headlight on"), this))
    , m_preventCollisions(new QCheckBox(QStringLiteral("&Prevent collisions"), this))
    , m_highQualityText(new QCheckBox(QStringLiteral("High &Quality Text"), this))
{
    auto* still = new QLabel(QStringLiteral("&When not moving:"), this);
    still->setGeometry(DialogRect(18, 20, 61, 8));
    still->setBuddy(m_graphicsMode);
    m_graphicsMode->setGeometry(DialogRect(88, 18, 86, 14));
    m_graphicsMode->addItems({ QStringLiteral("Smooth shading"), QStringLiteral("Flat shading"),
        QStringLiteral("Wire frame") });
    auto* moving = new QLabel(QStringLiteral("When &moving:"), this);
    moving->setGeometry(DialogRect(18, 39, 60, 8));
    moving->setBuddy(m_graphicsModeWhenMoving);
    m_graphicsModeWhenMoving->setGeometry(DialogRect(88, 36, 86, 14));
    m_graphicsModeWhenMoving->addItems(
        { QStringLiteral("Smooth shading"), QStringLiteral("Flat shading"),
            QStringLiteral("Wire frame"), QStringLiteral("No change") });
    m_fullColor->setGeometry(DialogRect(18, 58, 59, 10));
    m_dithering->setGeometry(DialogRect(88, 57, 52, 10));
    m_headlightOn->setGeometry(DialogRect(152, 57, 63, 10));
    m_preventCollisions->setGeometry(DialogRect(96, 76, 105, 10));
    m_highQualityText->setGeometry(DialogRect(18, 77, 67, 10));
}

QCheckBox* CDisplayPage::GetCheck(std::string_view property) const
{
    if (property == "PreventCollisions")
        return m_preventCollisions;
    if (property == "Dithering")
        return m_dithering;
    if (property == "FullColor")
        return m_fullColor;
    if (property == "HeadlightOn")
        return m_headlightOn;
    if (property == "HighQualityText")
        return m_highQualityText;
    return nullptr;
}

void CDisplayPage::DoDataExchange(bool save)
{
    ExchangeCheck(save, "PreventCollisions", m_preventCollisions);
    ExchangeCheck(save, "Dithering", m_dithering);
    ExchangeCheck(save, "FullColor", m_fullColor);
    ExchangeCheck(save, "HeadlightOn", m_headlightOn);
    ExchangeCheck(save, "HighQualityText", m_highQualityText);
    ExchangeIndex(save, "GraphicsMode", m_graphicsMode);
    ExchangeIndex(save, "GraphicsModeWhenMoving", m_graphicsModeWhenMoving);
}

} // namespace orbisk::control
