/*
 * Loads worlds whose Script node moves 300 dots and reads the dots' places back through the
 * browser interface. CreditsWorld writes the world's text, Placed loads it from a temporary file
 * into a control's window, and Translation is polled while RunUntil runs the event loop. In the
 * first test time comes from g_now through a clock hook, set before the world loads and cleared at
 * the end, so ten seconds of flight need no real wait. The second test leaves out the dots field
 * and expects no movement.
 */
#include "control/DotsCredits.h"

#include "ControlTestSupport.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/Bstr.h"
#include "runtime/BrowserApi.h"
#include "runtime/MwSystem.h"

#include <QWidget>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace orbisk::control::test {
namespace {

using DotsCreditsTest = ControlTest;

constexpr int kDots = 300;
// In milliseconds. Atomic, so the clock can be read on another thread while the test adds to it.
std::atomic<int64_t> g_now { 100000 };

// A world whose Script node is the built-in credits object, driven by a looping TimeSensor.
std::string CreditsWorld(bool withDots)
{
    std::string text = "#VRML V2.0 utf8\nDEF G Group { children [\n";
    for (int i = 0; i < kDots; ++i)
        text += "  DEF D" + std::to_string(i) + " Transform { }\n";
    text += "] }\n";
    // With loop TRUE and default start and stop times the sensor runs without end, so ticks keep
    // reaching the Script through the ROUTE below.
    text += "DEF T TimeSensor { loop TRUE }\n";
    text += "DEF S Script {\n  url \"clsid:1A218BD1-93E0-11D1-BB6A-00A024D88C73\"\n";
    if (withDots)
        text += "  field SFNode dots USE G\n";
    text += "  eventIn SFTime tick\n}\nROUTE T.time TO S.tick\n";
    return text;
}

std::array<float, 3> Translation(IVrmlBrowser& browser, int dot)
{
    // NaN stands for a dot that could not be read. Comparisons with it are false, so a poll made
    // before the world has loaded counts as not done yet and RunUntil tries again.
    std::array<float, 3> value { NAN, NAN, NAN };
    const std::string number = std::to_string(dot);
    const std::u16string name = u"D" + std::u16string(number.begin(), number.end());
    BSTR nodeName = SysAllocString(name.c_str());
    IVrmlNode* node = nullptr;
    if (Succeeded(browser.GetNode(nodeName, &node)) && node) {
        BSTR fieldName = SysAllocString(u"translation");
        IVrmlField* field = nullptr;
        if (Succeeded(node->GetExposedField(fieldName, &field)) && field) {
            IVrmlSFVec3f* vec = nullptr;
            if (Succeeded(field->QueryInterface(IVrmlSFVec3f::kIid, reinterpret_cast<void**>(&vec)))
                && vec) {
                (void)vec->GetValue(std::span<float>(value));
                vec->Release();
            }
            field->Release();
        }
        SysFreeString(fieldName);
        node->Release();
    }
    SysFreeString(nodeName);
    return value;
}

// The container is declared before the control and so outlives it. The destructor takes the
// control's window down first, while its parent widget still exists.
struct Placed {
    explicit Placed(const std::string& world)
        : control(new COrbiskCtrl())
    {
        container.resize(160, 120);
        control->CreateControlWindow(&container, QRect(0, 0, 160, 120));
        control->SetWorld(world);
    }
    ~Placed() { control->DestroyControlWindow(); }
    QWidget container;
    RefPtr<COrbiskCtrl> control;
};

TEST_F(DotsCreditsTest, DotsStartOnACircleThenFlowIntoTheFirstLineAndTheRestWaitOnTheCircle)
{
    SetDotsCreditsClock([] { return g_now.load(); });
    const std::filesystem::path file
        = std::filesystem::temp_directory_path() / "orbisk-dots-credits.wrl";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Placed loads it.
    std::ofstream(file) << CreditsWorld(true);
    Placed placed(file.string());
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(placed.control->GetBrowser(&raw), S_OK);
    ASSERT_NE(raw, nullptr);
    RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);

    // The first event shows the first line without moving anyone; the next ones, with no time
    // passed, hold every dot on the circle it started from.
    const auto onCircle = [](const std::array<float, 3>& p) {
        return std::abs(std::hypot(p[0], p[1]) - 100.0f) < 0.01f && p[2] == 0.0f;
    };
    // Dot i starts at angle i * step. For dot 1 that is about 0.0209 radians, so it is expected
    // near (99.978, 2.094), which checks the spacing as well as the radius.
    const double step = 6.28318530718 / kDots;
    EXPECT_TRUE(RunUntil([&] {
        const std::array<float, 3> p = Translation(*browser, 1);
        return std::abs(p[0] - 100.0f * static_cast<float>(std::cos(step))) < 0.01f
            && std::abs(p[1] - 100.0f * static_cast<float>(std::sin(step))) < 0.01f;
    }));

    // Ten seconds later every dot has arrived: some in the letters near the middle, the others
    // spaced on the circle.
    g_now += 10000;
    int inText = 0;
    int onTheCircle = 0;
    EXPECT_TRUE(RunUntil([&] {
        inText = onTheCircle = 0;
        // Every third dot makes a sample of 100. A dot still in flight fits neither count, so the
        // sum reaches 100 only when the whole sample has arrived.
        for (int i = 0; i < kDots; i += 3) {
            const std::array<float, 3> p = Translation(*browser, i);
            if (onCircle(p))
                ++onTheCircle;
            else if (std::abs(p[0]) < 90.0f && std::abs(p[1]) < 20.0f && p[2] == 0.0f)
                ++inText;
        }
        return inText + onTheCircle == kDots / 3 && inText > 10;
    })) << inText
        << " in the text, " << onTheCircle << " on the circle";
    SetDotsCreditsClock({});
    std::filesystem::remove(file);
}

TEST_F(DotsCreditsTest, AScriptWithoutItsDotsMovesNothingAndFailsNothing)
{
    const std::filesystem::path file
        = std::filesystem::temp_directory_path() / "orbisk-dots-nodots.wrl";
    std::ofstream(file) << CreditsWorld(false);
    Placed placed(file.string());
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(placed.control->GetBrowser(&raw), S_OK);
    RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    // Let events arrive for a while: the dots stay where the world put them.
    RunUntil([] { return false; }, 500);
    // A failed read would give NaN, which equals nothing, so these checks also prove that D7 was
    // found.
    const std::array<float, 3> p = Translation(*browser, 7);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
    std::filesystem::remove(file);
}

} // namespace
} // namespace orbisk::control::test
