#pragma once

#include "core/ErrorReporter.h"
#include "core/String.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace orbisk {

// The eight argument texts of a report, copied when the report is built so that the reporter
// may free its own texts at once; each as a message shows it (a long one by its start and its
// length), so that a queued report holds no more than it shows. Texts beyond those given are
// empty.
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

} // namespace orbisk
