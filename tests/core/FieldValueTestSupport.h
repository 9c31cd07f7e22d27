#pragma once

#include "core/BinaryWriter.h"
#include "core/ErrorReporter.h"
#include "core/FieldValue.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "tests/support/TestEngine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orbisk::test {

// The VRML text of a value written at the given indentation.
inline std::string TextOf(const FieldValue& value, int indent = 0)
{
    VisitedNodeSet context;
    for (int i = 0; i < indent; i += 2)
        context.Indent();
    String out("stale");
    value.FormatText(out, context);
    return std::string(out.View());
}

// The bytes that a value's binary form consists of.
template <typename WriteFunction> std::vector<uint8_t> BytesOf(WriteFunction write)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    {
        BinaryWriter writer(stream);
        write(writer);
    }
    std::fclose(stream);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// The console reports made while it lives, oldest first.
class ReportCollector {
public:
    ReportCollector() { ReportLog::Clear(); }
    ~ReportCollector() { ReportLog::Clear(); }
    ReportCollector(const ReportCollector&) = delete;
    ReportCollector& operator=(const ReportCollector&) = delete;

    static std::vector<int32_t> Ids() { return ReportLog::Ids(); }
    static std::vector<std::vector<std::string>> Arguments()
    {
        std::vector<std::vector<std::string>> arguments;
        for (const KeptReport& report : ReportLog::Kept())
            arguments.push_back(report.arguments);
        return arguments;
    }
};

} // namespace orbisk::test
