/*
 * Implements the property pages from the container's calls down to the late-bound reads and
 * writes. The page object keeps the objects to edit and creates the window on activation; handing
 * the objects to the window fills its fields through the page's data exchange. Applying runs that
 * same exchange in the other direction, so one list of fields per page serves both. The content
 * remembered after each exchange decides which fields are written, which is why loading has to
 * come before the user's edits.
 */
#include "control/PropertyPages.h"

#include "control/ui/UIModal.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComModule.h"
#include "platform/com/ComQuery.h"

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

// The named argument every property put carries.
constexpr DISPID kDispidPropertyPut = -3;

// The object's dispatch id for a property; DISPID_UNKNOWN when it has none by that name.
DISPID PropertyId(IDispatch& object, std::string_view property)
{
    // Has to outlive the call below, since the array holds a bare pointer into it.
    BstrHolder name(StringToBstr(property));
    char16_t* names[] = { name.Get() };
    DISPID id = DISPID_UNKNOWN;
    // A failed call counts as an unknown name, whatever it left in the id.
    if (Failed(object.GetIDsOfNames(IID_NULL, names, 1, 0, &id)))
        return DISPID_UNKNOWN;
    return id;
}

// Whichever of the two failed first.
HRESULT FirstFailure(HRESULT first, HRESULT next)
{
    // Meant to be chained as result = FirstFailure(result, Step()): the step is evaluated as an
    // argument, so it runs even after an earlier failure. For S_OK, DISP_E_UNKNOWNNAME,
    // E_OUTOFMEMORY the chain ends with DISP_E_UNKNOWNNAME.
    return Failed(first) ? first : next;
}

// The control ids of the page dialogs, by which hosts and tests find the fields.
void NameById(QWidget* field, int id)
{
    // The id is kept as decimal text: 101 is found under the object name "101".
    field->setObjectName(QString::number(id));
}

} // namespace

COlePropertyPage::COlePropertyPage(QString caption, QWidget* parent)
    : QWidget(parent)
    , m_caption(std::move(caption))
{
    // The fields sit at absolute positions with no layout, so a resized page would not rearrange
    // them.
    setFixedSize(PageSize());
}

// A new set of objects reloads the fields, and edits not yet applied are replaced wherever the
// read succeeds. An empty set leaves the fields as they stand; Apply then has nothing to write to
// and succeeds.
void COlePropertyPage::SetObjects(std::vector<RefPtr<IDispatch>> objects)
{
    m_objects = std::move(objects);
    if (!m_objects.empty())
        UpdateFromControl();
}

QSize COlePropertyPage::PageSize()
{
    // Comes to 375 x 178 pixels: 250 * 6 / 4 and 110 * 13 / 8, the latter cut down from 178.75.
    return DialogRect(0, 0, kPageWidth, kPageHeight).size();
}

// Multiplies before dividing, since 6 / 4 alone would be 1 in integers. Each number is cut down on
// its own: (12, 15, 32, 10) becomes (18, 24, 48, 16).
QRect COlePropertyPage::DialogRect(int x, int y, int width, int height)
{
    // An 8-point sans-serif face averages 6 x 13 pixels: a dialog unit is a quarter of the
    // width and an eighth of the height.
    return QRect(x * 6 / 4, y * 13 / 8, width * 6 / 4, height * 13 / 8);
}

// The caller initializes value beforehand and clears it afterwards even when this returns false,
// because the property may have been fetched and only its conversion failed. The conversion is
// done in place, for example from a VT_I2 mode to the VT_I4 the list field wants.
bool COlePropertyPage::Read(std::string_view property, VARTYPE type, VARIANT* value) const
{
    if (m_objects.empty())
        return false;
    IDispatch& object = *m_objects.front();
    const DISPID id = PropertyId(object, property);
    if (id == DISPID_UNKNOWN)
        return false;
    DISPPARAMS none;
    return Succeeded(
               object.Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr))
        && Succeeded(VariantChangeType(value, value, 0, type));
}

// Goes on to the next object after a failure, so one object that lacks the property does not keep
// the others from getting it. With no objects the result is S_OK.
HRESULT COlePropertyPage::Write(std::string_view property, const VARIANT& value) const
{
    HRESULT result = S_OK;
    for (const RefPtr<IDispatch>& object : m_objects) {
        // Looked up for each object, since two objects may give the same name different ids.
        const DISPID id = PropertyId(*object, property);
        if (id == DISPID_UNKNOWN) {
            result = FirstFailure(result, DISP_E_UNKNOWNNAME);
            continue;
        }
        VARIANT argument;
        VariantInit(&argument);
        // Each object gets its own copy as the argument; the original stays with WriteChanged,
        // which clears it.
        if (Failed(VariantCopy(&argument, &value))) {
            result = FirstFailure(result, E_OUTOFMEMORY);
            continue;
        }
        DISPID named = kDispidPropertyPut;
        // Both counts are 1 because the single argument is also the named one, as automation
        // requires of a property put.
        DISPPARAMS params { &argument, &named, 1, 1 };
        result = FirstFailure(result,
            object->Invoke(
                id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr));
        (void)VariantClear(&argument);
    }
    return result;
}

// Takes over value and clears it whether or not it was written. The comparison is with the field's
// earlier content, not with the property's present value: a property changed elsewhere in the
// meantime is not overwritten by a field the user left alone. Changing "a.wrl" to "b.wrl" and back
// before applying writes nothing.
HRESULT COlePropertyPage::WriteChanged(
    std::string_view property, const QVariant& shown, VARIANT& value)
{
    HRESULT result = S_OK;
    const auto exchanged = m_exchanged.find(property);
    if (exchanged == m_exchanged.end() || exchanged->second != shown) {
        // If just one of several objects refuses the value, the content is not remembered, and the
        // next Apply writes it to all of them again.
        result = Write(property, value);
        // A write that failed is tried again by the next Apply.
        if (Succeeded(result))
            Remember(property, shown);
    }
    (void)VariantClear(&value);
    return result;
}

void COlePropertyPage::Remember(std::string_view property, QVariant shown)
{
    m_exchanged.insert_or_assign(std::string(property), std::move(shown));
}

HRESULT COlePropertyPage::ExchangeText(bool save, std::string_view property, QLineEdit* edit)
{
    VARIANT value;
    VariantInit(&value);
    if (save) {
        value.vt = VT_BSTR;
        // The string allocated here is released by the clearing in WriteChanged.
        value.bstrVal = StringToBstr(edit->text().toStdString());
        return WriteChanged(property, edit->text(), value);
    }
    if (Read(property, VT_BSTR, &value))
        edit->setText(QString::fromStdString(BstrToString(value.bstrVal)));
    (void)VariantClear(&value);
    // Remembers the field's own text, since a line edit may cut a long string short and the
    // difference would look like an edit. This also runs after a failed read, so a property that
    // could not be read is left alone until the user changes its field.
    Remember(property, edit->text());
    // A failed read is not reported: results matter only when saving.
    return S_OK;
}

HRESULT COlePropertyPage::ExchangeCheck(bool save, std::string_view property, QCheckBox* box)
{
    VARIANT value;
    VariantInit(&value);
    if (save) {
        value.vt = VT_BOOL;
        // Automation's true is -1, so the C++ bool is mapped explicitly instead of being assigned.
        value.boolVal = box->isChecked() ? VARIANT_TRUE : VARIANT_FALSE;
        return WriteChanged(property, box->isChecked(), value);
    }
    if (Read(property, VT_BOOL, &value))
        box->setChecked(value.boolVal != VARIANT_FALSE);
    (void)VariantClear(&value);
    Remember(property, box->isChecked());
    return S_OK;
}

// Relies on the items standing in the order of the property's values, starting at 0.
HRESULT COlePropertyPage::ExchangeIndex(bool save, std::string_view property, QComboBox* box)
{
    VARIANT value;
    VariantInit(&value);
    if (save) {
        // The item's index is the property's value; no item chosen leaves the property alone.
        if (box->currentIndex() < 0)
            return S_OK;
        value.vt = VT_I4;
        value.lVal = box->currentIndex();
        return WriteChanged(property, box->currentIndex(), value);
    }
    // A value without an item selects nothing: 3 in a list of three items gives -1. Saving skips
    // that state, so the property keeps its 3 until the user picks an item.
    if (Read(property, VT_I4, &value))
        box->setCurrentIndex(value.lVal >= 0 && value.lVal < box->count() ? value.lVal : -1);
    (void)VariantClear(&value);
    Remember(property, box->currentIndex());
    return S_OK;
}

COrbiskPropPage::COrbiskPropPage(QWidget* parent)
    : COlePropertyPage(QString::fromUtf8(kCaption), parent)
    , m_world(new QLineEdit(this))
    , m_browse(new QPushButton(QStringLiteral("&Browse..."), this))
{
    auto* label = new QLabel(QStringLiteral("&World:"), this);
    label->setGeometry(DialogRect(12, 15, 32, 10));
    // Makes the label's shortcut key move the focus to the edit field.
    label->setBuddy(m_world);
    m_world->setGeometry(DialogRect(11, 28, 178, 14));
    m_browse->setGeometry(DialogRect(196, 28, 41, 14));
    NameById(m_world, 101);
    NameById(m_browse, 1034);
    // The button is a child of the page and goes with it, which ends the connection that holds
    // this pointer.
    QObject::connect(m_browse, &QPushButton::clicked, [this] { OnBrowse(); });
}

HRESULT COrbiskPropPage::DoDataExchange(bool save)
{
    return ExchangeText(save, "World", m_world);
}

void COrbiskPropPage::OnBrowse()
{
    auto* dialog
        = new QFileDialog(this, QString(), QString(), QStringLiteral("VRML 2.0 Files (*.wrl)"));
    // Limits the choice to a single file that exists, so the first selected name is the whole
    // answer.
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The answer may be empty, so it is tested before its result is looked at. A picked file only
    // changes the text; the world is written by the next Apply.
    const auto answered = RunModal(dialog);
    if (answered && answered->result() == QDialog::Accepted && !answered->selectedFiles().isEmpty())
        m_world->setText(answered->selectedFiles().first());
}

CDisplayPage::CDisplayPage(QWidget* parent)
    : COlePropertyPage(QString::fromUtf8(kCaption), parent)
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
    // The items' order is the numbering of GraphicsModeValue, and it must be filled in before the
    // first exchange, which checks values against the item count.
    m_graphicsMode->addItems({ QStringLiteral("Smooth shading"), QStringLiteral("Flat shading"),
        QStringLiteral("Wire frame") });
    auto* moving = new QLabel(QStringLiteral("When &moving:"), this);
    moving->setGeometry(DialogRect(18, 39, 60, 8));
    moving->setBuddy(m_graphicsModeWhenMoving);
    m_graphicsModeWhenMoving->setGeometry(DialogRect(88, 36, 86, 14));
    // The same three modes at the same positions, with NOCHANGE as item 3.
    m_graphicsModeWhenMoving->addItems(
        { QStringLiteral("Smooth shading"), QStringLiteral("Flat shading"),
            QStringLiteral("Wire frame"), QStringLiteral("No change") });
    m_fullColor->setGeometry(DialogRect(18, 58, 59, 10));
    m_dithering->setGeometry(DialogRect(88, 57, 52, 10));
    m_headlightOn->setGeometry(DialogRect(152, 57, 63, 10));
    m_preventCollisions->setGeometry(DialogRect(96, 76, 105, 10));
    m_highQualityText->setGeometry(DialogRect(18, 77, 67, 10));
    NameById(m_graphicsMode, 1024);
    NameById(m_graphicsModeWhenMoving, 1027);
    NameById(m_fullColor, 1009);
    NameById(m_dithering, 1014);
    NameById(m_headlightOn, 1002);
    NameById(m_preventCollisions, 1003);
    NameById(m_highQualityText, 1033);
}

// Takes the names used in the data exchange below, with exact case. Any other name gives null,
// including GraphicsMode, whose field is a list.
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

// All seven fields are exchanged even if one fails. Should the writes of Dithering and
// GraphicsMode both fail, the caller gets the error of Dithering, which comes first.
HRESULT CDisplayPage::DoDataExchange(bool save)
{
    HRESULT result = ExchangeCheck(save, "PreventCollisions", m_preventCollisions);
    result = FirstFailure(result, ExchangeCheck(save, "Dithering", m_dithering));
    result = FirstFailure(result, ExchangeCheck(save, "FullColor", m_fullColor));
    result = FirstFailure(result, ExchangeCheck(save, "HeadlightOn", m_headlightOn));
    result = FirstFailure(result, ExchangeCheck(save, "HighQualityText", m_highQualityText));
    result = FirstFailure(result, ExchangeIndex(save, "GraphicsMode", m_graphicsMode));
    return FirstFailure(
        result, ExchangeIndex(save, "GraphicsModeWhenMoving", m_graphicsModeWhenMoving));
}

// Keeps the caption as a bare pointer, so it must outlive the object; the page classes pass string
// constants. No window is made until Activate.
CPropertyPageObject::CPropertyPageObject(
    const char* caption, COlePropertyPage* (*makeWindow)(QWidget* parent))
    : m_caption(caption)
    , m_makeWindow(makeWindow)
{
    ComModule::ObjectMade();
}

CPropertyPageObject::~CPropertyPageObject()
{
    // The window may already have gone with its parent; the guarded pointer is null then and the
    // delete does nothing. The module's count drops only after the window is destroyed.
    delete m_window.data();
    ComModule::ObjectGone();
}

HRESULT CPropertyPageObject::SetObjects(uint32_t count, IUnknown** objects)
{
    if (count > 0 && !objects)
        return E_POINTER;
    // Collected aside first, so that one object without a late-bound interface leaves the previous
    // set in place.
    std::vector<RefPtr<IDispatch>> dispatches;
    for (uint32_t i = 0; i < count; ++i) {
        RefPtr<IDispatch> dispatch = QueryAs<IDispatch>(objects[i]);
        if (!dispatch)
            return E_NOINTERFACE;
        dispatches.push_back(std::move(dispatch));
    }
    m_objects = std::move(dispatches);
    // A window already open is reloaded at once; otherwise Activate passes the objects on.
    if (m_window)
        m_window->SetObjects(m_objects);
    return S_OK;
}

HRESULT CPropertyPageObject::Activate(QWidget* parent, const RECT& position)
{
    // One window at a time. If the container's window destroyed the last one, the pointer is null
    // and activation works again without Deactivate.
    if (m_window)
        return E_UNEXPECTED;
    m_window = m_makeWindow(parent);
    // Only the corner of the rectangle is used, as the page's size is fixed.
    m_window->move(position.left, position.top);
    // Comes before show, so the page first appears with its values filled in.
    m_window->SetObjects(m_objects);
    m_window->show();
    return S_OK;
}

HRESULT CPropertyPageObject::Deactivate()
{
    if (!m_window)
        return E_UNEXPECTED;
    // Deleting the window also nulls the guarded pointer, which lets a later Activate succeed.
    // Edits not applied are lost with the window.
    delete m_window.data();
    return S_OK;
}

HRESULT CPropertyPageObject::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    // By COM's rules the title belongs to the caller, who frees it. The page can be described
    // before it has a window, since caption and size do not depend on one.
    info->title = StringToBstr(m_caption);
    const QSize size = COlePropertyPage::PageSize();
    info->width = size.width();
    info->height = size.height();
    return S_OK;
}

HRESULT CPropertyPageObject::Show(bool show)
{
    if (!m_window)
        return E_UNEXPECTED;
    // Hiding keeps the window and its pending edits, unlike Deactivate.
    m_window->setVisible(show);
    return S_OK;
}

HRESULT CPropertyPageObject::Apply()
{
    if (!m_window)
        return E_UNEXPECTED;
    // Passes on the first failed write, or success when no field had changed.
    return m_window->Apply();
}

} // namespace orbisk::control
