/*
 * Turns each event into one line that reads like a call with its arguments, such as OnBegin(1500),
 * and passes it finished to Write, the one place that touches the output.
 */
#include "platform/media/StreamTrace.h"

namespace orbisk {

void StreamTrace::OnContacting(std::string_view url)
{
    Write("OnContacting(\"" + std::string(url) + "\")\n");
}

void StreamTrace::OnPresentationOpened()
{
    Write("OnPresentationOpened()\n");
}

void StreamTrace::OnPostLength(int64_t position, int64_t length)
{
    Write("OnPostLength(" + std::to_string(position) + ", " + std::to_string(length) + ")\n");
}

void StreamTrace::OnBegin(int64_t position)
{
    Write("OnBegin(" + std::to_string(position) + ")\n");
}

void StreamTrace::OnStop()
{
    Write("OnStop()\n");
}

void StreamTrace::OnPresentationClosed()
{
    Write("OnPresentationClosed()\n");
}

void StreamTrace::Report(int severity, uint32_t code, uint32_t userCode, std::string_view text,
    std::string_view moreInfoUrl)
{
    // The longest prefix is 45 characters and a terminator; the texts have no bound, so they are
    // joined as strings instead.
    char codes[64];
    std::snprintf(codes, sizeof codes, "Report(%d, 0x%08X, %u, \"", severity,
        static_cast<unsigned>(code), static_cast<unsigned>(userCode));
    Write(codes + std::string(text) + "\", \"" + std::string(moreInfoUrl) + "\")\n");
}

void StreamTrace::Write(const std::string& line)
{
    // One call for the whole line: stdio locks the stream per call, so lines from two threads do
    // not mix.
    std::fwrite(line.data(), 1, line.size(), m_output);
    std::fflush(m_output);
}

} // namespace orbisk
