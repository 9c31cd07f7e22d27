/*
 * Feeds short Base64 texts to the decoder and checks the bytes it writes, the errors it reports
 * and how far it reads. A recording stream serves the first two tests: the decoder pulls
 * characters from it until -1 and pushes bytes back, and the tests then inspect its public fields.
 * The last test uses the string source instead, which keeps the decoded bytes in a buffer that can
 * be taken over or only looked at.
 */
#include "core/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbisk {
namespace {

// Records what the decoder writes and reports.
class RecordingStream : public Base64Stream {
public:
    explicit RecordingStream(std::string input)
        : m_input(std::move(input))
    {
    }
    int GetChar() override
    {
        if (m_position == m_input.size()) {
            ++m_readsAtEnd;
            return -1;
        }
        // Without the cast, a 0xFF character would come out as -1 where char is signed and pass
        // for the end of input; the "QU\xffJD" case would then be cut short.
        return static_cast<unsigned char>(m_input[m_position++]);
    }
    void PutByte(uint8_t byte) override { m_bytes.push_back(static_cast<char>(byte)); }
    void ReportError(const char* message) override { m_errors.push_back(message); }

    std::string m_input;
    std::size_t m_position = 0;
    int m_readsAtEnd = 0;
    std::string m_bytes;
    std::vector<std::string> m_errors;
};

TEST(Base64Test, DecodesGroupsAndStopsAtThePad)
{
    struct Case {
        std::string input;
        std::string bytes;
        bool premature;
    };
    // Bytes come out by whole groups: "QUJDQQ" gives "ABC" and an error for the two characters
    // left over. "+/+/" is 62, 63, 62, 63, whose 24 bits regroup as FB FF BF.
    for (const Case& c : {
             Case { "QUJD", "ABC", false },
             { "QUI=", "AB", false },
             { "QQ==", "A", false },
             { "QU JD\r\n", "ABC", false },
             { "QU\xff"
               "JD",
                 "ABC", false },
             { "QQ==QUJD", "A", false },
             { "QUJDQQ==@@", "ABCA", false },
             { "", "", false },
             { "QUJ", "", true },
             { "QUJDQQ", "ABC", true },
             { "+/+/", "\xfb\xff\xbf", false },
         }) {
        SCOPED_TRACE(c.input);
        RecordingStream stream(c.input);
        Base64Decode(stream, false);
        EXPECT_EQ(stream.m_bytes, c.bytes);
        EXPECT_EQ(stream.m_errors,
            c.premature ? std::vector<std::string> { "Premature EOF" }
                        : std::vector<std::string> {});
        // The whole input is consumed, and the end is not read past.
        EXPECT_EQ(stream.m_position, c.input.size());
        EXPECT_EQ(stream.m_readsAtEnd, 1);
    }
}

TEST(Base64Test, DropsCarriageReturnsOnlyWhenAsked)
{
    // "a\r\nb" encoded.
    RecordingStream kept("YQ0KYg==");
    Base64Decode(kept, false);
    EXPECT_EQ(kept.m_bytes, "a\r\nb");
    RecordingStream dropped("YQ0KYg==");
    Base64Decode(dropped, true);
    EXPECT_EQ(dropped.m_bytes, "a\nb");
}

TEST(Base64Test, StringSourceHandsOverItsBuffer)
{
    // Sixteen characters make the twelve bytes; the group "IQ=" lacks its fourth character and
    // adds nothing.
    Base64StringSource source("SGVsbG8sIHdvcmxk\nIQ=");
    Base64Decode(source, false);
    ASSERT_EQ(source.OutputLength(), 12u);
    std::unique_ptr<uint8_t[]> bytes = source.TakeOutput();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.get()), 12), "Hello, world");

    // A cut group is ignored; what came before it stays.
    Base64StringSource cut("SGk=SGVsbG8sIHdvcmxk\xff");
    Base64Decode(cut, false);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cut.Output()), cut.OutputLength()), "Hi");
}

} // namespace
} // namespace orbisk
