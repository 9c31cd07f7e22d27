#include "control/ui/UIOptionSheets.h"

#include "UITestSupport.h"
#include "control/ui/UIControlWindow.h"
#include "render/RenderSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace orbisk::control {
namespace {

// Finds a control by its numeric id, which the sheets use in decimal as the object name. A missing
// control is reported with its id, and null is returned.
template <typename T> T* Control(QWidget* sheet, int id)
{
    T* control = sheet->findChild<T*>(QString::number(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

// The pages are no Qt objects of their own type: find them by their C++ type.
template <typename T> T* Page(QWidget* sheet)
{
    for (QWidget* child : sheet->findChildren<QWidget*>()) {
        if (auto* page = dynamic_cast<T*>(child))
            return page;
    }
    return nullptr;
}

// Brings up a page by its position, counted from 0.
void ShowTab(QWidget* sheet, int index)
{
    sheet->findChild<QTabWidget*>()->setCurrentIndex(index);
}
void Press(QWidget* sheet, const char* button)
{
    sheet->findChild<QPushButton*>(button)->click();
}

// Gives each test one control window with its own options and a recording browser, over an emptied
// settings store.
class UIOptionSheetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is emptied before the window is made, because the first window of the process
        // loads the sheet defaults from it.
        test::ClearSettingsStore();
        window = std::make_unique<UIControlWindow>(
            &host, nullptr, UIWindow::Services { engine.browser.Get() });
        window->resize(400, 300);
        window->SetOptions(&options);
    }

    // Reads a value under the window's main key. "absent" marks a value that was never stored,
    // which keeps it apart from an empty one.
    std::string Store(const char* name) const
    {
        return Registry::GetString(RegistryRoot::CurrentUser, window->GetMainKeyPath(), name)
            .value_or("absent");
    }

    // The window holds pointers to the host and the options and uses the engine's browser. It is
    // declared last so that it is destroyed first, while they still exist.
    int host = 0;
    UIOptions options;
    test::WindowRequests engine { &host };
    std::unique_ptr<UIControlWindow> window;
};

TEST_F(UIOptionSheetsTest, WorldPropertiesOkSendsOneWholeRecord)
{
    // Neither value is edited in the sheet, so both must come through the OK unchanged, even the
    // mode that no radio button can show.
    options.SetCurrentMode(3);
    options.SetFullColor(1);
    test::WithNextModal([](QWidget* sheet) {
        EXPECT_EQ(sheet->windowTitle(), "Properties for object");
        EXPECT_EQ(Control<QLabel>(sheet, 1000)->text(), "World:");
        EXPECT_EQ(Control<QLabel>(sheet, 1001)->text(), "");
        test::SaveScreenshot(sheet, "world-properties-general");
        ShowTab(sheet, 1);
        // The list position is not the quality itself: entry 2 is stored as quality 0, as checked
        // below.
        Control<QComboBox>(sheet, 1025)->setCurrentIndex(2);
        Control<QCheckBox>(sheet, 1020)->setChecked(true);
        test::SaveScreenshot(sheet, "world-properties-display");
        ShowTab(sheet, 2);
        // Study mode has no radio of its own.
        EXPECT_EQ(Page<UIMovementPropPage>(sheet)->GetModeGroup()->checkedId(), -1);
        test::SaveScreenshot(sheet, "world-properties-movement");
        Press(sheet, "ok");
    });
    window->OnWorldProperties();
    EXPECT_EQ(options.GetRenderQuality(), 0);
    EXPECT_EQ(options.GetDithering(), 1);
    EXPECT_EQ(options.GetFullColor(), 1);
    EXPECT_EQ(options.GetCurrentMode(), 3);
    // Two edits on one page still make a single record, and it must equal the whole of the
    // options, not just the changed fields.
    ASSERT_EQ(engine.Records().size(), 1u);
    RenderSettings expected;
    options.ToRenderSettings(expected);
    EXPECT_TRUE(*engine.Records()[0] == expected);
}

TEST_F(UIOptionSheetsTest, CancelChangesNothing)
{
    // The settings are copied before the sheet opens, so that any field the cancelled edits leaked
    // into shows up in the comparison.
    RenderSettings before;
    options.ToRenderSettings(before);
    test::WithNextModal([](QWidget* sheet) {
        ShowTab(sheet, 1);
        Control<QComboBox>(sheet, 1025)->setCurrentIndex(1);
        Control<QCheckBox>(sheet, 1002)->setChecked(false);
        ShowTab(sheet, 2);
        Control<QAbstractButton>(sheet, 1007)->setChecked(true);
        Press(sheet, "cancel");
    });
    window->OnWorldProperties();
    RenderSettings after;
    options.ToRenderSettings(after);
    EXPECT_TRUE(after == before);
    EXPECT_EQ(options.GetCurrentMode(), 0);
    EXPECT_TRUE(engine.Records().empty());

    // The same for the Options sheet, where a leak could also reach the browser, the store or the
    // shared defaults.
    test::WithNextModal([](QWidget* sheet) {
        Control<QCheckBox>(sheet, 1032)->setChecked(true);
        ShowTab(sheet, 1);
        Control<QCheckBox>(sheet, 1012)->setChecked(false);
        Press(sheet, "cancel");
    });
    window->OnOptions();
    EXPECT_TRUE(engine.Posts().empty());
    EXPECT_EQ(Store("Joystick"), "absent");
    EXPECT_EQ(SheetDefaultOptions().GetJoystick(), 0);
}

TEST_F(
    UIOptionSheetsTest, TheOptionsSheetSavesTheDefaultsAndPassesOnlyRotationAccelerationAndJoystick)
{
    // The defaults are shared by the whole process, so values left by an earlier test are cleared
    // first.
    SheetDefaultOptions() = UIOptions();
    test::WithNextModal([](QWidget* sheet) {
        EXPECT_EQ(sheet->windowTitle(), "Orbisk Options");
        test::SaveScreenshot(sheet, "options-general");
        auto* acceleration = Control<QCheckBox>(sheet, 1015);
        // Switched twice, the box ends where it began. The posts checked below therefore hold no
        // acceleration request, although the control was touched.
        acceleration->setChecked(!acceleration->isChecked());
        acceleration->setChecked(!acceleration->isChecked());
        Control<QCheckBox>(sheet, 1032)->setChecked(true);
        ShowTab(sheet, 1);
        test::SaveScreenshot(sheet, "options-worlds");
        Control<QComboBox>(sheet, 1024)->setCurrentIndex(1);
        Press(sheet, "ok");
    });
    window->OnOptions();
    // Comparing the whole list fixes the order and also proves that nothing else was sent, such as
    // the changed render quality.
    EXPECT_EQ(engine.Posts(), (std::vector<std::string> { "rotate all 0", "joystick all 1" }));
    EXPECT_EQ(options.GetJoystick(), 1);
    // The world options reach the defaults and the store, not the running control.
    EXPECT_EQ(options.GetRenderQuality(), 2);
    EXPECT_EQ(SheetDefaultOptions().GetRenderQuality(), 1);
    EXPECT_EQ(Store("Joystick"), "1");
    EXPECT_EQ(Store("RenderQuality"), "1");
    // A control made afterwards starts from them.
    UIOptions later;
    later.LoadFromRegistry(window->GetMainKeyPath());
    EXPECT_EQ(later.GetRenderQuality(), 1);
    EXPECT_EQ(later.GetJoystick(), 1);
}

// The acceleration chosen in the Options sheet reaches every browser with one request, and
// every control's own options with it: a World Properties OK of any control afterwards sends the
// new value, never the old one back.
TEST_F(UIOptionSheetsTest, TheOptionsSheetsAccelerationBecomesEveryControlsOwn)
{
    SheetDefaultOptions() = UIOptions();
    int otherHost = 0;
    test::WindowRequests otherEngine { &otherHost };
    UIOptions otherOptions;
    UIControlWindow other(&otherHost, nullptr, UIWindow::Services { otherEngine.browser.Get() });
    other.SetOptions(&otherOptions);
    // Both directions are tried in turn, so the second round has to replace the value that the
    // first one spread.
    for (const bool on : { true, false }) {
        SCOPED_TRACE(on);
        // Requests of the previous round are dropped, so the counts below belong to this round
        // alone.
        engine.browser->Forget();
        otherEngine.browser->Forget();
        test::WithNextModal([on](QWidget* sheet) {
            Control<QCheckBox>(sheet, 1015)->setChecked(on);
            Press(sheet, "ok");
        });
        window->OnOptions();
        EXPECT_EQ(engine.Posts(),
            (std::vector<std::string> { "rotate all 0", on ? "accel all 1" : "accel all 0" }));
        // The request covers all browsers, so it goes out once, through the window whose sheet was
        // used, and not again through the other.
        EXPECT_TRUE(otherEngine.Posts().empty());
        EXPECT_EQ(options.GetUseAcceleration(), on ? 1 : 0);
        EXPECT_EQ(otherOptions.GetUseAcceleration(), on ? 1 : 0);
        // Pressing OK without an edit sends each control's own options, which would reveal a
        // control still holding the old acceleration.
        for (UIControlWindow* properties : { window.get(), &other }) {
            test::WithNextModal([](QWidget* sheet) { Press(sheet, "ok"); });
            properties->OnWorldProperties();
        }
        for (test::WindowRequests* requests : { &engine, &otherEngine }) {
            const auto records = requests->Records();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0]->hardwareAcceleration, on ? 1 : 0);
        }
    }
    // Puts the shared defaults back for the tests that follow.
    SheetDefaultOptions() = UIOptions();
}

TEST_F(UIOptionSheetsTest, AWindowMadeWhenNoneExistsTakesTheStoredDefaults)
{
    // The fixture's window must go first: the defaults are reloaded only by a window made while no
    // other is alive.
    window.reset();
    ASSERT_EQ(UIWindow::LiveCount(), 0);
    Registry::SetString(RegistryRoot::CurrentUser, kOptionsKeyPath, "Dithering", "1");
    UIControlWindow first(&host, nullptr, UIWindow::Services { engine.browser.Get() });
    EXPECT_EQ(SheetDefaultOptions().GetDithering(), 1);
    // Only the first window of the process reloads them.
    Registry::SetString(RegistryRoot::CurrentUser, kOptionsKeyPath, "Dithering", "0");
    // The first window is still alive here, so the changed store is not read and Dithering stays
    // 1.
    UIControlWindow second(&host, nullptr, UIWindow::Services { engine.browser.Get() });
    EXPECT_EQ(SheetDefaultOptions().GetDithering(), 1);
    SheetDefaultOptions() = UIOptions();
}

TEST_F(UIOptionSheetsTest, AQualityOutsideTheListIsShownUnselectedAndKept)
{
    // Quality 7 has no entry in the list. The box shows no selection (-1), and OK must keep the 7
    // instead of storing something made from that -1.
    options.SetRenderQuality(7);
    test::WithNextModal([](QWidget* sheet) {
        ShowTab(sheet, 1);
        EXPECT_EQ(Control<QComboBox>(sheet, 1025)->currentIndex(), -1);
        Press(sheet, "ok");
    });
    window->OnWorldProperties();
    EXPECT_EQ(options.GetRenderQuality(), 7);
}

} // namespace
} // namespace orbisk::control
