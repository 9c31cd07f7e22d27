/*
 * Gives scripts a Date object that keeps its time as broken-down local time. Getters read its
 * fields directly; field setters change one field in a copy, send it through mktime and
 * localtime_r and store the outcome. Answers in seconds since 1970 and the UTC text are worked out
 * from the local fields on each call. Conversions charge the running call's step budget before
 * they run, so these routines belong inside a script call. The method tables at the end are turned
 * into function values once per thread and then reused by later objects.
 */
#include "script/VsDate.h"

#include "script/ScriptMachine.h"
#include "script/VsArgs.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsHeap.h"
#include "script/VsLibrary.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace orbisk {

namespace {

constexpr const char* kClassName = "Date";

// The message numbers thrown with VsException. The field setters take theirs as a template
// argument, so each range error names its own field.
enum DateMessage : int32_t {
    kDateInvalidMonthName = 22100,
    kDateInvalidDay = 22101,
    kDateInvalidHours = 22102,
    kDateInvalidMinutes = 22103,
    kDateInvalidMonth = 22104,
    kDateInvalidSeconds = 22105,
    kDateYearBefore1970 = 22106,
    kDateConversionError = 22107,
};

// Indexed by tm_mon, so January is 0. The same spellings are written by the formatters and matched
// by MonthFromName: changing one changes which texts can be read back.
constexpr std::array<const char*, 12> kMonthNames { "January", "February", "March", "April", "May",
    "June", "July", "August", "September", "October", "November", "December" };
// Indexed by tm_wday, which counts from Sunday as 0.
constexpr std::array<const char*, 7> kDayNames { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };

// What the C library's conversions between a time and its fields cost a call (mktime searches for
// the time its fields name), and a fresh look at the time zone (tzset, which reads its rules
// again).
constexpr int64_t kTimeConversionSteps = 200;
constexpr int64_t kMakeTimeSteps = 500;
constexpr int64_t kTimeZoneSteps = 800;

// mktime answers -1 both for failure and for one second before 1970: only a failure leaves the
// weekday untouched.
bool MakeTime(std::tm record, std::time_t& out)
{
    ScriptMachine::ChargeWork(kMakeTimeSteps);
    record.tm_wday = -1;
    out = std::mktime(&record);
    return !(out == static_cast<std::time_t>(-1) && record.tm_wday == -1);
}

bool LocalTime(std::time_t instant, std::tm& out)
{
    ScriptMachine::ChargeWork(kTimeConversionSteps);
    return localtime_r(&instant, &out) != nullptr;
}

// Seconds since 1970 as the script sees them: an integer while they fit, a number beyond.
VsValue& SecondsResult(VsValue& result, std::time_t seconds)
{
    // 2147483647 is still answered as an integer; one second more becomes the number 2147483648.0.
    if (seconds >= std::numeric_limits<int32_t>::min()
        && seconds <= std::numeric_limits<int32_t>::max())
        result.SetInt(static_cast<int32_t>(seconds));
    else
        result.SetNumber(static_cast<double>(seconds));
    return result;
}

// Normalises record through mktime and back into local time, else the argument error.
void Normalise(std::tm& record, const char* method)
{
    std::time_t instant = 0;
    std::tm normalised {};
    // MakeTime works on a copy of the record, so the corrected fields come only from the way back
    // through LocalTime: February 31, 1999 returns as March 3. The caller's record is written only
    // when both steps succeed.
    if (!MakeTime(record, instant) || !LocalTime(instant, normalised))
        ThrowInvalidParameters(method, kClassName);
    record = normalised;
}

// Years below 70 gain 2000 and 70 to 99 gain 1900, so 5 is 2005 and 98 is 1998; from 100 on the
// year stands. Callers test for 1970 after this mapping, not before it.
int32_t MapTwoDigitYear(int32_t year)
{
    if (year < 70)
        return year + 2000;
    if (year < 100)
        return year + 1900;
    return year;
}

VsDate& ThisDate(const VsValue& thisValue, const char* method)
{
    // The cast gives null both for a missing object and for an object of another class, so a Date
    // method called on anything else ends in the argument error.
    VsDate* date = dynamic_cast<VsDate*>(thisValue.GetObject());
    if (!date)
        ThrowInvalidParameters(method, kClassName);
    return *date;
}

// "June 05, 1998 14:03:09", in English whatever the process locale.
std::string FormatDate(const std::tm& time)
{
    VsChargeValueText();
    // A month outside the table prints as empty text instead of indexing past the array.
    const char* month = time.tm_mon >= 0 && time.tm_mon < 12 ? kMonthNames[time.tm_mon] : "";
    char buffer[96];
    // The year is widened before 1900 is added, since the sum can pass the int range for a tm_year
    // close to its limit.
    std::snprintf(buffer, sizeof buffer, "%s %02d, %lld %02d:%02d:%02d", month, time.tm_mday,
        static_cast<long long>(time.tm_year) + 1900, time.tm_hour, time.tm_min, time.tm_sec);
    return buffer;
}

// What sscanf found in a date text. The fields member is its count of converted items, and members
// it did not reach keep their zero.
struct DateText {
    char monthName[32] = {};
    int day = 0;
    int year = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int fields = 0;
};

DateText ReadDateText(const String& text)
{
    // sscanf measures the whole text before it reads the first field.
    VsChargeText(text.Length());
    VsChargeValueText();
    DateText read;
    int offset = 0;
    // Reading stops at the first piece that does not fit: "June 5, 1998" gives 3 fields and "June
    // 5" gives 2. Empty text gives EOF, which is negative and so also fails the callers' test for
    // 3. The width 31 leaves room for the terminator in monthName and must change with its size.
    read.fields = std::sscanf(text.CStr(), "%31s %d, %d %d:%d:%d GMT%d", read.monthName, &read.day,
        &read.year, &read.hours, &read.minutes, &read.seconds, &offset);
    return read;
}

template <const char* Name, int Field> VsValue& Getter(VsValue& result, VsValue thisValue, VsValue)
{
    const std::tm& time = ThisDate(thisValue, Name).GetLocalTime();
    // Field picks from this list, whose order is not the one in Setter: 2 is the hour here and the
    // minute there.
    const int* fields[]
        = { &time.tm_mday, &time.tm_wday, &time.tm_hour, &time.tm_min, &time.tm_mon, &time.tm_sec };
    result.SetInt(*fields[Field]);
    return result;
}

VsValue& GetYear(VsValue& result, VsValue thisValue, VsValue)
{
    const std::tm& time = ThisDate(thisValue, "getYear").GetLocalTime();
    // The full year is answered, 1998 and not 98. SecondsResult serves here only to choose between
    // integer and number, should the sum pass 32 bits.
    return SecondsResult(result, static_cast<std::time_t>(time.tm_year) + 1900);
}

VsValue& GetTime(VsValue& result, VsValue thisValue, VsValue)
{
    std::time_t instant = 0;
    // The stored daylight saving flag goes along, which tells apart the two passes of an hour
    // repeated when clocks go back. A failed conversion answers -1, the same value as one second
    // before 1970.
    if (!MakeTime(ThisDate(thisValue, "getTime").GetLocalTime(), instant))
        instant = -1;
    return SecondsResult(result, instant);
}

VsValue& GetTimezoneOffset(VsValue& result, VsValue, VsValue)
{
    ScriptMachine::ChargeWork(kTimeZoneSteps);
    tzset();
    // The C library's timezone counts seconds west of UTC, without daylight saving, and is set by
    // tzset: 18000 becomes 300 minutes. The Date the method is called on plays no part.
    result.SetInt(static_cast<int32_t>(timezone / 60));
    return result;
}

// A field setter: checks the range, stores and normalises; the time stays as it was on error.
template <const char* Name, int Field, int Low, int High, int32_t Message>
VsValue& Setter(VsValue& result, VsValue thisValue, VsValue arguments)
{
    VsDate& date = ThisDate(thisValue, Name);
    int32_t value = 0;
    VsArgsInt(arguments, Name, kClassName, value);
    if (value < Low || value > High)
        throw VsException(Message, Name);
    // Work goes on in a copy, so an error in Normalise leaves the Date unchanged.
    std::tm time = date.GetLocalTime();
    // The order here must match the Field numbers in kMethods. Only index 5, the year, is shifted
    // by 1900, and its lower bound of 1970 keeps that subtraction in range.
    int* fields[]
        = { &time.tm_mday, &time.tm_hour, &time.tm_min, &time.tm_mon, &time.tm_sec, &time.tm_year };
    *fields[Field] = Field == 5 ? value - 1900 : value;
    // Whether daylight saving applies is decided anew: keeping the old flag would move the
    // hour when the new date lies on the other side of a change.
    time.tm_isdst = -1;
    // The range check above does not know the length of the month: setDate(31) on a June date
    // passes it and becomes July 1 here.
    Normalise(time, Name);
    date.SetLocalTime(time);
    result.Clear();
    return result;
}

VsValue& SetTime(VsValue& result, VsValue thisValue, VsValue arguments)
{
    VsDate& date = ThisDate(thisValue, "setTime");
    double seconds = 0;
    VsArgsNumber(arguments, "setTime", kClassName, seconds);
    // Seconds beyond the 32-bit range are dates after 2038, so a number is taken too.
    std::tm time {};
    // Written as a negated comparison so that NaN is refused too. The bound must be tested before
    // the cast, because converting a double that does not fit the integer type is undefined.
    // Fractions are cut toward zero, and LocalTime still fails when the year does not fit its
    // field.
    if (!(std::fabs(seconds) < 1e17) || !LocalTime(static_cast<std::time_t>(seconds), time))
        ThrowInvalidParameters("setTime", kClassName);
    date.SetLocalTime(time);
    result.Clear();
    return result;
}

VsValue& ToString(VsValue& result, VsValue thisValue, VsValue)
{
    result.SetString(FormatDate(ThisDate(thisValue, "toString").GetLocalTime()));
    return result;
}

VsValue& ToGmtString(VsValue& result, VsValue thisValue, VsValue)
{
    std::time_t instant = 0;
    std::tm utc {};
    // Pays for gmtime_r; MakeTime charges for its own conversion.
    ScriptMachine::ChargeWork(kTimeConversionSteps);
    if (!MakeTime(ThisDate(thisValue, "toGMTString").GetLocalTime(), instant)
        || !gmtime_r(&instant, &utc))
        throw VsException(kDateConversionError, "toGMTString");
    result.SetString(FormatDate(utc));
    return result;
}

// The C locale's date-and-time form: "Fri Jun  5 14:03:09 1998".
VsValue& ToLocalString(VsValue& result, VsValue thisValue, VsValue)
{
    const std::tm& time = ThisDate(thisValue, "toLocalString").GetLocalTime();
    const char* day = time.tm_wday >= 0 && time.tm_wday < 7 ? kDayNames[time.tm_wday] : "";
    const char* month = time.tm_mon >= 0 && time.tm_mon < 12 ? kMonthNames[time.tm_mon] : "";
    VsChargeValueText();
    char buffer[96];
    // The precision of 3 shortens the full month name: September prints as Sep.
    std::snprintf(buffer, sizeof buffer, "%s %.3s %2d %02d:%02d:%02d %lld", day, month,
        time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec,
        static_cast<long long>(time.tm_year) + 1900);
    result.SetString(buffer);
    return result;
}

VsValue& Parse(VsValue& result, VsValue, VsValue arguments)
{
    String text;
    VsArgsString(arguments, "parse", kClassName, text);
    const DateText read = ReadDateText(text);
    // Month, day and year are required; the time of day may be left out.
    if (read.fields < 3)
        ThrowInvalidParameters("parse", kClassName);
    std::tm time {};
    time.tm_mon = VsDate::MonthFromName("parse", read.monthName);
    time.tm_mday = read.day;
    time.tm_year = read.year - 1900;
    if (read.year < std::numeric_limits<int>::min() + 1900)
        return SecondsResult(result, -1);
    // The count starts at the month, so the hour is the fourth field: "June 5, 1998 14" gives 4
    // and leaves minutes and seconds at 0.
    time.tm_hour = read.fields > 3 ? read.hours : 0;
    time.tm_min = read.fields > 4 ? read.minutes : 0;
    time.tm_sec = read.fields > 5 ? read.seconds : 0;
    // The text does not say whether daylight saving applies, so mktime decides from the date.
    time.tm_isdst = -1;
    std::time_t instant = 0;
    // Day and time are not range checked here, and mktime carries any excess over: June 31 counts
    // as July 1.
    if (!MakeTime(time, instant))
        instant = -1;
    return SecondsResult(result, instant);
}

// Reads the 3 to 6 integer fields of UTC and of the Date constructor.
void ReadFields(
    const VsValue& arguments, const char* method, const char* className, int32_t fields[6])
{
    const int32_t count = VsArgCount(arguments);
    if (count < 3 || count > 6)
        ThrowInvalidParameters(method, className);
    // All six entries are written, with 0 for those not given. Since at least three arguments are
    // required, only hours, minutes and seconds can be filled in this way.
    for (int32_t i = 0; i < 6; ++i) {
        fields[i] = 0;
        if (i >= count)
            continue;
        const VsValue value = VsArg(arguments, i).ConvertTo(kVsInteger);
        // A value that cannot be converted comes back with another tag, and the whole call is
        // refused.
        if (value.GetTag() != kVsInteger)
            ThrowInvalidParameters(method, className);
        fields[i] = value.GetInt();
    }
}

// Checks month (from 0), day, hours, minutes and seconds, in that order after the year, which is
// left to the caller. Day 31 passes for every month, and second 60 is refused.
bool FieldsInRange(const int32_t fields[6])
{
    return fields[1] >= 0 && fields[1] <= 11 && fields[2] >= 1 && fields[2] <= 31 && fields[3] >= 0
        && fields[3] <= 23 && fields[4] >= 0 && fields[4] <= 59 && fields[5] >= 0
        && fields[5] <= 59;
}

// The fields taken as universal time.
VsValue& Utc(VsValue& result, VsValue, VsValue arguments)
{
    int32_t fields[6];
    ReadFields(arguments, "UTC", kClassName, fields);
    const int32_t year = MapTwoDigitYear(fields[0]);
    // Tested on the mapped year: 98 passes as 1998, while 150 is left as it is and refused.
    if (year < 1970)
        throw VsException(kDateYearBefore1970, "UTC");
    if (!FieldsInRange(fields))
        ThrowInvalidParameters("UTC", kClassName);
    std::tm time {};
    time.tm_year = year - 1900;
    time.tm_mon = fields[1];
    time.tm_mday = fields[2];
    time.tm_hour = fields[3];
    time.tm_min = fields[4];
    time.tm_sec = fields[5];
    time.tm_wday = -1;
    ScriptMachine::ChargeWork(kMakeTimeSteps);
    // Unlike mktime, timegm takes the fields as UTC and applies neither the local zone nor
    // daylight saving: UTC(1970, 0, 2) answers 86400 wherever it runs.
    std::time_t instant = timegm(&time);
    if (instant == static_cast<std::time_t>(-1) && time.tm_wday == -1)
        instant = -1;
    return SecondsResult(result, instant);
}

struct MethodRow {
    const char* name;
    VsNativeRoutine routine;
};

// Named arrays are needed because a string literal cannot be a template argument. Each name serves
// both as the table entry and as the method named in errors.
constexpr char kSetDate[] = "setDate", kSetHours[] = "setHours", kSetMinutes[] = "setMinutes",
               kSetMonth[] = "setMonth", kSetSeconds[] = "setSeconds", kSetYear[] = "setYear",
               kGetDate[] = "getDate", kGetDay[] = "getDay", kGetHours[] = "getHours",
               kGetMinutes[] = "getMinutes", kGetMonth[] = "getMonth", kGetSeconds[] = "getSeconds";

constexpr int kIntMax = std::numeric_limits<int>::max();

// Setter's arguments are the name, the field number, the lowest and highest value taken and the
// message for others. The array size must match the rows: a missing row would leave a null name
// and routine for DefineTable to use.
constexpr std::array<MethodRow, 19> kMethods { {
    { kSetDate, Setter<kSetDate, 0, 1, 31, kDateInvalidDay> },
    { kSetHours, Setter<kSetHours, 1, 0, 23, kDateInvalidHours> },
    { kSetMinutes, Setter<kSetMinutes, 2, 0, 59, kDateInvalidMinutes> },
    { kSetMonth, Setter<kSetMonth, 3, 0, 11, kDateInvalidMonth> },
    { kSetSeconds, Setter<kSetSeconds, 4, 0, 59, kDateInvalidSeconds> },
    { "setTime", SetTime },
    { kSetYear, Setter<kSetYear, 5, 1970, kIntMax, kDateYearBefore1970> },
    { kGetDate, Getter<kGetDate, 0> },
    { kGetDay, Getter<kGetDay, 1> },
    { kGetHours, Getter<kGetHours, 2> },
    { kGetMinutes, Getter<kGetMinutes, 3> },
    { kGetMonth, Getter<kGetMonth, 4> },
    { kGetSeconds, Getter<kGetSeconds, 5> },
    { "getTime", GetTime },
    { "getTimezoneOffset", GetTimezoneOffset },
    { "getYear", GetYear },
    { "toGMTString", ToGmtString },
    { "toLocalString", ToLocalString },
    { "toString", ToString },
} };

// Defined on the class object instead of on each Date; neither routine looks at its this value.
constexpr std::array<MethodRow, 2> kStatics { { { "parse", Parse }, { "UTC", Utc } } };

template <size_t Count>
void DefineTable(
    VsObject& object, const std::array<MethodRow, Count>& rows, std::array<VsValue, Count>& cache)
{
    for (size_t i = 0; i < Count; ++i) {
        // A slot without a function has not been filled yet. Later calls find it filled and define
        // the same function value again, without making another VsNativeFunction.
        if (!cache[i].IsFunction())
            cache[i] = VsValue(new VsNativeFunction(rows[i].name, rows[i].routine));
        object.DefineFunction(cache[i]);
    }
}

} // namespace

// Stores the time as given, without normalising it. VsConstructDate therefore passes only records
// that came out of LocalTime or Init.
VsDate::VsDate(const std::tm& localTime)
    : m_time(localTime)
{
    thread_local std::array<VsValue, kMethods.size()> t_cache;
    DefineTable(*this, kMethods, t_cache);
}

VsObject* VsDate::NewInstance() const
{
    // A copy stored into an array stays a Date.
    auto copy = std::make_unique<VsDate>(m_time);
    CopyMethods(*copy);
    // Until this point the unique_ptr frees the copy if CopyMethods throws; from here the caller
    // has the raw pointer.
    return copy.release();
}

// Answers the month counted from 0 and throws, naming the given method, when no name matches. Only
// full English names count and letter case is ignored: "JUNE" gives 5, "Jun" is refused. Letters
// are folded by hand, so the process locale has no influence.
int32_t VsDate::MonthFromName(const char* method, std::string_view name)
{
    for (size_t i = 0; i < kMonthNames.size(); ++i) {
        const std::string_view month = kMonthNames[i];
        // Equal lengths rule out abbreviations and keep name[j] within the name in the loop below.
        if (month.size() != name.size())
            continue;
        bool same = true;
        for (size_t j = 0; j < month.size() && same; ++j) {
            const char c = name[j] >= 'A' && name[j] <= 'Z' ? name[j] - 'A' + 'a' : name[j];
            const char m = month[j] >= 'A' && month[j] <= 'Z' ? month[j] - 'A' + 'a' : month[j];
            same = c == m;
        }
        if (same)
            return static_cast<int32_t>(i);
    }
    throw VsException(kDateInvalidMonthName, method);
}

std::tm VsDate::Init(
    int32_t year, int32_t month, int32_t day, int32_t hours, int32_t minutes, int32_t seconds)
{
    year = MapTwoDigitYear(year);
    // The year is checked as named, before the other fields are carried over by Normalise. Those
    // are not checked here: hour 25 from a date text becomes 1 on the next day.
    if (year < 1970)
        throw VsException(kDateYearBefore1970, "Init");
    std::tm time {};
    time.tm_year = year - 1900;
    time.tm_mon = month;
    time.tm_mday = day;
    time.tm_hour = hours;
    time.tm_min = minutes;
    time.tm_sec = seconds;
    time.tm_isdst = -1;
    Normalise(time, "Init");
    return time;
}

VsDateClass::VsDateClass()
{
    thread_local std::array<VsValue, kStatics.size()> t_cache;
    DefineTable(*this, kStatics, t_cache);
}

// The argument count picks the form: none is the current time, one is seconds or a date text, and
// three to six are separate fields. Two arguments reach ReadFields, which refuses them.
VsValue& VsConstructDate(VsValue& result, VsValue thisValue, VsValue arguments)
{
    std::tm time {};
    const int32_t count = VsArgCount(arguments);
    if (count == 0) {
        ScriptMachine::ChargeWork(kTimeZoneSteps);
        // localtime_r, unlike localtime, need not look at the zone settings again, so they are
        // refreshed first.
        tzset();
        if (!LocalTime(std::time(nullptr), time))
            ThrowInvalidParameters("Init", kClassName);
    } else if (count == 1) {
        const VsValue argument = VsArg(arguments, 0);
        if (argument.GetTag() == kVsInteger || argument.GetTag() == kVsNumber) {
            // Seconds since 1970, as getTime, parse and UTC answer them.
            const double seconds = argument.ConvertTo(kVsNumber).GetNumber();
            if (!(std::fabs(seconds) < 1e17) || !LocalTime(static_cast<std::time_t>(seconds), time))
                ThrowInvalidParameters("Date", nullptr);
        } else {
            // Anything that is not a number is tried as text.
            const VsValue text = argument.ConvertTo(kVsString);
            if (text.GetTag() != kVsString)
                ThrowInvalidParameters("Date", nullptr);
            const DateText read = ReadDateText(text.GetString());
            if (read.fields < 3)
                ThrowInvalidParameters("Date", nullptr);
            const int32_t month = VsDate::MonthFromName("Date", read.monthName);
            // Init maps short years, so "June 5, 98" is in 1998.
            time = VsDate::Init(read.year, month, read.day, read.fields > 3 ? read.hours : 0,
                read.fields > 4 ? read.minutes : 0, read.fields > 5 ? read.seconds : 0);
        }
    } else {
        int32_t fields[6];
        ReadFields(arguments, "Date", nullptr, fields);
        // The year is tested before Init could map it, so a two-digit year, which UTC and the text
        // form take, is refused here.
        if (fields[0] < 1970 || !FieldsInRange(fields))
            ThrowInvalidParameters("Date", nullptr);
        time = VsDate::Init(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
    }
    // Reached only with a complete time: every error above leaves thisValue as it was.
    VsConstructInto(thisValue, new VsDate(time), "Date");
    result.Clear();
    return result;
}

} // namespace orbisk
