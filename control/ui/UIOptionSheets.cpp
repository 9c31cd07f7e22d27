/*
 * Builds the tabbed option dialogs and carries the user's choices back into an options object. A
 * sheet copies the caller's options into m_options, then its constructor adds pages that hold a
 * reference to that copy and load their controls from it once, at construction. Nothing is written
 * while the user edits. On OK, accept() asks each page that was shown to Save(), which puts the
 * control states through the setters of the copy, and the caller fetches the copy with
 * GetOptions(). Cancel leaves the copy as it was.
 */
#include "control/ui/UIOptionSheets.h"

#include "control/ui/UIDialogUnits.h"
#include "control/ui/UIStrings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orbisk::control {

namespace {

// List index by quality: smooth 2, flat 1, wire frame 0, no change 3.
constexpr int32_t kQualityOfIndex[] = { 2, 1, 0, 3 };

// Control ids become object names in decimal. They are unique within one sheet only: 1013 is the
// "Medium" speed radio in the world properties and the rotation box in the options sheet.
QString IdName(int32_t id) { return QString::number(id); }

// The group needs no parent here because adding it to the page's layout reparents it. Its inner
// layout must exist on return, since AddRadio and AddCheckBox place their controls through
// parent->layout().
QGroupBox* AddGroup(QVBoxLayout* layout, const QString& title, const QString& text = {})
{
    auto* group = new QGroupBox(title);
    auto* inner = new QVBoxLayout(group);
    if (!text.isEmpty()) {
        auto* label = new QLabel(text);
        label->setWordWrap(true);
        inner->addWidget(label);
    }
    layout->addWidget(group);
    return group;
}

// Two numbers with separate uses: id only names the widget, while index is its id in the button
// group, which button() and checkedId() work with.
QRadioButton* AddRadio(QWidget* parent, QButtonGroup* group, int32_t id, int index, const QString& text)
{
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(IdName(id));
    group->addButton(radio, index);
    parent->layout()->addWidget(radio);
    return radio;
}

} // namespace

// The page keeps a reference, so it has to be given an object that outlives its use, as the
// sheet's own m_options does.
UIOptionPage::UIOptionPage(UIOptions& options, const QString& caption)
    : m_options(options)
    , m_caption(caption)
{
    setFont(DialogFont());
}

void UIOptionPage::showEvent(QShowEvent* event)
{
    // Set once and never cleared: a page the user opened and then left for another tab is still
    // saved. The tab widget shows only its current page, so a tab never opened keeps false.
    m_shown = true;
    QWidget::showEvent(event);
}

// The parent must already have a layout; the page constructors therefore create theirs before
// adding any box.
QCheckBox* UIOptionPage::AddCheckBox(QWidget* parent, int32_t id, const QString& text, int32_t value)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(IdName(id));
    // Any nonzero value shows as ticked, and Save() passes the box's bool on, so a shown page
    // writes back 0 or 1 whatever the number was.
    box->setChecked(value != 0);
    parent->layout()->addWidget(box);
    return box;
}

// Unlike AddCheckBox, this does not place the control in a layout: the caller does, after the
// label that belongs above it.
QComboBox* UIOptionPage::AddQualityList(QWidget* parent, int32_t id, int32_t quality, bool whenMoving)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(IdName(id));
    list->addItems({ QStringLiteral("Smooth shading"), QStringLiteral("Flat shading"),
        QStringLiteral("Wire frame") });
    if (whenMoving)
        list->addItem(QStringLiteral("No change"));
    // The search covers only the entries present. Quality 3 selects index 3 in the list for
    // moving, but finds nothing in the three-entry list and leaves -1.
    int index = -1;
    for (int i = 0; i < list->count(); ++i) {
        if (kQualityOfIndex[i] == quality)
            index = i;
    }
    // Needed even for -1: a combo box selects its first entry when items are added to an empty
    // one, which would show "Smooth shading" for an unknown quality.
    list->setCurrentIndex(index);
    return list;
}

// An empty result makes Save() skip the setter, so a quality the list could not show survives an
// OK unchanged.
std::optional<int32_t> UIOptionPage::SelectedQuality(const QComboBox* list)
{
    int index = list->currentIndex();
    if (index < 0 || index >= list->count())
        return std::nullopt;
    return kQualityOfIndex[index];
}

UIGeneralPropPage::UIGeneralPropPage(UIOptions& options)
    : UIOptionPage(options, QStringLiteral("General"))
{
    auto* layout = new QHBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("World:"), this);
    label->setObjectName(IdName(1000));
    // Starts empty; GetWorldText() hands out the label so that its text can be set from outside.
    m_worldText = new QLabel(QString(), this);
    m_worldText->setObjectName(IdName(1001));
    layout->addWidget(label);
    layout->addWidget(m_worldText, 1);
    layout->setAlignment(Qt::AlignTop);
}

UIDisplayPropPage::UIDisplayPropPage(UIOptions& options)
    : UIOptionPage(options, QStringLiteral("Display"))
{
    auto* layout = new QVBoxLayout(this);
    QGroupBox* quality = AddGroup(layout, QStringLiteral("&Image Quality"));
    quality->layout()->addWidget(new QLabel(QStringLiteral("&When not moving:")));
    m_quality = AddQualityList(quality, 1025, options.GetRenderQuality(), false);
    quality->layout()->addWidget(m_quality);
    quality->layout()->addWidget(new QLabel(QStringLiteral("When &moving:")));
    m_qualityWhenMoving = AddQualityList(quality, 1026, options.GetRenderQualityWhenMoving(), true);
    quality->layout()->addWidget(m_qualityWhenMoving);
    m_fullColor = AddCheckBox(this, 1019, QStringLiteral("&Full color"), options.GetFullColor());
    m_dithering = AddCheckBox(this, 1020, QStringLiteral("&Dithering"), options.GetDithering());
    m_headlight = AddCheckBox(this, 1002, QStringLiteral("&Headlight on"), options.GetHeadlight());
    layout->addStretch();
}

// The setters notify listeners, but the sheet's copy begins with none, because copying options
// does not copy the listener list. The caller's object learns nothing until it is given the copy.
void UIDisplayPropPage::Save()
{
    m_options.SetDithering(m_dithering->isChecked());
    m_options.SetFullColor(m_fullColor->isChecked());
    m_options.SetHeadlight(m_headlight->isChecked());
    if (auto quality = SelectedQuality(m_quality))
        m_options.SetRenderQuality(*quality);
    if (auto quality = SelectedQuality(m_qualityWhenMoving))
        m_options.SetRenderQualityWhenMoving(*quality);
}

UIMovementPropPage::UIMovementPropPage(UIOptions& options)
    : UIOptionPage(options, QStringLiteral("Movement"))
{
    auto* layout = new QVBoxLayout(this);
    QGroupBox* movement = AddGroup(layout, QStringLiteral("Movement"));
    // Each button group is exclusive on its own, so choosing a speed does not clear the mode.
    m_mode = new QButtonGroup(this);
    const QString modes[] = { QStringLiteral("&Walk"), QStringLiteral("&Pan"),
        QStringLiteral("&Turn"), QStringLiteral("&Roll") };
    // The radios get the names 1004 to 1007 and the group indices 0 to 3.
    for (int i = 0; i < 4; ++i)
        AddRadio(movement, m_mode, 1004 + i, i, modes[i]);
    QGroupBox* speed = AddGroup(layout, QStringLiteral("Speed"));
    m_speed = new QButtonGroup(this);
    const QString speeds[] = { QStringLiteral("&Very slow"), QStringLiteral("&Slow"),
        QStringLiteral("&Medium"), QStringLiteral("&Fast"), QStringLiteral("V&ery fast") };
    for (int i = 0; i < 5; ++i)
        AddRadio(speed, m_speed, 1011 + i, i, speeds[i]);
    m_preventCollisions = AddCheckBox(
        this, 1003, QStringLiteral("&Prevent collisions"), options.GetPreventCollisions());
    layout->addStretch();

    // Walk, pan, turn and roll have radios; study and go to show none.
    constexpr int kIndexOfMode[] = { 0, 1, 2, -1, 3, -1 };
    int mode = options.GetCurrentMode();
    // The range test must come before the table lookup, as the options accept any number. Mode 4
    // gives index 3, the "Roll" radio; mode 3 gives -1 and no radio is checked.
    if (mode >= 0 && mode <= 5 && kIndexOfMode[mode] >= 0)
        m_mode->button(kIndexOfMode[mode])->setChecked(true);
    int speedIndex = options.GetNavigationSpeed();
    // Speeds need no table: the number is the radio's index, so 2 checks "Medium".
    if (speedIndex >= 0 && speedIndex <= 4)
        m_speed->button(speedIndex)->setChecked(true);
}

void UIMovementPropPage::Save()
{
    // The inverse of kIndexOfMode in the constructor; change both together. Index 3 goes back to
    // mode 4, because mode 3 has no radio.
    constexpr int32_t kModeOfIndex[] = { 0, 1, 2, 4 };
    m_options.SetPreventCollisions(m_preventCollisions->isChecked());
    // checkedId() is -1 when no radio is checked, so a mode without a radio is kept unless the
    // user picks another.
    if (int index = m_mode->checkedId(); index >= 0)
        m_options.SetCurrentMode(kModeOfIndex[index]);
    if (int index = m_speed->checkedId(); index >= 0)
        m_options.SetNavigationSpeed(index);
}

UIOptionsGeneralPage::UIOptionsGeneralPage(UIOptions& options)
    : UIOptionPage(options, QStringLiteral("General"))
{
    auto* layout = new QVBoxLayout(this);
    QGroupBox* download = AddGroup(layout, QStringLiteral("&Download"),
        QStringLiteral("For faster downloads, you can turn off texture loading."));
    m_loadTextures
        = AddCheckBox(download, 1008, QStringLiteral("&Load textures"), options.GetLoadTextures());
    QGroupBox* acceleration = AddGroup(layout, QStringLiteral("&Hardware Acceleration"),
        QStringLiteral("Orbisk can take advantage of features of your display in order to provide "
                       "better performance. "));
    m_useAcceleration = AddCheckBox(acceleration, 1015, QStringLiteral("&Use hardware acceleration"),
        options.GetUseAcceleration());
    QGroupBox* rotation = AddGroup(layout, QStringLiteral("&Object Rotation"),
        QStringLiteral("When Orbisk is in Study mode, you can cause an object to rotate "
                       "automatically by clicking on it and dragging in the direction you'd like "
                       "it to rotate."));
    m_autoRotate = AddCheckBox(
        rotation, 1013, QStringLiteral("&Rotate objects automatically"), options.GetAutoRotate());
    QGroupBox* device = AddGroup(layout, QStringLiteral("&Navigation Device"),
        QStringLiteral("You can use a joystick device to control navigation in Orbisk."));
    m_joystick = AddCheckBox(device, 1032, QStringLiteral("Use &Joystick"), options.GetJoystick());
    layout->addStretch();
}

void UIOptionsGeneralPage::Save()
{
    m_options.SetUseAcceleration(m_useAcceleration->isChecked());
    m_options.SetAutoRotate(m_autoRotate->isChecked());
    m_options.SetLoadTextures(m_loadTextures->isChecked());
    m_options.SetJoystick(m_joystick->isChecked());
}

UIOptionsWorldsPage::UIOptionsWorldsPage(UIOptions& options)
    : UIOptionPage(options, QStringLiteral("Worlds"))
{
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Worlds you visit will have these initial settings, "
                                            "unless the world itself overrides them."),
        this);
    intro->setObjectName(IdName(1010));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    QGroupBox* display = AddGroup(layout, QStringLiteral("Display"));
    display->layout()->addWidget(new QLabel(QStringLiteral("When not moving:")));
    m_quality = AddQualityList(display, 1024, options.GetRenderQuality(), false);
    display->layout()->addWidget(m_quality);
    display->layout()->addWidget(new QLabel(QStringLiteral("When moving:")));
    m_qualityWhenMoving = AddQualityList(display, 1027, options.GetRenderQualityWhenMoving(), true);
    display->layout()->addWidget(m_qualityWhenMoving);
    m_fullColor = AddCheckBox(display, 1009, QStringLiteral("&Full color"), options.GetFullColor());
    m_dithering = AddCheckBox(display, 1014, QStringLiteral("&Dithering"), options.GetDithering());
    m_headlight = AddCheckBox(display, 1002, QStringLiteral("&Headlight on"), options.GetHeadlight());
    m_highQualityText = AddCheckBox(
        display, 1033, QStringLiteral("High &Quality Text"), options.GetHighQualityText());
    // This box and the toolbar box have the page itself as parent, so they land below the
    // "Display" group rather than inside it.
    m_preventCollisions = AddCheckBox(
        this, 1003, QStringLiteral("&Prevent collisions"), options.GetPreventCollisions());
    m_showToolbar = AddCheckBox(this, 1012, QStringLiteral("&Show toolbar"), options.GetDashboardOn());
    layout->addStretch();
}

void UIOptionsWorldsPage::Save()
{
    // A tick takes effect only while the dashboard is enabled in the copy; SetDashboardOn
    // otherwise keeps the previous value. Clearing it works in either case.
    m_options.SetDashboardOn(m_showToolbar->isChecked());
    m_options.SetPreventCollisions(m_preventCollisions->isChecked());
    m_options.SetDithering(m_dithering->isChecked());
    m_options.SetFullColor(m_fullColor->isChecked());
    m_options.SetHeadlight(m_headlight->isChecked());
    m_options.SetHighQualityText(m_highQualityText->isChecked());
    if (auto quality = SelectedQuality(m_quality))
        m_options.SetRenderQuality(*quality);
    if (auto quality = SelectedQuality(m_qualityWhenMoving))
        m_options.SetRenderQualityWhenMoving(*quality);
}

// Only the frame is built here. The derived constructors add the pages, which need m_options to be
// constructed already, and then call Finish().
UIOptionSheet::UIOptionSheet(const UIOptions& options, const QString& caption, QWidget* parent)
    : QDialog(parent)
    , m_options(options)
{
    setWindowTitle(caption);
    setFont(DialogFont());
    setMinimumWidth(DialogUnitsToPixels(252, 0).width());
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    // accept() is virtual, so naming the base function in the connection still runs
    // UIOptionSheet::accept() and with it the saving of pages.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void UIOptionSheet::AddPage(UIOptionPage* page)
{
    // The tab widget becomes the page's owner through addTab; m_pages only borrows the pointers
    // for accept().
    m_pages.push_back(page);
    m_tabs->addTab(page, page->GetCaption());
}

// Call it after the last AddPage(), as the index is checked against the tabs present. With an
// index out of range the first tab added stays current.
void UIOptionSheet::Finish(int firstPage)
{
    if (firstPage >= 0 && firstPage < m_tabs->count())
        m_tabs->setCurrentIndex(firstPage);
}

// The pages of a sheet write different options, so the order of saving does not affect the result.
void UIOptionSheet::accept()
{
    for (UIOptionPage* page : m_pages) {
        if (page->WasShown())
            page->Save();
    }
    // Comes last because it ends the modal loop: by the time the caller resumes, the copy holds
    // every saved page.
    QDialog::accept();
}

UIWorldPropertiesSheet::UIWorldPropertiesSheet(
    const UIOptions& options, const QString& caption, QWidget* parent, int firstPage)
    : UIOptionSheet(options, caption, parent)
{
    // Pages must get m_options, the sheet's copy, and not the constructor's const parameter.
    AddPage(new UIGeneralPropPage(m_options));
    AddPage(new UIDisplayPropPage(m_options));
    AddPage(new UIMovementPropPage(m_options));
    Finish(firstPage);
}

// A firstPage of 1 opens the sheet on "Worlds".
UIOptionsSheet::UIOptionsSheet(const UIOptions& options, QWidget* parent, int firstPage)
    : UIOptionSheet(options, QString::fromStdString(LoadUIString(kStrOptionsCaption)), parent)
{
    AddPage(new UIOptionsGeneralPage(m_options));
    AddPage(new UIOptionsWorldsPage(m_options));
    Finish(firstPage);
}

} // namespace orbisk::control
