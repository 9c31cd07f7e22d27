#pragma once

// Picture files made in memory for tests and benchmarks of the image decoders: GIF through a
// small encoder of our own, PNG and JPEG through libpng and libjpeg, BMP and PPM by hand; PNG
// files read back through libpng.

#include <png.h>
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
// libjpeg's header needs the size types and FILE first.
#include <jpeglib.h>

namespace orbisk::test {

inline void PutLittle16(std::string& out, int value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

inline void PutLittle32(std::string& out, uint32_t value)
{
    PutLittle16(out, static_cast<int>(value & 0xFFFF));
    PutLittle16(out, static_cast<int>(value >> 16));
}

// Writes LZW codes least significant bit first into data sub-blocks of at most blockSize bytes.
class GifCodeWriter {
public:
    explicit GifCodeWriter(int blockSize = 255)
        : m_blockSize(blockSize)
    {
    }
    void Put(int code, int size)
    {
        m_bits |= uint32_t(code) << m_count;
        m_count += size;
        while (m_count >= 8) {
            m_bytes += static_cast<char>(m_bits & 0xFF);
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    // The sub-blocks and their terminator.
    std::string Finish()
    {
        if (m_count > 0)
            m_bytes += static_cast<char>(m_bits & 0xFF);
        std::string out;
        for (std::size_t i = 0; i < m_bytes.size(); i += m_blockSize) {
            const std::string block = m_bytes.substr(i, m_blockSize);
            out += static_cast<char>(block.size());
            out += block;
        }
        out += '\0';
        return out;
    }

private:
    int m_blockSize;
    std::string m_bytes;
    uint32_t m_bits = 0;
    int m_count = 0;
};

// Image data that a decoder reads back as the indices given, in file order: every index a
// literal, with a clear code before the table would make the codes longer.
inline std::string GifImageData(
    const std::vector<uint8_t>& indices, int minimumCodeSize = 8, int blockSize = 255)
{
    const int clear = 1 << minimumCodeSize;
    const int size = minimumCodeSize + 1;
    std::string out(1, static_cast<char>(minimumCodeSize));
    GifCodeWriter writer(blockSize);
    int sinceClear = 0;
    writer.Put(clear, size);
    for (uint8_t index : indices) {
        if (sinceClear == clear - 2) {
            writer.Put(clear, size);
            sinceClear = 0;
        }
        writer.Put(index, size);
        ++sinceClear;
    }
    writer.Put(clear + 1, size);
    return out + writer.Finish();
}

struct GifFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices; // in file order (pass order when interlaced)
    bool interlaced = false;
    int delay = -1; // -1: no graphic control extension
    int transparentIndex = -1;
};

// A GIF89a file with a global table of the given colours (red, green, blue, padded to a power
// of two) and the frames in turn.
inline std::string MakeGif(int screenWidth, int screenHeight, const std::vector<uint8_t>& colors,
    const std::vector<GifFrame>& frames, const char* version = "89a")
{
    std::string out = std::string("GIF") + version;
    PutLittle16(out, screenWidth);
    PutLittle16(out, screenHeight);
    int bits = 0;
    while ((2 << bits) * 3 < static_cast<int>(colors.size()))
        ++bits;
    out += static_cast<char>(0x80 | bits);
    out += '\0';
    out += '\0';
    std::string table = std::string(colors.begin(), colors.end());
    table.resize(static_cast<std::size_t>(2 << bits) * 3, '\0');
    out += table;
    for (const GifFrame& frame : frames) {
        if (frame.delay >= 0 || frame.transparentIndex >= 0) {
            out += "\x21\xF9\x04";
            out += static_cast<char>(frame.transparentIndex >= 0 ? 1 : 0);
            PutLittle16(out, frame.delay < 0 ? 0 : frame.delay);
            out += static_cast<char>(frame.transparentIndex < 0 ? 0 : frame.transparentIndex);
            out += '\0';
        }
        out += ',';
        PutLittle16(out, 0);
        PutLittle16(out, 0);
        PutLittle16(out, frame.width);
        PutLittle16(out, frame.height);
        out += static_cast<char>(frame.interlaced ? 0x40 : 0);
        out += GifImageData(frame.indices);
    }
    out += ';';
    return out;
}

struct PngPicture {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    // Packed rows as libpng takes them.
    std::vector<uint8_t> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> transparency; // palette alpha values
    bool hasKey = false;
    png_color_16 key {};
};

inline std::string EncodePng(const PngPicture& picture)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colorType,
        picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty())
        png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
    if (!picture.transparency.empty() || picture.hasKey) {
        png_color_16 key = picture.key;
        png_set_tRNS(png, info, picture.transparency.data(),
            static_cast<int>(picture.transparency.size()), picture.hasKey ? &key : nullptr);
    }
    png_write_info(png, info);
    if (picture.bitDepth == 16)
        png_set_swap(png); // rows are given little-endian
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y)
        rows[y] = const_cast<png_bytep>(picture.rows.data()) + y * rowBytes;
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The RGBA pixels of a PNG file, with its size; empty when it cannot be read.
inline std::vector<uint8_t> ReadRgbaPng(const std::string& path, int32_t& width, int32_t& height)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    width = static_cast<int32_t>(image.width);
    height = static_cast<int32_t>(image.height);
    return pixels;
}

// A JPEG file of the pixels (components bytes per pixel: 1 grey, 3 red, green, blue, 4 CMYK).
inline std::string EncodeJpeg(int width, int height, int components,
    const std::vector<uint8_t>& pixels, int quality = 90, bool progressive = false)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr error {};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data())
            + std::size_t(info.next_scanline) * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return out;
}

// A bitmap file with a plain 40-byte info header; rows as stored (bottom-up for a positive
// height), each padded to 4 bytes by the caller.
inline std::string MakeBmp(int width, int height, int bitCount, const std::string& rows,
    const std::vector<uint8_t>& colorTable = {}, uint32_t compression = 0,
    const std::string& masks = {})
{
    std::string info;
    PutLittle32(info, 40);
    PutLittle32(info, static_cast<uint32_t>(width));
    PutLittle32(info, static_cast<uint32_t>(height));
    PutLittle16(info, 1);
    PutLittle16(info, bitCount);
    PutLittle32(info, compression);
    PutLittle32(info, static_cast<uint32_t>(rows.size()));
    PutLittle32(info, 2835);
    PutLittle32(info, 2835);
    PutLittle32(info, static_cast<uint32_t>(colorTable.size() / 4));
    PutLittle32(info, 0);
    info += masks;
    info += std::string(colorTable.begin(), colorTable.end());
    std::string out = "BM";
    PutLittle32(out, static_cast<uint32_t>(14 + info.size() + rows.size()));
    PutLittle32(out, 0);
    PutLittle32(out, static_cast<uint32_t>(14 + info.size()));
    return out + info + rows;
}

} // namespace orbisk::test
