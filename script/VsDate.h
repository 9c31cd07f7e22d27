#pragma once

#include "script/VsObject.h"

#include <ctime>
#include <string_view>

namespace orbisk {

// A Date object: a broken-down local time in whole seconds, in the 64-bit time of the C library.
// Browser thread only.
class VsDate : public VsObject {
public:
    // The local time of that instant.
    explicit VsDate(const std::tm& localTime);

    VsObject* NewInstance() const override;

    const std::tm& GetLocalTime() const { return m_time; }
    void SetLocalTime(const std::tm& localTime) { m_time = localTime; }

    // The index 0-11 of a full English month name, any case; else the month-name error naming
    // method.
    static int32_t MonthFromName(const char* method, std::string_view name);
    // The normalised local time of the fields; a year below 100 is read as 19xx or 20xx and must
    // then be 1970 or later.
    static std::tm Init(
        int32_t year, int32_t month, int32_t day, int32_t hours, int32_t minutes, int32_t seconds);

private:
    std::tm m_time;
};

// The object of the global name "Date", which carries the functions parse and UTC.
class VsDateClass : public VsObject {
public:
    VsDateClass();
};

} // namespace orbisk
