// Feeds arbitrary bytes to the program's rich-text reader, as "{\rtf" documents and as they are.
// Every run must end with bounded output.

#include "app/RtfReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orbisk::app;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& input : { text, "{\\rtf1 " + text }) {
        RtfDocument page;
        if (!ReadRtf(input, page))
            continue;
        size_t total = 0;
        for (const RtfParagraph& paragraph : page.paragraphs)
            for (const RtfRun& run : paragraph.runs)
                total += run.text.size();
        if (total > kMaxRtfText)
            std::abort();
    }
    return 0;
}
