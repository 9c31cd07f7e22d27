/*
 * Checks that a control's settings survive saving and loading, as a binary stream and as a
 * property bag of named texts. The first test compares the stream with a fixed byte sequence. The
 * round trip uses ConfigureAwayFromDefaults on one control and ExpectConfigured on fresh ones, so
 * a value found there can only have come from the saved data. The last two tests feed in data that
 * no control saved: parameters set by name, and streams that are cut short or altered.
 */
#include "ControlTestSupport.h"
#include "control/ui/UIOptions.h"

#include <vector>

namespace orbisk::control::test {
namespace {

using PersistenceTest = ControlTest;

// The main window's viewer as the alphabet program lays it out: its saved design-time state.
const std::vector<uint8_t> kTindleBlocksState = {
    0x00, 0x00, 0x01, 0x00, // version 1.0
    0x2A, 0x30, 0x00, 0x00, 0xF8, 0x23, 0x00, 0x00, // extent 12330 x 9208
    0x00, 0x00, 0x00, 0x00, // stock properties
    0x00, // World
    0xFF, 0xFF, 0x02, 0x00, 0x02, 0x00, 0x03, 0x00, // modes, speed
    0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, // flags
    0x00, // UserHelpFile
    0x00, // VerandelLinkEnabled
};

TEST_F(PersistenceTest, TheAlphabetProgramsConfigurationSavesToItsBytes)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    // The extent shows the byte order: 12330 is 0x302A and is stored low byte first, as 2A 30 00
    // 00.
    control->SetExtent(12330, 9208);
    (void)control->put_HeadlightOn(VARIANT_FALSE);
    (void)control->put_FullColor(VARIANT_TRUE);
    (void)control->put_UseAcceleration(VARIANT_TRUE);
    (void)control->put_SplashScreenEnabled(VARIANT_FALSE);
    (void)control->put_PopupMenuEnabled(VARIANT_FALSE);
    (void)control->put_DashboardEnabled(VARIANT_FALSE);
    (void)control->put_DashboardOn(VARIANT_FALSE);
    (void)control->put_HighQualityText(VARIANT_TRUE);
    (void)control->put_VerandelLinkEnabled(VARIANT_FALSE);
    EXPECT_EQ(control->SaveToStream(), kTindleBlocksState);
    // Saving must leave the control unmodified, although the setters above have just changed it.
    EXPECT_FALSE(control->IsModified());

    // And a control loaded from them saves them again.
    RefPtr<COrbiskCtrl> loaded = MakeControl();
    // No setter is called on this control, so the bytes it saves below depend on what the load
    // restored.
    ASSERT_TRUE(loaded->LoadFromStream(kTindleBlocksState));
    EXPECT_EQ(loaded->GetOptions().GetPopupMenuEnabled(), 0);
    EXPECT_EQ(loaded->GetOptions().GetDashboardEnabled(), 0);
    EXPECT_EQ(loaded->SaveToStream(), kTindleBlocksState);
}

// Every property changed from its default, so a round trip that loses one shows.
void ConfigureAwayFromDefaults(COrbiskCtrl& control)
{
    // Keep this list in step with ExpectConfigured: a property set here but not checked there
    // could be lost in a round trip unnoticed.
    control.SetWorld("http://example.org/worlds/a b.wrl");
    control.SetNavigationMode(STUDY);
    control.SetNavigationSpeed(VERYFAST_SPEED);
    control.SetGraphicsMode(FLATSHADING);
    // Differs from the mode at rest, so a load that swapped the two graphics modes would fail.
    control.SetGraphicsModeWhenMoving(WIREFRAME);
    (void)control.put_HeadlightOn(VARIANT_FALSE);
    (void)control.put_PreventCollisions(VARIANT_FALSE);
    (void)control.put_FullColor(VARIANT_TRUE);
    (void)control.put_Dithering(VARIANT_TRUE);
    (void)control.put_LoadTextures(VARIANT_FALSE);
    (void)control.put_AutoRotate(VARIANT_TRUE);
    (void)control.put_UseAcceleration(VARIANT_TRUE);
    (void)control.put_SplashScreenEnabled(VARIANT_FALSE);
    (void)control.put_PopupMenuEnabled(VARIANT_FALSE);
    (void)control.put_DashboardOn(VARIANT_FALSE);
    (void)control.put_DashboardEnabled(VARIANT_FALSE);
    (void)control.put_HighQualityText(VARIANT_TRUE);
    // At 300 letters and more the path is longer than a single length byte can count (255), so the
    // stream has to carry a long string as well as short ones.
    control.SetUserHelpFile(std::string(300, 'h') + "/help.html");
    control.SetVerandelLinkEnabled(false);
}

// Reads most values from the options, where the control's enumerators appear as plain numbers:
// STUDY as 3, VERYFAST_SPEED as 4, FLATSHADING as 1 and WIREFRAME as 0. The navigation mode is
// checked both as enumerator and as number, which covers the translation between them.
void ExpectConfigured(COrbiskCtrl& control)
{
    const UIOptions& options = control.GetOptions();
    EXPECT_EQ(control.GetWorld(), "http://example.org/worlds/a b.wrl");
    EXPECT_EQ(control.GetNavigationMode(), STUDY);
    EXPECT_EQ(options.GetCurrentMode(), 3);
    EXPECT_EQ(options.GetNavigationSpeed(), 4);
    EXPECT_EQ(options.GetRenderQuality(), 1);
    EXPECT_EQ(options.GetRenderQualityWhenMoving(), 0);
    EXPECT_EQ(options.GetHeadlight(), 0);
    EXPECT_EQ(options.GetPreventCollisions(), 0);
    EXPECT_EQ(options.GetFullColor(), 1);
    EXPECT_EQ(options.GetDithering(), 1);
    EXPECT_EQ(options.GetLoadTextures(), 0);
    EXPECT_EQ(options.GetAutoRotate(), 1);
    EXPECT_EQ(options.GetUseAcceleration(), 1);
    EXPECT_EQ(options.GetSplashScreenEnabled(), 0);
    EXPECT_EQ(options.GetPopupMenuEnabled(), 0);
    EXPECT_EQ(options.GetDashboardOn(), 0);
    EXPECT_EQ(options.GetDashboardEnabled(), 0);
    EXPECT_EQ(options.GetHighQualityText(), 1);
    EXPECT_EQ(options.userHelpFile, std::string(300, 'h') + "/help.html");
    EXPECT_EQ(options.linkEnabled, 0);
}

TEST_F(PersistenceTest, EveryPropertyRoundTripsThroughAStreamAndAPropertyBag)
{
    RefPtr<COrbiskCtrl> saved = MakeControl();
    ConfigureAwayFromDefaults(*saved);
    const std::vector<uint8_t> stream = saved->SaveToStream();
    MemoryPropertyBag bag;
    ASSERT_TRUE(saved->SaveToPropertyBag(bag));
    // The bag holds the option numbers as text, the same 3 and 1 that ExpectConfigured reads from
    // the options.
    EXPECT_EQ(bag.Text("NavigationMode"), "3");
    EXPECT_EQ(bag.Text("GraphicsMode"), "1");

    RefPtr<COrbiskCtrl> fromStream = MakeControl();
    ASSERT_TRUE(fromStream->LoadFromStream(stream));
    ExpectConfigured(*fromStream);
    RefPtr<COrbiskCtrl> fromBag = MakeControl();
    ASSERT_TRUE(fromBag->LoadFromPropertyBag(bag));
    ExpectConfigured(*fromBag);
}

TEST_F(PersistenceTest, ParametersWrittenByHandUseTheOptionNumbering)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    MemoryPropertyBag bag;
    bag.SetText("World", "worlds/start.wrl");
    bag.SetText("GraphicsMode", "0");
    bag.SetText("NavigationMode", "4");
    // No such speed is kept: the load still succeeds, and the options report 2 afterwards.
    bag.SetText("NavigationSpeed", "12");
    bag.SetText("HeadlightOn", "0");
    bag.SetText("UserHelpFile", "guide.html");
    ASSERT_TRUE(control->LoadFromPropertyBag(bag));
    EXPECT_EQ(control->GetWorld(), "worlds/start.wrl");
    EXPECT_EQ(control->GetOptions().GetRenderQuality(), 0);
    EXPECT_EQ(control->GetOptions().GetCurrentMode(), 4);
    EXPECT_EQ(control->GetNavigationMode(), ROLL);
    EXPECT_EQ(control->GetOptions().GetNavigationSpeed(), 2);
    EXPECT_EQ(control->GetOptions().GetHeadlight(), 0);
    // Loaded as saved: no folder put in front.
    EXPECT_EQ(control->GetOptions().userHelpFile, "guide.html");
    // Absent names keep their values.
    EXPECT_EQ(control->GetOptions().GetPreventCollisions(), 1);
}

TEST_F(PersistenceTest, AStreamCutShortLoadsWhatItHolds)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    // The first 21 bytes are the version (4), the extent (8), the stock properties (4), the World
    // length (1) and half of the 8 bytes for modes and speed. The data therefore ends inside that
    // group, before the flags.
    std::vector<uint8_t> cut(kTindleBlocksState.begin(), kTindleBlocksState.begin() + 21);
    EXPECT_FALSE(control->LoadFromStream(cut));
    EXPECT_EQ(control->GetOptions().IsNavigationModeForced(), 0);
    EXPECT_EQ(control->GetOptions().GetNavigationSpeed(), 2);
    // A newer major version loads nothing.
    std::vector<uint8_t> newer = kTindleBlocksState;
    // Byte 2 is the low byte of the major version, so 1.0 becomes 2.0. The rest stays valid and
    // would turn the popup menu off, so finding it still on shows that the flags were not applied.
    newer[2] = 2;
    EXPECT_FALSE(control->LoadFromStream(newer));
    EXPECT_EQ(control->GetOptions().GetPopupMenuEnabled(), 1);
    // A string length past the end.
    std::vector<uint8_t> lying = kTindleBlocksState;
    // Byte 16 is the length of World, after 4 + 8 + 4 bytes. It now claims 254 characters where
    // only 22 of the 39 bytes remain, so the load must fail and must not take those bytes as the
    // world's address.
    lying[16] = 0xFE;
    EXPECT_FALSE(control->LoadFromStream(lying));
    EXPECT_EQ(control->GetWorld(), "");
}

} // namespace
} // namespace orbisk::control::test
