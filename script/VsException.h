#pragma once

#include "core/MwException.h"

#include <cstdint>
#include <string_view>

namespace orbisk {

// A script error: thrown from the point of failure to the compile or the call that started the
// work, which reports it and carries on. It takes the Script node's line and source from the
// program that runs (or is compiled) when it is made.
class VsException : public KeException {
public:
    VsException(int32_t messageId, std::string_view a1 = {}, std::string_view a2 = {},
        std::string_view a3 = {}, std::string_view a4 = {});

    int32_t GetScriptNodeLine() const { return m_scriptNodeLine; }
    // The line within the script text; 0 for errors at run time.
    virtual int32_t GetScriptLine() const { return 0; }
    // The console's severity word of this kind of error.
    virtual int32_t GetSeverityWord() const;
    // The file of the Script node's source URL; empty when unknown.
    const String& GetSource() const { return m_source; }

    // Posts the script error line for the browser.
    void Report(BrowserKey browser) const override;

private:
    int32_t m_scriptNodeLine = 0;
    String m_source;
};

// An error found while a script was compiled, with the script line where the lexer stood.
class VsCompileException : public VsException {
public:
    VsCompileException(int32_t scriptLine, int32_t messageId, std::string_view a1 = {},
        std::string_view a2 = {}, std::string_view a3 = {}, std::string_view a4 = {});

    int32_t GetScriptLine() const override { return m_scriptLine; }
    int32_t GetSeverityWord() const override;

private:
    int32_t m_scriptLine;
};

// For native functions whose arguments do not fit: "Class.method(): invalid parameter(s)".
[[noreturn]] void ThrowInvalidParameters(const char* method, const char* className);

} // namespace orbisk
