/*
 * Decodes picture files from the test data folder and checks them against reference pictures.
 * ReadImageFile loads the bytes, Decode picks the decoder by content type, and MeanDifference
 * compares the result with a PPM that went through the same Decode. Files that must be refused are
 * checked by the absence of an image. The last test settles which content types have a decoder at
 * all.
 */
#include "loading/ImageDecoder.h"

#include "tests/loading/ImageTestSupport.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orbisk {
namespace {

using test::Decode;
using test::PixelRgb;

std::string ReadImageFile(const char* name)
{
    // Binary mode keeps the bytes as they are on platforms that translate line ends. A missing
    // file gives an empty string.
    std::ifstream file(test::DataDir() + "/loading/images/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

ImagePtr Reference(const char* ppm)
{
    return Decode(ContentType::Ppm, ReadImageFile(ppm)).image;
}

// Mean of the channel differences over the whole picture; the reference is resampled to the
// decoded size first (bitmaps come back square).
double MeanDifference(const ImageRecord& decoded, ImagePtr reference)
{
    // Resample takes over the record it is given, which is why the reference comes in by value.
    // When the sizes already agree it hands the same record back.
    reference = ImageRecord::Resample(
        std::move(reference), decoded.width, static_cast<int32_t>(decoded.TotalRows()));
    // The ASSERT macros return without a value, so a function that returns a double has to use
    // EXPECT.
    EXPECT_EQ(reference->width, decoded.width);
    EXPECT_EQ(reference->TotalRows(), decoded.TotalRows());
    double sum = 0;
    for (int64_t y = 0; y < decoded.TotalRows(); ++y) {
        for (int32_t x = 0; x < decoded.width; ++x) {
            const test::Rgb a = PixelRgb(decoded, x, y);
            const test::Rgb b = PixelRgb(*reference, x, y);
            sum += std::abs(a.red - b.red) + std::abs(a.green - b.green)
                + std::abs(a.blue - b.blue);
        }
    }
    // The mean is on the 0..255 scale of one channel: a picture whose red is off by 3 everywhere,
    // with green and blue right, gives 1.
    return sum / (3.0 * decoded.width * decoded.TotalRows());
}

// Files written by a common image tool decode to the pixels of its own PPM of the same picture:
// exactly for the lossless formats, closely for JPEG.
TEST(ImageDecoderTest, RealFilesMatchTheirReference)
{
    struct Case {
        const char* file;
        ContentType type;
        const char* reference;
        // The largest mean difference allowed; 0 asks for equal pixels.
        double tolerance;
        int32_t width;
        int32_t height;
    };
    for (const Case& c : {
             // The bitmaps shrink from 97 x 61 to 64 x 64. Their tolerance of 0 holds only if the
             // bitmap decoder picks the same source pixels as Resample does for the reference.
             Case { "scene.gif", ContentType::Gif, "scene.ppm", 0, 97, 61 },
             Case { "scene-interlaced.gif", ContentType::Gif, "scene.ppm", 0, 97, 61 },
             Case { "noise.gif", ContentType::Gif, "noise.ppm", 0, 96, 96 },
             Case { "scene-palette.png", ContentType::Png, "scene.ppm", 0, 97, 61 },
             Case { "scene-rgb.png", ContentType::Png, "scene.ppm", 0, 97, 61 },
             Case { "scene-interlaced.png", ContentType::Png, "scene.ppm", 0, 97, 61 },
             Case { "scene-16.png", ContentType::Png, "scene.ppm", 0, 97, 61 },
             Case { "grey4.png", ContentType::Png, "grey4.ppm", 0, 97, 61 },
             Case { "scene-p3.ppm", ContentType::Ppm, "scene.ppm", 0, 97, 61 },
             Case { "scene-8.bmp", ContentType::Bmp, "scene.ppm", 0, 64, 64 },
             Case { "scene-24.bmp", ContentType::Bmp, "scene.ppm", 0, 64, 64 },
             Case { "scene-32.bmp", ContentType::Bmp, "scene.ppm", 0, 64, 64 },
             Case { "scene.jpg", ContentType::Jpeg, "scene.ppm", 6, 97, 61 },
             Case { "scene-progressive.jpg", ContentType::Jpeg, "scene.ppm", 6, 97, 61 },
         }) {
        SCOPED_TRACE(c.file);
        const auto decoded = Decode(c.type, ReadImageFile(c.file));
        // The image is dereferenced below, so a null one must end the test here.
        ASSERT_TRUE(decoded.image);
        EXPECT_EQ(decoded.image->width, c.width);
        EXPECT_EQ(decoded.image->height, c.height);
        EXPECT_LE(MeanDifference(*decoded.image, Reference(c.reference)), c.tolerance);
    }
}

TEST(ImageDecoderTest, RealAnimation)
{
    const auto decoded = Decode(ContentType::Gif, ReadImageFile("anim.gif"));
    ASSERT_TRUE(decoded.image);
    const ImageRecord& image = *decoded.image;
    EXPECT_EQ(image.frameCount, 3);
    // The height is that of one frame. The reference is a still picture with the frames one under
    // another, so a single comparison covers the whole animation.
    EXPECT_EQ(image.height, 16);
    EXPECT_EQ(image.delay, 10);
    EXPECT_EQ(image.flags & ImageRecord::kAnimated, uint32_t(ImageRecord::kAnimated));
    EXPECT_EQ(MeanDifference(image, Reference("anim-frames.ppm")), 0);
}

TEST(ImageDecoderTest, RunLengthBitmapsAreRefused)
{
    EXPECT_FALSE(Decode(ContentType::Bmp, ReadImageFile("scene-rle8.bmp")).image);
}

// The hostile files kept from fuzzing and review: hostile LZW codes, sizes that would take all
// memory, headers cut short.
TEST(ImageDecoderTest, BadFilesGiveNoImage)
{
    const std::filesystem::path folder
        = std::filesystem::path(test::DataDir()) / "loading/images/bad";
    int tried = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The type comes from the file name. The folder also holds files of other kinds, such as
        // gzip, and those without an image decoder are passed over.
        const ContentType type = Url(name).GetContentType();
        if (!ImageDecoder::Create(type))
            continue;
        SCOPED_TRACE(name);
        EXPECT_FALSE(Decode(type, ReadImageFile(("bad/" + name).c_str())).image);
        ++tried;
    }
    // Without this count the test would pass with an empty folder, or if the names were no longer
    // recognised as image types.
    EXPECT_GE(tried, 8);
}

TEST(ImageDecoderTest, OnlyImageTypesHaveADecoder)
{
    for (ContentType type : { ContentType::Gif, ContentType::Jpeg, ContentType::Png,
             ContentType::Bmp, ContentType::Ppm })
        EXPECT_TRUE(ImageDecoder::Create(type)) << int(type);
    // Create gives null for these, so callers have to test the result before they use it.
    for (ContentType type : { ContentType::None, ContentType::Other, ContentType::Vrml,
             ContentType::Raster, ContentType::Gzip })
        EXPECT_FALSE(ImageDecoder::Create(type)) << int(type);
}

} // namespace
} // namespace orbisk
