/*
 * Tests the options object behind the control's settings: its setters, the notices to its
 * listeners, copying, and loading and saving through the registry store. A notice belongs to a
 * numbered slot, and RecordingListener turns the callbacks into pairs of slot and value, so a test
 * can compare the exact sequence. An option can be set explicitly even to its default value; that
 * sends no notice but fixes the value against later defaults. Store and Stored reach the current
 * user's options key directly, without going through the options object.
 */
#include "control/ui/UIOptions.h"

#include "platform/registry/Registry.h"
#include "render/RenderSettings.h"
#include "tests/support/RegistryStore.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orbisk::control {
namespace {

// Records every notice as (slot, value); may remove itself on a chosen slot.
class RecordingListener final : public UIOptionsListener {
public:
    struct Notice {
        int32_t slot;
        int32_t value;
        bool operator==(const Notice&) const = default;
    };
    std::vector<Notice> notices;
    // No slot has the number -1, so a listener stays registered unless a test chooses a slot.
    int32_t removeOnSlot = -1;

// Each use overrides one callback and ties it to its slot number. The notice is recorded before
// the listener removes itself, so the call in which it leaves still counts.
#define RECORD(name, slot)                                                                         \
    void name(UIOptions* options, int32_t value) override                                          \
    {                                                                                              \
        notices.push_back({ slot, value });                                                        \
        if (removeOnSlot == slot)                                                                  \
            options->RemoveListener(this);                                                         \
    }
    RECORD(OnRenderQualityChanged, 0)
    RECORD(OnHeadlightChanged, 1)
    RECORD(OnFullColorChanged, 2)
    RECORD(OnDitheringChanged, 3)
    RECORD(OnLoadTexturesChanged, 4)
    RECORD(OnUseAccelerationChanged, 5)
    RECORD(OnHighQualityTextChanged, 6)
    RECORD(OnPreventCollisionsChanged, 7)
    RECORD(OnAutoRotateChanged, 8)
    RECORD(OnJoystickChanged, 9)
    RECORD(OnRenderQualityWhenMovingChanged, 10)
    RECORD(OnNavigationModeChanged, 11)
    RECORD(OnNavigationModeForcedChanged, 12)
    RECORD(OnNavigationSpeedChanged, 13)
    RECORD(OnSplashScreenEnabledChanged, 14)
    RECORD(OnPopupMenuEnabledChanged, 15)
    RECORD(OnDashboardOnChanged, 16)
    RECORD(OnDashboardEnabledChanged, 17)
#undef RECORD
};

using Notice = RecordingListener::Notice;

class UIOptionsTest : public orbisk::test::RegistryStoreTest {
protected:
    // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on with the failure
    // recorded.
    static void Store(std::string_view name, std::string_view value)
    {
        ASSERT_TRUE(Registry::SetString(RegistryRoot::CurrentUser, kOptionsKeyPath, name, value));
    }
    // Gives no value for a name that is not stored, which lets a test check that something was
    // left out or removed.
    static std::optional<std::string> Stored(std::string_view name)
    {
        return Registry::GetString(RegistryRoot::CurrentUser, kOptionsKeyPath, name);
    }
};

TEST_F(UIOptionsTest, SettersNotifyTheirSlotOnlyWhenTheEffectiveValueChanges)
{
    // One setter with its slot. It is called with initial, the value new options already have, and
    // then with changed; both calls return initial, the value held before. For SetRenderQuality, 2
    // returns 2 and tells nobody, then 1 returns 2 and gives the notice { 0, 1 }.
    struct Case {
        int32_t (UIOptions::*set)(int32_t);
        int32_t slot;
        int32_t initial;
        int32_t changed;
    };
    // Slots 12 and 17, the forced navigation mode and the dashboard's enablement, are not in this
    // table because they depend on more than one setter or value; tests below cover them.
    const Case cases[] = {
        { &UIOptions::SetRenderQuality, 0, 2, 1 },
        { &UIOptions::SetHeadlight, 1, 1, 0 },
        { &UIOptions::SetFullColor, 2, 0, 1 },
        { &UIOptions::SetDithering, 3, 0, 1 },
        { &UIOptions::SetLoadTextures, 4, 1, 0 },
        { &UIOptions::SetUseAcceleration, 5, 0, 1 },
        { &UIOptions::SetHighQualityText, 6, 0, 1 },
        { &UIOptions::SetPreventCollisions, 7, 1, 0 },
        { &UIOptions::SetAutoRotate, 8, 0, 1 },
        { &UIOptions::SetJoystick, 9, 0, 1 },
        { &UIOptions::SetRenderQualityWhenMoving, 10, 3, 0 },
        { &UIOptions::SetCurrentMode, 11, 0, 3 },
        { &UIOptions::SetNavigationSpeed, 13, 2, 4 },
        { &UIOptions::SetSplashScreenEnabled, 14, 1, 0 },
        { &UIOptions::SetPopupMenuEnabled, 15, 1, 0 },
        { &UIOptions::SetDashboardOn, 16, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        UIOptions options;
        RecordingListener listener;
        options.AddListener(&listener);
        // Adding the same listener again must not double its notices: one change below gives one
        // entry.
        options.AddListener(&listener);
        // The same value: made explicit, nobody told.
        EXPECT_EQ((options.*c.set)(c.initial), c.initial);
        EXPECT_TRUE(listener.notices.empty());
        EXPECT_EQ((options.*c.set)(c.changed), c.initial);
        EXPECT_EQ(listener.notices, (std::vector<Notice> { { c.slot, c.changed } }));
    }
}

TEST_F(UIOptionsTest, SettersWithoutSlotsNotifyNobody)
{
    UIOptions options;
    RecordingListener listener;
    options.AddListener(&listener);
    // These setters also return the value held before, here the defaults 3, 0 and 1, although they
    // have no slot to notify.
    EXPECT_EQ(options.SetLevelOfDetail(7), 3);
    EXPECT_EQ(options.SetCustomBackgroundColor(0x123456), 0);
    EXPECT_EQ(options.SetSimpleBackground(0), 1);
    EXPECT_TRUE(listener.notices.empty());
    EXPECT_EQ(options.GetSimpleBackground(), 0);
}

TEST_F(UIOptionsTest, DashboardEnablementFollowsWorldAndHost)
{
    UIOptions options;
    RecordingListener listener;
    options.AddListener(&listener);
    options.SetDashboardEnabled(0);
    EXPECT_EQ(options.GetDashboardEnabled(), 0);
    // The value is 0 already, so this second call adds no notice.
    options.SetDashboardEnabled(0);
    EXPECT_EQ(listener.notices, (std::vector<Notice> { { 17, 0 } }));

    // Switching on is refused while not enabled; switching off always works.
    listener.notices.clear();
    options.SetDashboardOn(0);
    // The refused call returns the 0 still held and sends nothing, so only the switching off is
    // recorded.
    EXPECT_EQ(options.SetDashboardOn(1), 0);
    EXPECT_EQ(options.GetDashboardOn(), 0);
    EXPECT_EQ(listener.notices, (std::vector<Notice> { { 16, 0 } }));

    listener.notices.clear();
    // Enablement needs both the world's permission and the host's wish. It is 0 from above, so the
    // host's 1 changes nothing while the world forbids it, and the one notice comes when the world
    // allows it again.
    options.SetDashboardAllowedByWorld(0);
    options.SetDashboardEnabled(1);
    EXPECT_TRUE(listener.notices.empty());
    options.SetDashboardAllowedByWorld(1);
    EXPECT_EQ(listener.notices, (std::vector<Notice> { { 17, 1 } }));
    // Accepted this time, yet it returns 0 like the refused call above, because 0 was the value
    // before. Only the getter tells the two apart.
    EXPECT_EQ(options.SetDashboardOn(1), 0);
    EXPECT_EQ(options.GetDashboardOn(), 1);
}

TEST_F(UIOptionsTest, ForcedNavigationMode)
{
    UIOptions options;
    RecordingListener listener;
    options.AddListener(&listener);
    // The property reads -1 while no mode is forced, and the same number given as argument lifts
    // the forcing. Forcing mode 3 on new options sends the notice of the mode first and that of
    // the forcing second.
    EXPECT_EQ(options.SetNavigationModeProperty(3), -1);
    EXPECT_EQ(options.GetCurrentMode(), 3);
    EXPECT_EQ(options.IsNavigationModeForced(), 1);
    EXPECT_EQ(listener.notices, (std::vector<Notice> { { 11, 3 }, { 12, 1 } }));
    listener.notices.clear();
    // Returns 3, the mode that was forced. Lifting leaves the current mode at 3, so slot 11 stays
    // silent.
    EXPECT_EQ(options.SetNavigationModeProperty(-1), 3);
    EXPECT_EQ(options.GetCurrentMode(), 3);
    EXPECT_EQ(options.IsNavigationModeForced(), 0);
    EXPECT_EQ(listener.notices, (std::vector<Notice> { { 12, 0 } }));
}

TEST_F(UIOptionsTest, CopiesKeepExplicitValuesAndNotifyNobody)
{
    UIOptions source;
    RecordingListener listener;
    source.AddListener(&listener);
    // The default is already 1, so this sends no notice but makes the value explicit, which is
    // what the copies have to keep.
    source.SetHeadlight(1);
    source.SetFullColor(1);
    source.userHelpFile = "help.html";
    UIOptions copy(source);
    UIOptions assigned;
    assigned = source;
    for (UIOptions* options : { &copy, &assigned }) {
        EXPECT_TRUE(options->GetListeners().empty());
        EXPECT_EQ(options->GetFullColor(), 1);
        EXPECT_EQ(options->userHelpFile, "help.html");
        options->SetFullColor(0);
        // The explicit 1 stays explicit: defaults changing under it do not show.
        options->SetDefaults();
        EXPECT_EQ(options->GetHeadlight(), 1);
    }
    // The one notice comes from the source's own SetFullColor(1). Setting the headlight repeated
    // its default, and the copies' changes back to 0 reach no listener.
    EXPECT_EQ(listener.notices, (std::vector<Notice> { { 2, 1 } }));
}

TEST_F(UIOptionsTest, AListenerMayRemoveItselfWhileCalled)
{
    UIOptions options;
    RecordingListener first;
    RecordingListener second;
    first.removeOnSlot = 1;
    options.AddListener(&first);
    options.AddListener(&second);
    // The first listener leaves while the options are going through their listeners. The second
    // stands after it and must not be skipped, so it gets both notices and the first gets one.
    options.SetHeadlight(0);
    options.SetHeadlight(1);
    EXPECT_EQ(first.notices.size(), 1u);
    EXPECT_EQ(second.notices.size(), 2u);
}

TEST_F(UIOptionsTest, NotifyAllCallsEverySlotButTheForcedOneInOrder)
{
    UIOptions options;
    RecordingListener listener;
    options.AddListener(&listener);
    options.NotifyAll();
    std::vector<int32_t> called;
    for (const Notice& notice : listener.notices)
        called.push_back(notice.slot);
    // The order is checked as well as the set: 3 comes before 2, 10 stands between 6 and 7, and 12
    // is left out. The values are all defaults here, so the calls do not depend on a change.
    EXPECT_EQ(called,
        (std::vector<int32_t> { 0, 1, 3, 2, 4, 5, 6, 10, 7, 8, 9, 11, 13, 14, 15, 16, 17 }));
}

TEST_F(UIOptionsTest, RenderSettingsFromTheOptions)
{
    UIOptions options;
    options.SetRenderQuality(1);
    options.SetHeadlight(0);
    options.SetHighQualityText(1);
    options.SetCustomBackgroundColor(0x00FF00);
    RenderSettings settings;
    options.ToRenderSettings(settings);
    EXPECT_EQ(settings.quality, 1);
    EXPECT_EQ(settings.headlight, 0);
    // High quality text reaches the renderer under another name, polygonalText.
    EXPECT_EQ(settings.polygonalText, 1);
    EXPECT_EQ(settings.backgroundColor, 0x00FF00);
    // Not set above, so the default for loading textures is passed on like an explicit value.
    EXPECT_EQ(settings.textureLoading, 1);
}

TEST_F(UIOptionsTest, SaveAndLoadThroughTheSettingsStore)
{
    UIOptions saved;
    // Each value set here differs from its default, for example 0 against 2 for the render quality
    // and 5 against 3 for the level of detail, so one that was not saved or not loaded would show.
    saved.SetRenderQuality(0);
    saved.SetHeadlight(0);
    saved.SetFullColor(1);
    saved.SetLevelOfDetail(5);
    saved.SetRenderQualityWhenMoving(1);
    saved.SetAutoRotate(1);
    saved.SetDashboardOn(0);
    saved.SetNavigationSpeed(4);
    EXPECT_EQ(saved.SaveToRegistry(kOptionsKeyPath), RegistrySave::Written);
    EXPECT_EQ(Stored("RenderQuality"), "0");
    // The dashboard switch is stored under the name "Show Toolbar".
    EXPECT_EQ(Stored("Show Toolbar"), "0");
    // Kept by the host's saved properties, not here.
    EXPECT_FALSE(Stored("NavigationSpeed").has_value());

    UIOptions loaded;
    RecordingListener listener;
    loaded.AddListener(&listener);
    loaded.LoadFromRegistry(kOptionsKeyPath);
    EXPECT_EQ(loaded.GetRenderQuality(), 0);
    EXPECT_EQ(loaded.GetHeadlight(), 0);
    EXPECT_EQ(loaded.GetFullColor(), 1);
    EXPECT_EQ(loaded.GetLevelOfDetail(), 5);
    EXPECT_EQ(loaded.GetRenderQualityWhenMoving(), 1);
    EXPECT_EQ(loaded.GetAutoRotate(), 1);
    EXPECT_EQ(loaded.GetDashboardOn(), 0);
    // Back at the default of 2 and not the 4 set above, since the speed was not stored.
    EXPECT_EQ(loaded.GetNavigationSpeed(), 2);
    // Loading notifies through the setters, but "Show Toolbar" goes in silently.
    bool dashboardNotice = false;
    for (const Notice& notice : listener.notices)
        dashboardNotice |= notice.slot == 16;
    EXPECT_FALSE(dashboardNotice);
}

TEST_F(UIOptionsTest, LoadKeepsDefaultsForMissingOrUnreadableValues)
{
    UIOptions options;
    // Nothing is stored under the key yet, so this load must leave the defaults as they are.
    options.LoadFromRegistry(kOptionsKeyPath);
    EXPECT_EQ(options.GetRenderQuality(), 2);
    Store("Headlight", "not a number");
    Store("Full Color", "99999999999");
    // The largest number that fits in 32 bits, read as the signed value with the same bits, -1.
    // The 99999999999 above does not fit, so full colour keeps its default of 0, as the headlight
    // keeps 1 for text that is no number.
    Store("Dithering", "4294967295");
    options.LoadFromRegistry(kOptionsKeyPath);
    EXPECT_EQ(options.GetHeadlight(), 1);
    EXPECT_EQ(options.GetFullColor(), 0);
    EXPECT_EQ(options.GetDithering(), -1);
}

TEST_F(UIOptionsTest, TheLegacyJoystickValueIsReadThenReplaced)
{
    // With both names stored, "Joystick" wins: the result is 0 although the older value says 1.
    // The older one is still noted as found, and saving then removes it.
    Store("Navigation Device", "1");
    Store("Joystick", "0");
    UIOptions options;
    options.LoadFromRegistry(kOptionsKeyPath);
    EXPECT_EQ(options.GetJoystick(), 0);
    EXPECT_TRUE(options.LegacyJoystickValueFound());
    EXPECT_EQ(options.SaveToRegistry(kOptionsKeyPath), RegistrySave::Written);
    EXPECT_FALSE(Stored("Navigation Device").has_value());
    EXPECT_EQ(Stored("Joystick"), "0");

    Store("Navigation Device", "1");
    // Deleting the key takes "Joystick" with it, so the older value stored next stands alone and
    // is the one used.
    Registry::DeleteKey(RegistryRoot::CurrentUser, kOptionsKeyPath);
    Store("Navigation Device", "1");
    UIOptions legacy;
    legacy.LoadFromRegistry(kOptionsKeyPath);
    EXPECT_EQ(legacy.GetJoystick(), 1);
}

// A store whose file cannot be written fails the save, and the store says why, having changed
// nothing. (A user of the system's own account passes every permission, so those cases need
// another user.)
TEST_F(UIOptionsTest, AStoreThatCannotBeWrittenFailsTheSaveAndSaysWhy)
{
    UIOptions options;
    // An empty reason means the store can be written. It is checked first, while the path is still
    // the usual one.
    EXPECT_EQ(Registry::WhyNotWritable(), "");
    std::filesystem::create_directories(m_directory / "folder");
    std::ofstream(m_directory / "plain") << "x";
    std::ofstream(m_directory / "locked.ini") << "[HKEY_CURRENT_USER]\n";
    std::filesystem::permissions(m_directory / "locked.ini", std::filesystem::perms::owner_read);
    struct Case {
        std::filesystem::path store;
        const char* why;
        bool forOtherUsersOnly;
    };
    // The reasons are the system's texts for EISDIR, ENOTDIR and EACCES: a directory given as the
    // store, a path below an ordinary file, and a file its owner may only read.
    for (const Case& c : {
             Case { m_directory / "folder", "Is a directory", false },
             Case { m_directory / "plain" / "registry.ini", "Not a directory", false },
             Case { m_directory / "locked.ini", "Permission denied", true },
         }) {
        SCOPED_TRACE(c.store.string());
        if (c.forOtherUsersOnly && geteuid() == 0)
            continue;
        // The store's path is taken from this variable anew, so each round meets its own case
        // within one process.
        setenv("ORBISK_REGISTRY", c.store.c_str(), 1);
        EXPECT_EQ(Registry::WhyNotWritable(), c.why);
        EXPECT_EQ(options.SaveToRegistry(kOptionsKeyPath), RegistrySave::NotWritten);
    }
    // Still the single byte written above: the failed save has not replaced the file that stood in
    // the way of the path.
    EXPECT_EQ(std::filesystem::file_size(m_directory / "plain"), 1u);
}

TEST_F(UIOptionsTest, HelpDirectoryDropsItsTrailingSeparator)
{
    // Without a stored folder, the pages beside the running code (the build tree's copy here).
    LoadSheetDefaultsAndHelpDirectory();
    EXPECT_EQ(HelpDirectory(), orbisk::test::BuildPath("control/help"));
    // The help folder is read from the local machine's branch, while the option stored below comes
    // from the current user's. One call loads both.
    ASSERT_TRUE(Registry::SetString(
        RegistryRoot::LocalMachine, kOptionsKeyPath, "Help Directory", "/opt/orbisk/help/"));
    Store("Auto Rotation", "1");
    // A second call reads the store again and replaces what the first one found.
    LoadSheetDefaultsAndHelpDirectory();
    EXPECT_EQ(HelpDirectory(), "/opt/orbisk/help");
    EXPECT_EQ(SheetDefaultOptions().GetAutoRotate(), 1);
}

} // namespace
} // namespace orbisk::control
