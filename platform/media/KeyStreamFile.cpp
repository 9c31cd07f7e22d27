/*
 * Reads a key-stream text into the list of events it describes. Parse checks size and signature,
 * then cuts the text into lines and gives each to ParseLine, which takes it apart with a
 * LineReader and appends one event. The types vector, shared by all lines of one parse, remembers
 * what each stream's header declared, because a key packet can only be read once the number of
 * floats per key is known. Keys and headers are written out as big-endian words, and a single
 * broken line fails the whole text.
 */
#include "platform/media/KeyStreamFile.h"

#include "platform/media/StreamData.h"
#include "platform/sys/HexDigit.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace orbisk {

namespace {

// Splits a line at spaces, tabs and carriage returns. The words are views into the caller's text,
// which must outlive them.
class LineReader {
public:
    explicit LineReader(std::string_view line)
        : m_rest(line)
    {
    }

    // Empty once the line is used up; a word that runs to the end of the line is cut there.
    std::string_view Word()
    {
        const size_t start = m_rest.find_first_not_of(" \t\r");
        if (start == std::string_view::npos) {
            m_rest = {};
            return {};
        }
        m_rest.remove_prefix(start);
        const size_t end = std::min(m_rest.find_first_of(" \t\r"), m_rest.size());
        std::string_view word = m_rest.substr(0, end);
        m_rest.remove_prefix(end);
        return word;
    }

    // The whole word must be the number: 12x, a missing word, a value out of range and a minus
    // sign for an unsigned type all fail.
    template <typename Number> bool Read(Number& value)
    {
        const std::string_view word = Word();
        const char* end = word.data() + word.size();
        const auto result = std::from_chars(word.data(), end, value);
        return !word.empty() && result.ec == std::errc() && result.ptr == end;
    }

    bool AtEnd()
    {
        const size_t start = m_rest.find_first_not_of(" \t\r");
        return start == std::string_view::npos;
    }

private:
    std::string_view m_rest;
};

// Highest byte first: 0x41200000, which is 10.0 as a float, becomes 41 20 00 00.
void PutBigEndian(std::vector<uint8_t>& out, uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(word >> shift));
}

// Floats that follow the time in each key. 0 marks a type that carries no keys, and callers refuse
// it.
int ValueFloats(int32_t type)
{
    switch (static_cast<StreamType>(type)) {
    case StreamType::kColorKeys:
    case StreamType::kVectorKeys:
        return 3;
    case StreamType::kFloatKeys:
        return 1;
    case StreamType::kRotationKeys:
        return 4;
    default:
        return 0;
    }
}

// One line of the file; false when it is broken.
bool ParseLine(std::string_view line, std::vector<int32_t>& types, KeyStreamFile& file)
{
    LineReader reader(line);
    StreamEvent event;
    if (!reader.Read(event.at) || event.at < 0)
        return false;
    const std::string_view what = reader.Word();
    // The limit also bounds how far a header line can make the types vector grow.
    if (!reader.Read(event.stream) || event.stream >= kMaxStreamNumber)
        return false;
    if (what == "header") {
        int32_t type = 0;
        if (!reader.Read(type) || ValueFloats(type) == 0)
            return false;
        event.kind = StreamEvent::Kind::kHeader;
        // Eight zero bytes and the type make a header of 12 bytes.
        event.bytes.assign(8, 0);
        PutBigEndian(event.bytes, static_cast<uint32_t>(type));
        // Streams without a header hold -1, for which ValueFloats gives 0, so their key packets
        // are refused.
        if (types.size() <= event.stream)
            types.resize(event.stream + 1, -1);
        types[event.stream] = type;
    } else if (what == "packet") {
        const int32_t type = event.stream < types.size() ? types[event.stream] : -1;
        const int floats = ValueFloats(type);
        if (floats == 0 || !reader.Read(event.time))
            return false;
        event.kind = StreamEvent::Kind::kPacket;
        // Each key is a time and its floats, so 0 0.0 1000 10 on a float stream gives two keys and
        // 16 bytes. A key cut short breaks the line; no keys at all give an empty packet.
        while (!reader.AtEnd()) {
            int32_t time = 0;
            if (!reader.Read(time))
                return false;
            PutBigEndian(event.bytes, static_cast<uint32_t>(time));
            for (int i = 0; i < floats; ++i) {
                float value = 0;
                if (!reader.Read(value))
                    return false;
                PutBigEndian(event.bytes, std::bit_cast<uint32_t>(value));
            }
        }
    } else if (what == "raw") {
        // Raw bytes need no header and are not checked against the stream's type. Two digits make
        // a byte, so 4120 gives 0x41 and 0x20, and an odd count is refused.
        if (!reader.Read(event.time))
            return false;
        event.kind = StreamEvent::Kind::kPacket;
        const std::string_view hex = reader.Word();
        if (hex.size() % 2 != 0)
            return false;
        for (size_t i = 0; i < hex.size(); i += 2) {
            const int high = HexDigitValue(hex[i]);
            const int low = HexDigitValue(hex[i + 1]);
            if (high < 0 || low < 0)
                return false;
            event.bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        }
    } else if (what == "position") {
        event.kind = StreamEvent::Kind::kPosition;
        if (!reader.Read(event.time))
            return false;
    } else if (what == "end") {
        event.kind = StreamEvent::Kind::kEnd;
    } else {
        return false;
    }
    // Words left over break the line, whatever its kind.
    if (!reader.AtEnd())
        return false;
    file.events.push_back(std::move(event));
    return true;
}

} // namespace

std::optional<KeyStreamFile> KeyStreamFile::Parse(std::string_view text, std::string& error)
{
    if (text.size() > kMaxFileBytes || !HasSignature(text)) {
        error = "not a key-stream file";
        return std::nullopt;
    }
    KeyStreamFile file;
    std::vector<int32_t> types;
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        // The last line may lack its newline, so the cut is held to the text that remains.
        text.remove_prefix(std::min(end + 1, text.size()));
        ++lineNumber;
        // Blank and # lines, the signature among them, are skipped but still counted, so the
        // number in the error is the line's place in the file.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        if (!ParseLine(line, types, file)) {
            error = "line " + std::to_string(lineNumber) + " of the key-stream file is broken";
            return std::nullopt;
        }
    }
    return file;
}

} // namespace orbisk
