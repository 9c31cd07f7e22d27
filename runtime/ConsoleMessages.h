#pragma once

#include "core/ErrorReporter.h"
#include "core/String.h"
#include "runtime/MwMessage.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace orbisk {

// The eight argument texts of a report, copied when the report is built so that the reporter
// may free its own texts at once. Texts beyond those given are empty.
class ReportArguments {
public:
    ReportArguments() = default;
    explicit ReportArguments(std::span<const std::string_view> texts);

    String GetArgument(int index) const;
    // The texts as views, for filling a string-table text; valid while this object lives.
    std::array<std::string_view, kMaxReportArguments> Views() const;

private:
    std::array<String, kMaxReportArguments> m_texts;
};

// A finished console line: no browser instance involved.
class MwConsoleMessage : public MwMessage {
    ORBISK_TYPE(MwConsoleMessage, MwMessage)

    MwConsoleMessage(int32_t severityWord, std::string_view text, MwComponent* replyTo,
        MwObject* cookie, MwHandler handler)
        : MwMessage(replyTo, cookie, handler)
        , m_severityWord(severityWord)
        , m_text(text)
    {
    }
    int32_t GetSeverityWord() const { return m_severityWord; }
    String GetText() const { return m_text; }

private:
    int32_t m_severityWord;
    String m_text;
};

// A finished text for the console line of one browser instance.
class MwErrorTextMessage : public MwMessage {
    ORBISK_TYPE(MwErrorTextMessage, MwMessage)

    MwErrorTextMessage(BrowserKey browserKey, int32_t severityWord, int32_t stringId,
        std::string_view text, MwComponent* replyTo, MwObject* cookie, MwHandler handler)
        : MwMessage(replyTo, cookie, handler)
        , m_browserKey(browserKey)
        , m_severityWord(severityWord)
        , m_stringId(stringId)
        , m_text(text)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    int32_t GetSeverityWord() const { return m_severityWord; }
    int32_t GetStringId() const { return m_stringId; }
    String GetText() const { return m_text; }

private:
    BrowserKey m_browserKey;
    int32_t m_severityWord;
    int32_t m_stringId;
    String m_text;
};

// What every error report carries: the reporting browser instance, the source URL, the severity
// word, the string-table id and its argument texts.
class ErrorReportPayload {
public:
    ErrorReportPayload(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
        int32_t stringId, std::span<const std::string_view> arguments)
        : m_browserKey(browserKey)
        , m_sourceUrl(sourceUrl)
        , m_severityWord(severityWord)
        , m_stringId(stringId)
        , m_arguments(arguments)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    String GetSourceUrl() const { return m_sourceUrl; }
    int32_t GetSeverityWord() const { return m_severityWord; }
    int32_t GetStringId() const { return m_stringId; }
    String GetArgument(int index) const { return m_arguments.GetArgument(index); }
    const ReportArguments& GetArguments() const { return m_arguments; }

private:
    BrowserKey m_browserKey;
    String m_sourceUrl;
    int32_t m_severityWord;
    int32_t m_stringId;
    ReportArguments m_arguments;
};

// A string-table id with its argument texts, reported by one browser instance.
class MwErrorReportMessage : public MwMessage, public ErrorReportPayload {
    ORBISK_TYPE(MwErrorReportMessage, MwMessage)

    MwErrorReportMessage(BrowserKey browserKey, std::string_view sourceUrl, int32_t severityWord,
        int32_t stringId, std::span<const std::string_view> arguments, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , ErrorReportPayload(browserKey, sourceUrl, severityWord, stringId, arguments)
    {
    }
};

// The same with the source line, for the "at or near line" form.
class MwErrorReportAtLineMessage : public MwMessage, public ErrorReportPayload {
    ORBISK_TYPE(MwErrorReportAtLineMessage, MwMessage)

    MwErrorReportAtLineMessage(BrowserKey browserKey, std::string_view sourceUrl,
        int32_t severityWord, int32_t line, int32_t stringId,
        std::span<const std::string_view> arguments, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , ErrorReportPayload(browserKey, sourceUrl, severityWord, stringId, arguments)
        , m_line(line)
    {
    }
    int32_t GetLine() const { return m_line; }

private:
    int32_t m_line;
};

// A script error with the line in the script and the line where its Script node starts.
class MwScriptErrorReportMessage : public MwMessage, public ErrorReportPayload {
    ORBISK_TYPE(MwScriptErrorReportMessage, MwMessage)

    MwScriptErrorReportMessage(BrowserKey browserKey, std::string_view sourceUrl,
        int32_t severityWord, int32_t line, int32_t scriptNodeLine, int32_t stringId,
        std::span<const std::string_view> arguments, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , ErrorReportPayload(browserKey, sourceUrl, severityWord, stringId, arguments)
        , m_line(line)
        , m_scriptNodeLine(scriptNodeLine)
    {
    }
    int32_t GetLine() const { return m_line; }
    int32_t GetScriptNodeLine() const { return m_scriptNodeLine; }

private:
    int32_t m_line;
    int32_t m_scriptNodeLine;
};

} // namespace orbisk
