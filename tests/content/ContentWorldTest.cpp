/*
 * Checks the content a program loads from its folder in the build tree: worlds, button and page
 * pictures, balloon texts and rich text pages. Three parameterized tests run over the listed
 * worlds, in a headless browser or a snapshot, for the names each must define, its sound and its
 * pictures; one more drives the dart game's volume script. The remaining tests read the files
 * directly as bytes or text. The tests that look for console reports share one kept log, so it has
 * to be emptied before a world is loaded and read after the work is done.
 */
#include "core/FieldDecl.h"
#include "core/FieldSlot.h"
#include "core/FieldTypes.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "core/SFFloat.h"
#include "core/SFTime.h"
#include "engine/HeadlessBrowser.h"
#include "nodes/SoundListener3D.h"
#include "platform/fonts/Font.h"
#include "platform/sound/SoundDevice.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserComponent.h"
#include "runtime/BrowserContext.h"
#include "runtime/MwSystem.h"
#include "runtime/WorldState.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestPaths.h"
#include "tools/orbisk-snapshot/WorldSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace orbisk {
namespace {

// The worlds the program loads, below its folder.
const char* const kWorlds[] = {
    "TindleBlocks/Alphabet/Letters1/dw_anim_p.wrl",
    "TindleBlocks/Vowels/vowel_animation/wh_anim_p.wrl",
    "TindleBlocks/Phonemes/letters_ffb/lr_anim_p.wrl",
    "TindleBlocks/common/Dart_Game/Fdg.wrl",
    "TindleBlocks/Wyn/LS_003.wrl",
    "TindleBlocks/Wyn/LS_004.wrl",
    "TindleBlocks/Vowels/Games/LS_005.wrl",
    "TindleBlocks/Vowels/Games/LS_006.wrl",
    "TindleBlocks/Vowels/Games/LS_007.wrl",
    "TindleBlocks/Phonemes/Games/LS_008.wrl",
    "TindleBlocks/Phonemes/Games/LS_009.wrl",
    "TindleBlocks/Phonemes/Games/LS_010.wrl",
};

// The argument is relative to the program's folder, so the same helper serves worlds, pictures and
// pages.
std::string ProgramPath(const std::string& relative)
{
    return test::BuildPath("tindleblocks/" + relative);
}

// Names each run after its file without folder or extension, so LS_003.wrl runs as LS_003.
// GoogleTest takes only letters, digits and underscores here and wants each name once, so a world
// added to the list needs a stem that fits and is not yet used.
std::string WorldName(const testing::TestParamInfo<const char*>& info)
{
    return std::filesystem::path(info.param).stem().string();
}

// What the program looks up in every world it shows: node, event and whether it is the eventIn.
struct Contracted {
    std::string node;
    std::string event;
    // False picks the eventOut lookup, so only the entries that name an eventIn have to say so.
    bool eventIn = false;
};

// Builds 19 entries over 15 nodes: four single nodes, five events of the one Vowels node, and ten
// launch scripts with one event each. The contract test checks the 15, so a node added here
// changes that number too.
std::vector<Contracted> Contract()
{
    std::vector<Contracted> names
        = { { "VolControlScript", "volume", true }, { "OneStarTS", "touchTime" },
              { "TwoStarsTS", "touchTime" }, { "ThreeStarsTS", "touchTime" } };
    for (const char* vowel : { "a", "e", "i", "o", "u" })
        names.push_back({ "Vowels", std::string(vowel) + "bTouchTime" });
    for (int n = 1; n <= 10; ++n) {
        // Three digits and the closing null fill this exactly: 1 gives 001 and 10 gives 010. A
        // number of four digits would be cut.
        char number[4];
        std::snprintf(number, sizeof number, "%03d", n);
        names.push_back({ std::string("LaunchScript_") + number, std::string("launch_") + number });
    }
    return names;
}

// Each test takes the path of one world, relative to the program's folder, as its parameter.
class ContentWorldTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override { test::ReportLog::Clear(); }
    void ExpectNoConsoleReports()
    {
        // Adds one failure per kept report and goes on, so a single run shows them all. Only the
        // first argument is printed, and the severity is reduced to its low byte.
        for (const test::KeptReport& report : test::ReportLog::Kept()) {
            ADD_FAILURE() << "console report " << report.id << " (severity "
                          << (report.severity & 0xFF) << ") " << report.url
                          << (report.arguments.empty() ? "" : ": " + report.arguments[0]);
        }
    }
};

// Loaded as the program loads it: no console report, and every node, eventOut and the volume
// eventIn that the program looks up after the switch, of the kind it asks for.
TEST_P(ContentWorldTest, MeetsTheSceneContract)
{
    HeadlessBrowser browser;
    browser.AttachView(160, 120);
    ASSERT_TRUE(browser.Load(ProgramPath(GetParam()), [](Node&) {}));
    // A set, because the five vowel events name the same node and must count once.
    std::set<std::string> distinctNodes;
    // The nodes are looked at inside the visit. An ASSERT in this lambda leaves only the lambda,
    // so the checks after the visit still run; the count of distinct nodes then fails as well, if
    // the names broke off before all nodes were found.
    browser.Visit([&](Node* root) {
        ASSERT_NE(root, nullptr);
        WorldState& state = BrowserContext::Current()->GetWorldState();
        for (const Contracted& name : Contract()) {
            SCOPED_TRACE(name.node + "." + name.event);
            Node* node = state.FindDefNode(name.node);
            ASSERT_NE(node, nullptr);
            distinctNodes.insert(name.node);
            NodeType* type = node->GetNodeType();
            EventDecl* decl
                = name.eventIn ? type->FindEventIn(name.event) : type->FindEventOut(name.event);
            ASSERT_NE(decl, nullptr);
            EXPECT_EQ(decl->GetDirection(), name.eventIn ? kEventIn : kEventOut);
            if (name.eventIn) {
                // Volume is the one eventIn in the contract, and the sound test sends it an
                // SFFloat; the types of the eventOuts are not checked.
                EXPECT_EQ(decl->GetFieldType(), kSFFloat);
            }
        }
    });
    // Four single nodes, Vowels and ten launch scripts make 15.
    EXPECT_EQ(distinctNodes.size(), 15u);
    ExpectNoConsoleReports();
}

// The world's music, mixed by a loopback device as fast as the wall clock runs, stops when the
// program sends volume 0 and comes back with 1.
TEST_P(ContentWorldTest, VolumeZeroSilencesTheWorldAndOneRestoresIt)
{
    constexpr int kMixRate = 44100;
    // Set before the browser exists, so that a listener made for it opens the loopback device and
    // not a sound card. The opener that was there is kept, to be put back at the end.
    const SoundListener3D::DeviceOpener previousOpener
        = SoundListener3D::SetDeviceOpener([] { return SoundDevice::OpenLoopback(kMixRate); });
    {
        // The inner scope ends the browser's life before the former opener is put back and before
        // the reports are read, so reports made while it closes count too.
        HeadlessBrowser browser;
        MwSystem::Instance()->GetBrowserComponent()->Post<BrowserControl::SetActiveBrowser>(
            browser.GetBrowserKey());
        browser.AttachView(64, 48);
        ASSERT_TRUE(browser.Load(ProgramPath(GetParam()), [](Node&) {}));

        auto lastMix = std::chrono::steady_clock::now();
        std::vector<int16_t> heard;
        // What a sound card would have played since the last look, at most one pass's worth.
        auto mix = [&] {
            browser.Visit([&](Node*) {
                const auto now = std::chrono::steady_clock::now();
                // At most 882 frames, a fiftieth of a second, are mixed at a time. After a slow
                // pass of 100 ms the other 80 ms are dropped, not caught up, because the time of
                // the last mix moves to now.
                const int frames = std::min(kMixRate / 50,
                    static_cast<int>(
                        std::chrono::duration<double>(now - lastMix).count() * kMixRate));
                SoundListener3D* listener = SoundListener3D::GetInstance();
                // With no listener or device yet nothing is heard, and the caller keeps waiting.
                // When less than one frame's time has passed, the last mix time stays, so that
                // short passes add up instead of being lost.
                if (listener && listener->GetDevice() && frames > 0) {
                    lastMix = now;
                    // Two samples to a frame, left and right interleaved; this is why sizes are
                    // halved below to get frames.
                    std::vector<int16_t> mixed(2 * size_t(frames));
                    listener->GetDevice()->Render(mixed.data(), frames);
                    heard.insert(heard.end(), mixed.begin(), mixed.end());
                }
            });
        };
        // The level of the last half second once this much more has been heard.
        auto listen = [&](double seconds) {
            // Starting empty keeps sound from before a volume change out of the measurement.
            heard.clear();
            const size_t frames = static_cast<size_t>(seconds * kMixRate);
            EXPECT_TRUE(browser.RunUntil(
                [&] {
                    mix();
                    return heard.size() / 2 >= frames;
                },
                20000));
            // For one second about 44100 frames are heard and the level is taken from the last
            // 22050, so the change of volume itself has half a second to pass. The smaller of the
            // two numbers is subtracted, because with less than half a second heard the unsigned
            // start would wrap around.
            const size_t end = heard.size() / 2;
            return test::Rms(heard, end - std::min(end, size_t(kMixRate / 2)), end);
        };
        auto sendVolume = [&](float volume) {
            browser.Visit([&](Node*) {
                Node* script
                    = BrowserContext::Current()->GetWorldState().FindDefNode("VolControlScript");
                ASSERT_NE(script, nullptr);
                // The event goes by its index in the node's type; the contract test covers that
                // the eventIn is there and takes an SFFloat.
                const int32_t index = script->GetNodeType()->FindEventIn("volume")->GetIndex();
                script->SendEvent(index, std::make_unique<SFFloat>(volume), false);
            });
        };

        // The music may take a moment to start: the synthesiser loads its instruments first.
        double playing = 0;
        // Listens for up to eight seconds of sound, one at a time, and stops at the first that is
        // loud enough.
        for (int tries = 0; tries < 8 && playing < 0.003; ++tries)
            playing = listen(1.0);
        EXPECT_GT(playing, 0.003) << "the world's music was not heard";
        sendVolume(0);
        EXPECT_LT(listen(1.0), 0.0002) << "volume 0 left the world audible";
        sendVolume(1);
        // Half a second longer than the other measurements, so the level is taken from after the
        // first full second and the music has more time to return.
        EXPECT_GT(listen(1.5), 0.003) << "volume 1 did not bring the sound back";
    }
    SoundListener3D::SetDeviceOpener(previousOpener);
    ExpectNoConsoleReports();
}

// Pictures at the start and after two seconds of the world's animation, kept in the build tree
// for a person to look at: neither is empty or one colour, and the scene moved between them.
TEST_P(ContentWorldTest, ShowsAndMoves)
{
    constexpr int32_t kWidth = 432, kHeight = 300;
    WorldSnapshot snapshot(kWidth, kHeight);
    ASSERT_TRUE(snapshot.CanDraw());
    ASSERT_TRUE(snapshot.Show(ProgramPath(GetParam())));
    // The order matters: the start is drawn before the world is taken two seconds on.
    const std::vector<uint8_t> start = snapshot.RenderAfter(0);
    const std::vector<uint8_t> later = snapshot.RenderAfter(2);
    ASSERT_EQ(start.size(), size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(later.size(), start.size());
    // The stem alone tells the pictures apart, as in LS_003.0.png and LS_003.2.png, so two worlds
    // of the same stem would overwrite each other's.
    const std::string name = std::filesystem::path(GetParam()).stem().string();
    std::filesystem::create_directories(test::ImageDir());
    EXPECT_TRUE(WriteRgbaPng(test::ImageDir() + "/" + name + ".0.png", start, kWidth, kHeight));
    EXPECT_TRUE(WriteRgbaPng(test::ImageDir() + "/" + name + ".2.png", later, kWidth, kHeight));

    for (const std::vector<uint8_t>* picture : { &start, &later }) {
        std::set<uint32_t> colours;
        int dark = 0;
        for (size_t i = 0; i < picture->size(); i += 4) {
            const uint8_t* p = &(*picture)[i];
            // Four bits are kept of each channel, so slight shading does not pass for many
            // colours: 200 and 205 both become 12, while 208 becomes 13.
            colours.insert(
                uint32_t(p[0] >> 4) << 8 | uint32_t(p[1] >> 4) << 4 | uint32_t(p[2] >> 4));
            // A pixel is dark only when all three channels are below 30. Of the 129600 pixels at
            // most 6479 may be.
            dark += p[0] < 30 && p[1] < 30 && p[2] < 30;
        }
        EXPECT_GT(colours.size(), 40u) << "the picture is nearly one colour";
        EXPECT_LT(dark, kWidth * kHeight / 20) << "the picture is dark";
    }
    // Counts pixels, not differences: the sum of the red and green changes is compared with 60
    // before it is added, so each pixel gives 0 or 1. Blue and alpha are not compared. More than
    // 259 pixels have to change.
    int moved = 0;
    for (size_t i = 0; i < start.size(); i += 4)
        moved += std::abs(int(start[i]) - int(later[i]))
                + std::abs(int(start[i + 1]) - int(later[i + 1]))
            > 60;
    EXPECT_GT(moved, kWidth * kHeight / 500) << "nothing moved in two seconds";
}

// Runs each of the three tests above once for each of the twelve worlds, with names that end in
// the world's stem.
INSTANTIATE_TEST_SUITE_P(Worlds, ContentWorldTest, testing::ValuesIn(kWorlds), WorldName);

// The synthesiser plays a MIDI song at one loudness, so the dart game's cheer goes through the
// volume script: a muted world starts none, and muting stops one that plays.
TEST(ContentDartGameTest, AMutedWorldStartsNoJingleAndMutingStopsOne)
{
    // This test does not use the fixture, so it empties the report log itself.
    test::ReportLog::Clear();
    HeadlessBrowser browser;
    browser.AttachView(64, 48);
    ASSERT_TRUE(browser.Load(ProgramPath("TindleBlocks/common/Dart_Game/Fdg.wrl"), [](Node&) {}));
    auto send = [&](const char* eventIn, std::unique_ptr<FieldValue> value) {
        browser.Visit([&](Node*) {
            Node* script
                = BrowserContext::Current()->GetWorldState().FindDefNode("VolControlScript");
            ASSERT_NE(script, nullptr);
            script->SendEvent(
                script->GetNodeType()->FindEventIn(eventIn)->GetIndex(), std::move(value), false);
        });
        // The script answers in a later pass.
        for (int pass = 0; pass < 3; ++pass)
            browser.Visit([](Node*) {});
    };
    // The last time sent from an eventOut of the script, or -1 when none was sent.
    auto sent = [&](const char* eventOut) {
        // Stays at -1 when the eventOut has no slot or no value, which no time sent in this test
        // can be mistaken for. The value is read as an SFTime unchecked, so only eventOuts of that
        // type may be asked for.
        double time = -1;
        browser.Visit([&](Node*) {
            Node* script
                = BrowserContext::Current()->GetWorldState().FindDefNode("VolControlScript");
            const FieldSlot* slot = script->FindEventOutSlot(eventOut);
            if (slot && slot->GetValue())
                time = static_cast<const SFTime*>(slot->GetValue())->GetValue();
        });
        return time;
    };
    send("volume", std::make_unique<SFFloat>(0));
    // Kept to compare with at the end: a later stop would carry another time.
    const double stopped = sent("jingleStop");
    EXPECT_GT(stopped, 0) << "muting sent no stop";
    // The script passes the time it is given on as jingleStart, so 100 here and 200 below tell
    // which of the two requests came through.
    send("playJingle", std::make_unique<SFTime>(100));
    EXPECT_NE(sent("jingleStart"), 100) << "a muted world started its jingle";
    // A volume between 0 and 1 has to count as audible, not only full volume.
    send("volume", std::make_unique<SFFloat>(0.4f));
    send("playJingle", std::make_unique<SFTime>(200));
    EXPECT_EQ(sent("jingleStart"), 200);
    EXPECT_EQ(sent("jingleStop"), stopped) << "only muting stops the jingle";
    for (const test::KeptReport& report : test::ReportLog::Kept())
        ADD_FAILURE() << "console report " << report.id;
}

// Every picture at the size and colour depth its window shows it with.
TEST(ContentPictureTest, EveryPictureHasItsSizeAndDepth)
{
    // Width and height in pixels, depth in bits per pixel.
    struct Picture {
        std::string path;
        int width, height, depth;
    };
    std::vector<Picture> pictures;
    for (const char* button : { "btnPlay", "btnClose", "btnCancel", "btnExit", "btnPrint" }) {
        pictures.push_back({ std::string("Tindleblocks/bmps/") + button + ".bmp", 96, 50, 24 });
        pictures.push_back({ std::string("Tindleblocks/bmps/") + button + "H.bmp", 96, 50, 24 });
    }
    for (const char* button : { "btnLeft", "btnRight" }) {
        pictures.push_back({ std::string("Tindleblocks/bmps/") + button + ".bmp", 50, 50, 24 });
        pictures.push_back({ std::string("Tindleblocks/bmps/") + button + "H.bmp", 50, 50, 24 });
    }
    for (const char* button : { "btnOneStar", "btnTwoStars", "btnThreeStars" }) {
        pictures.push_back({ std::string("Tindleblocks/bmps/") + button + ".bmp", 80, 60, 24 });
        pictures.push_back({ std::string("Tindleblocks/bmps/") + button + "H.bmp", 80, 60, 24 });
    }
    // Some names differ only in the case of one letter. A file system that ignores case opens the
    // same file for both; one that respects it needs both files.
    for (const char* piece : { "imgSliderLeft.bmp", "imgSliderLefth.bmp", "imgSliderLeftH.bmp",
             "imgSlider1.bmp", "imgSlider1h.bmp", "imgSlider2.bmp", "imgSlider2h.bmp",
             "imgSliderRight.bmp", "imgSliderRighth.bmp", "imgSliderRightH.bmp" })
        pictures.push_back({ std::string("Tindleblocks/bmps/") + piece, 40, 35, 24 });
    for (const char* activity : { "Wyn/LS003", "Wyn/LS004", "Vowels/Games/LS005",
             "Vowels/Games/LS006", "Vowels/Games/LS007", "Phonemes/Games/LS008",
             "Phonemes/Games/LS009", "Phonemes/Games/LS010" }) {
        // Split only to put a prefix before the file name: Wyn/LS003 gives
        // Tindleblocks/Wyn/imgLS003.bmp and Tindleblocks/Wyn/txtLS003.bmp.
        const std::filesystem::path path(activity);
        const std::string folder = "Tindleblocks/" + path.parent_path().string() + "/";
        pictures.push_back({ folder + "img" + path.filename().string() + ".bmp", 369, 257, 24 });
        pictures.push_back({ folder + "txt" + path.filename().string() + ".bmp", 217, 401, 24 });
    }
    for (const char* group : { "ABCD", "EFGH", "IJKL", "MNOP", "QRS", "TUVW", "XYZ" }) {
        pictures.push_back(
            { std::string("Tindleblocks/Bmps/prnt") + group + ".bmp", 1300, 1000, 1 });
        pictures.push_back({ std::string("Tindleblocks/bmps/img") + group + ".bmp", 125, 125, 24 });
    }
    pictures.push_back({ "Tindleblocks/bmps/imgCube.bmp", 125, 125, 24 });
    pictures.push_back({ "Tindleblocks/bmps/imgAlphabet.bmp", 321, 60, 8 });
    pictures.push_back({ "Tindleblocks/bmps/imgVowels.bmp", 350, 60, 8 });
    pictures.push_back({ "Tindleblocks/bmps/imgTwo.bmp", 400, 50, 8 });
    pictures.push_back({ "Tindleblocks/bmps/imgLogo.bmp", 788, 60, 24 });
    pictures.push_back({ "Tindleblocks/bmps/imgDart.bmp", 369, 254, 8 });
    pictures.push_back({ "Tindleblocks/bmps/imgPrinter.bmp", 66, 58, 4 });
    pictures.push_back({ "Tindleblocks/bmps/imgVolume.bmp", 160, 16, 8 });
    pictures.push_back({ "Tindleblocks/bmps/iconTindleBlocks.bmp", 32, 32, 4 });

    // Reads a little-endian number byte by byte from the highest down, whatever the machine's own
    // order and alignment. The bytes 113, 1, 0, 0 give 1 * 256 + 113 = 369.
    auto little = [](const unsigned char* p, int bytes) {
        uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | p[i];
        return value;
    };
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.path);
        std::ifstream file(ProgramPath(picture.path), std::ios::binary);
        ASSERT_TRUE(file.is_open());
        // Thirty bytes reach just past the last field read, the two bytes of depth at 28; width is
        // at 18 and height at 22.
        unsigned char header[30] = {};
        ASSERT_TRUE(file.read(reinterpret_cast<char*>(header), sizeof header));
        EXPECT_EQ(header[0], 'B');
        EXPECT_EQ(header[1], 'M');
        EXPECT_EQ(int32_t(little(header + 18, 4)), picture.width);
        // A positive height: rows from the bottom, as every reader expects.
        EXPECT_EQ(int32_t(little(header + 22, 4)), picture.height);
        EXPECT_EQ(int(little(header + 28, 2)), picture.depth);
    }
}

// The coloring pages print as line art: black lines on white, mostly white.
TEST(ContentPictureTest, ColoringPagesAreLineArt)
{
    for (const char* group : { "ABCD", "EFGH", "IJKL", "MNOP", "QRS", "TUVW", "XYZ" }) {
        SCOPED_TRACE(group);
        std::ifstream file(
            ProgramPath(std::string("Tindleblocks/Bmps/prnt") + group + ".bmp"), std::ios::binary);
        std::vector<unsigned char> bytes(
            (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The file header, the info header and two palette entries take 14 + 40 + 8 = 62 bytes. A
        // file that did not open gives no bytes and stops here, before the palette is read; past
        // this check there is at least one byte to count, so the share never divides by zero.
        ASSERT_GT(bytes.size(), 62u);
        // Two palette entries, black and white in either order.
        const unsigned char* palette = &bytes[54];
        // Sums the three colour bytes of each four-byte entry: black gives 0 and white 3 * 255 =
        // 765. Two equal entries leave one number in the set and fail.
        std::set<int> grey
            = { palette[0] + palette[1] + palette[2], palette[4] + palette[5] + palette[6] };
        EXPECT_EQ(grey, (std::set<int> { 0, 765 }));
        const bool firstIsBlack = palette[0] == 0;
        size_t inked = 0, total = 0;
        // Counts all bits to the end of the file, the padding of the rows too: 1300 pixels fill
        // 164 bytes, so 12 of each 1312 bits are no pixels.
        for (size_t i = 62; i < bytes.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                const bool set = bytes[i] >> bit & 1;
                // A bit is an index into the palette. With black first, a clear bit is ink; with
                // white first, a set bit is. Both cases come out as the two flags being different.
                inked += set != firstIsBlack;
                ++total;
            }
        }
        const double share = double(inked) / double(total);
        EXPECT_GT(share, 0.01) << "nothing to colour";
        EXPECT_LT(share, 0.15) << "too much ink for a coloring page";
    }
}

// The syllable balloons of the phoneme games: each balloon's text, laid out in the bold sans
// serif face the world asks for, stays inside the balloon (a sphere with its text in front of
// it) with a margin, across and up.
TEST(ContentBalloonTest, EverySyllableStaysInsideItsBalloon)
{
    LogFont description;
    // A negative height asks for the size of the em, not of the whole line, so widths come in
    // thousandths of the text size and rounding to whole units hardly matters.
    description.height = -1000;
    description.weight = kFontWeightBold;
    description.pitchAndFamily = kVariablePitch | kFamilySwiss;
    description.outPrecision = kOutPrecisionTrueTypeOnly;
    const std::unique_ptr<Font> font = Font::Create(description);
    ASSERT_NE(font, nullptr);
    // Captures the radius, the text and the text size. The gap between sphere and text is matched
    // as short as possible and across line breaks, so a sphere is paired with the next text of
    // this style.
    const std::regex balloon(R"re(geometry Sphere \{ radius ([\d.]+) \}[\s\S]*?)re"
                             R"re(geometry Text \{ string "([^"]*)" fontStyle FontStyle \{ )re"
                             R"re(family "SANS" style "BOLD" size ([\d.]+))re");
    int balloons = 0;
    for (const char* world : { "TindleBlocks/Phonemes/Games/LS_008.wrl",
             "TindleBlocks/Phonemes/Games/LS_009.wrl", "TindleBlocks/Phonemes/Games/LS_010.wrl" }) {
        std::ifstream file(ProgramPath(world), std::ios::binary);
        const std::string text(
            (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (auto match = std::sregex_iterator(text.begin(), text.end(), balloon);
             match != std::sregex_iterator(); ++match) {
            const double radius = std::stod((*match)[1]);
            const std::string label = (*match)[2];
            const double size = std::stod((*match)[3]);
            SCOPED_TRACE(std::string(world) + ": " + label);
            // A text 1400 units wide at size 1 is 1.4 wide; a balloon of radius 1 allows 0.8 * 2 =
            // 1.6, which leaves a tenth of the diameter free on each side.
            const double width = font->GetTextWidth(DecodeUtf8(label)) / 1000.0 * size;
            EXPECT_LE(width, 0.8 * 2 * radius) << "wider than its balloon";
            EXPECT_LE(size, 0.8 * 2 * radius) << "taller than its balloon";
            // Only labels of two bytes count as syllables; other texts that match are measured but
            // not counted.
            balloons += label.size() == 2;
        }
    }
    // Guards the pattern itself: if the worlds were written differently or not found, nothing
    // would match and the loop would check nothing.
    EXPECT_EQ(balloons, 15);
}

// The information pages are rich text that the information window reads.
TEST(ContentPageTest, EveryPageIsRichText)
{
    for (const char* page : { "_1UserGuide.rtf", "_2GettingStarted.rtf", "_3TindleAlphabet.rtf",
             "_4AboutTindleVowels.rtf", "_5AboutTindlePhonemes.rtf", "_6AboutTindleTales.rtf",
             "_7Support.rtf" }) {
        SCOPED_TRACE(page);
        std::ifstream file(ProgramPath(std::string("Tindleblocks/Info/") + page), std::ios::binary);
        const std::string text(
            (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Searching backwards from position 0 can match only at the very start. An empty or
        // unopened file gives npos, which is not 0 either.
        EXPECT_EQ(text.rfind("{\\rtf1", 0), 0u);
        // Each group that opens must close, so a page cut short shows up here. Escaped braces in
        // the text are counted as well.
        EXPECT_EQ(
            std::count(text.begin(), text.end(), '{'), std::count(text.begin(), text.end(), '}'));
        // A page with nothing but its opening header would be shorter than this.
        EXPECT_GT(text.size(), 600u);
    }
}

} // namespace
} // namespace orbisk
