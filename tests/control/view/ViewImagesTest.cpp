/*
 * Checks the embedded pictures of the view from the artwork tables down to the PNG decoder. The
 * first test builds the list of expected resource names and sizes from the tables and loads each
 * one by name. The second gives the splash selection client areas of different sizes, and the
 * third hands the decoder cut and foreign bytes directly. The tests share no state.
 */
#include "control/view/ViewImages.h"

#include "control/view/ViewArtwork.h"
#include "control/view/ViewArtworkData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbisk::control {
namespace {

TEST(ViewImagesTest, EveryPictureIsThereInItsSizeAndColourDepth)
{
    EXPECT_EQ(DepthSuffix(), GetScreenBitsPerPixel() == 8 ? "_8" : "_24");
    struct Expected {
        std::string name;
        int width;
        int height;
    };
    // The names are composed from the tables, both depths regardless of the screen's own: a button
    // named WALK gives WALK_24, WALK_MINI_24, WALK_8 and WALK_MINI_8.
    std::vector<Expected> expected;
    for (const ButtonArtwork& art : kButtonArtwork) {
        const std::string name = art.name;
        for (const char* depth : { "_24", "_8" }) {
            expected.push_back({ name + depth, art.fullWidth, art.fullHeight });
            expected.push_back({ name + "_MINI" + depth, art.miniWidth, art.miniHeight });
        }
        // A zero flyout width marks a button without a flyout. The 8-bit flyout has its own size
        // fields, unlike the other pictures, whose two depths share one size.
        if (art.flyoutWidth) {
            expected.push_back({ name + "_FLYOUT_24", art.flyoutWidth, art.flyoutHeight });
            expected.push_back({ name + "_FLYOUT_8", art.flyout8Width, art.flyout8Height });
        }
    }
    for (const PlainArtwork& art : kPlainArtwork) {
        expected.push_back({ std::string(art.name) + "_24", art.width, art.height });
        expected.push_back({ std::string(art.name) + "_8", art.width, art.height });
    }
    for (const CursorArtwork& art : kCursorArtwork)
        expected.push_back({ "CURSOR_" + std::to_string(art.id), kCursorSize, kCursorSize });
    // As the design gives them.
    EXPECT_EQ(expected.size(), 13u * 4 + 10 * 2 + 9 * 2 + 15);
    // The total above comes to 52 + 20 + 18 + 15 = 105 pictures, so a row added to or dropped from
    // a table fails there even if each picture loads here.
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        QImage image;
        ASSERT_TRUE(LoadPngResource(image, e.name));
        EXPECT_EQ(image.size(), QSize(e.width, e.height));
        if (e.name.ends_with("_8")) {
            EXPECT_EQ(image.format(), QImage::Format_Indexed8);
        } else if (e.name.ends_with("_24")) {
            EXPECT_EQ(image.format(), QImage::Format_RGB32);
        }
    }
    QImage none;
    EXPECT_FALSE(LoadPngResource(none, "S3LOGO_24"));
    EXPECT_TRUE(none.isNull());
    for (const char* about : { "ABOUT", "HOMEPAGEU", "HOMEPAGED" })
        EXPECT_TRUE(LoadPngResource(none, about)) << about;
}

TEST(ViewImagesTest, TheSplashIsTheLargestThatFitsElseTheSmallOne)
{
    struct Case {
        QSize client;
        QSize splash;
    };
    // The fit is inclusive: a 252x162 client still gets the 252x162 splash, while one pixel less
    // in width drops to 206x132 however tall the client is. A 40x30 client gets 150x85 although
    // that does not fit.
    for (const Case& c : { Case { { 640, 480 }, { 252, 162 } }, { { 252, 162 }, { 252, 162 } },
             { { 251, 400 }, { 206, 132 } }, { { 206, 132 }, { 206, 132 } },
             { { 205, 132 }, { 150, 85 } }, { { 40, 30 }, { 150, 85 } } }) {
        SCOPED_TRACE(testing::Message() << c.client.width() << "x" << c.client.height());
        QImage image;
        SelectSplashImage(QRect(QPoint(0, 0), c.client), image);
        EXPECT_EQ(image.size(), c.splash);
    }
}

TEST(ViewImagesTest, TruncatedOrForeignBytesLeaveTheImageAlone)
{
    const std::span<const uint8_t> png = FindViewArtwork("WALK_24");
    // Keeps the fixed lengths below shorter than the whole picture and the subtraction of 13 from
    // wrapping round.
    ASSERT_GT(png.size(), 100u);
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The cuts fall at nothing, after the 8-byte PNG signature, after the header chunk (8 + 25 =
    // 33), halfway, and one byte before the 12-byte end chunk. The 3x3 size shows that a failed
    // decode did not replace the image.
    for (size_t length : { size_t(0), size_t(8), size_t(33), png.size() / 2, png.size() - 13 }) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(DecodePng(image, png.data(), length));
        EXPECT_EQ(image.size(), QSize(3, 3));
    }
    const uint8_t text[] = "not a picture at all, just words";
    EXPECT_FALSE(DecodePng(image, text, sizeof text));
    EXPECT_TRUE(DecodePng(image, png.data(), png.size()));
    EXPECT_EQ(image.size(), QSize(124, 65));
}

} // namespace
} // namespace orbisk::control
