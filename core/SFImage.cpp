/*
 * Keeps an image as a flat list of words and writes it as text or bytes. Text prints whatever
 * pixel words are present, while binary first checks them against the header.
 */
#include "core/SFImage.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/String.h"

#include <charconv>

namespace orbisk {

SFImage::SFImage(const int32_t* words, int32_t count)
{
    if (words && count > 0)
        m_words.assign(words, words + count);
}

std::unique_ptr<FieldValue> SFImage::Clone() const
{
    return std::make_unique<SFImage>(*this);
}

void SFImage::AppendText(std::string& text, VisitedNodeSet& context) const
{
    // Without all three header words there is no size to print, so the text is that of an empty
    // image.
    if (m_words.size() < 3) {
        text += "0 0 0";
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            text += ' ';
        AppendDecimal(text, m_words[i]);
    }
    const int components = m_words[2];
    // Two hex digits for each component: with 3 components the pixel 0xFF prints as 0x0000ff. A
    // count outside 1 to 3 gets 8 digits.
    const int digits = components == 1 ? 2 : components == 2 ? 4 : components == 3 ? 6 : 8;
    for (std::size_t i = 3; i < m_words.size(); ++i) {
        char hex[8];
        // Eight characters hold any 32-bit value in base 16, and the unsigned cast keeps a
        // negative word from printing a minus sign.
        auto end = std::to_chars(hex, hex + sizeof hex, static_cast<uint32_t>(m_words[i]), 16).ptr;
        const int length = static_cast<int>(end - hex);
        text += " 0x";
        if (length < digits)
            text.append(static_cast<std::size_t>(digits - length), '0');
        text.append(hex, end);
    }
}

void SFImage::WriteBinary(BinaryWriter& writer) const
{
    // Width, height and components must describe the pixel words exactly, or the reader would
    // lose its place in the stream: anything else is written as an empty image.
    int64_t width = 0, height = 0, components = 0;
    if (m_words.size() >= 3) {
        width = m_words[0];
        height = m_words[1];
        components = m_words[2];
    }
    // Multiplied in 64 bits, so a large size cannot wrap round to the right count. A 2 x 2 image
    // needs 4 pixel words, 7 in all.
    const bool consistent = width >= 0 && height >= 0 && components >= 1 && components <= 4
        && width * height == static_cast<int64_t>(m_words.size()) - 3;
    if (!consistent) {
        for (int i = 0; i < 3; ++i)
            writer.WriteUVarint(0);
        return;
    }
    writer.WriteUVarint(static_cast<uint32_t>(width));
    writer.WriteUVarint(static_cast<uint32_t>(height));
    writer.WriteUVarint(static_cast<uint32_t>(components));
    // Most significant component first: 0xRRGGBB gives R, G, B.
    for (std::size_t i = 3; i < m_words.size(); ++i) {
        const auto pixel = static_cast<uint32_t>(m_words[i]);
        for (int64_t c = components - 1; c >= 0; --c)
            writer.WriteByte(static_cast<uint8_t>(pixel >> (8 * c)));
    }
}

void SFImage::Assign(const FieldValue& other)
{
    if (other.GetType() == kSFImage)
        AssignFrom(static_cast<const SFImage&>(other));
}

void SFImage::AssignFrom(const SFImage& other)
{
    if (&other != this)
        m_words = other.m_words;
}

} // namespace orbisk
