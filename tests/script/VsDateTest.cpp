/*
 * Checks script dates by running small scripts and comparing the results as text that names their
 * kind, such as "int 5" or "error" with a message number and an argument. A fixture fixes the
 * process time zone before the scripts run and puts the old one back afterwards, since local
 * fields depend on it. Tables of expressions go through a shared evaluation helper; cases that
 * need several calls on one date, or an error's own details, run programs directly. The last test
 * also builds a date in C++ and copies it.
 */
#include "script/VsDate.h"

#include "core/MessageIds.h"
#include "tests/script/GlobalsTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace orbisk {
namespace {

using test::ExpectEvaluations;

// Runs the test in a fixed time zone given as a POSIX rule, so that no zone files are needed.
class ZoneTest : public testing::Test {
protected:
    // Sets the zone for the whole process, so it has to come before the scripts that depend on it.
    // It may be called again within a test: the first call keeps the value to go back to and later
    // ones leave that alone.
    void UseZone(const char* rule)
    {
        if (!m_saved) {
            const char* old = std::getenv("TZ");
            // An unset TZ and an empty one are both kept as "", so m_hadZone has to tell them
            // apart: TearDown removes the variable in the first case and sets it in the second.
            m_saved = old ? std::optional<std::string>(old) : std::optional<std::string>("");
            m_hadZone = old != nullptr;
        }
        setenv("TZ", rule, 1);
        // The C library may go on using the zone it read before; this makes it read the changed
        // variable.
        tzset();
    }
    void TearDown() override
    {
        // Without a value here UseZone never ran, and the environment is left as it is.
        if (m_saved) {
            if (m_hadZone)
                setenv("TZ", m_saved->c_str(), 1);
            else
                unsetenv("TZ");
            tzset();
        }
    }

    static constexpr const char* kUtc = "UTC0";
    // POSIX offsets count westwards, so CET-1 is one hour ahead of UTC. Summer time, two hours
    // ahead, runs from the last Sunday of March at 2:00 to the last Sunday of October at 3:00.
    static constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

private:
    std::optional<std::string> m_saved;
    bool m_hadZone = false;
};

TEST_F(ZoneTest, FieldsGettersAndTexts)
{
    UseZone(kUtc);
    // Times count seconds, not milliseconds: midnight of 5 June 1998 is 897004800, and 14 * 3600 +
    // 3 * 60 + 9 = 50589 more gives 897055389. Months count from 0, so 5 is June, while getDay's 5
    // is Friday.
    ExpectEvaluations(
        {
            { "d.getYear()", "int 1998" },
            { "d.getMonth()", "int 5" },
            { "d.getDate()", "int 5" },
            { "d.getDay()", "int 5" },
            { "d.getHours()", "int 14" },
            { "d.getMinutes()", "int 3" },
            { "d.getSeconds()", "int 9" },
            { "d.getTime()", "int 897055389" },
            { "d.toString()", "str June 05, 1998 14:03:09" },
            { "d.toGMTString()", "str June 05, 1998 14:03:09" },
            { "d.toLocalString()", "str Fri Jun  5 14:03:09 1998" },
            { "newYear.getTime()", "int 883612800" },
            { "may.toString()", "str May 05, 1998 00:00:00" },
            { "upper.getTime()", "int 897055389" },
            { "now.getYear() >= 2024", "bool true" },
            { "d.getTimezoneOffset()", "int 0" },
        },
        "var d = new Date(1998, 5, 5, 14, 3, 9); var newYear = new Date(1998, 0, 1); "
        "var may = new Date('may 5, 98'); var upper = new Date('JUNE 05, 1998 14:03:09'); "
        "var now = new Date();");
}

TEST_F(ZoneTest, SettersNormaliseAndCheckTheirRange)
{
    UseZone(kUtc);
    const char* date = "var d = new Date(1998, 5, 5, 14, 3, 9); ";
    struct Case {
        const char* body;
        const char* shown;
    };
    // The range is checked first and the date normalised after: 31 is a valid day for setDate, so
    // in June, with its 30 days, it moves on to July 1, while 32 is refused. Values out of range
    // report 22101 to 22106, by setter; a missing or non-numeric argument reports 22021.
    for (const Case& c : {
             Case { "d.setDate(31); return d.toString();", "str July 01, 1998 14:03:09" },
             Case { "d.setHours(23); return d.getHours();", "int 23" },
             Case { "d.setMinutes(59); return d.getMinutes();", "int 59" },
             Case { "d.setSeconds(0); return d.getSeconds();", "int 0" },
             Case { "d.setMonth(0); return d.getMonth();", "int 0" },
             Case { "d.setYear(2001); return d.getYear();", "int 2001" },
             Case { "d.setTime(0); return d.toString();", "str January 01, 1970 00:00:00" },
             Case { "d.setDate(0);", "error 22101 setDate" },
             Case { "d.setDate(32);", "error 22101 setDate" },
             Case { "d.setHours(24);", "error 22102 setHours" },
             Case { "d.setMinutes(60);", "error 22103 setMinutes" },
             Case { "d.setMonth(12);", "error 22104 setMonth" },
             Case { "d.setSeconds(-1);", "error 22105 setSeconds" },
             Case { "d.setYear(1969);", "error 22106 setYear" },
             // The two-digit reading is the constructor's, not setYear's.
             Case { "d.setYear(98);", "error 22106 setYear" },
             Case { "d.setDate();", "error 22021 Date" },
             Case { "d.setTime('x');", "error 22021 Date" },
         }) {
        SCOPED_TRACE(c.body);
        const std::string text = std::string("function f() { ") + date + c.body + " }";
        std::string shown;
        try {
            // A script error arrives as an exception, which the handler turns into text too, so
            // that values and failures can share one table.
            shown = test::Shown(test::RunScript(text));
        } catch (const VsException& error) {
            shown = "error " + std::to_string(error.GetMessageId()) + " "
                + std::string(error.GetArgument(0).View());
        }
        EXPECT_EQ(shown, c.shown);
    }
    // A failed setter leaves the time as it was.
    std::unique_ptr<VsProgram> program = CompileScript(
        "function make() { d = new Date(1998, 5, 5, 14, 3, 9); } function bad() { d.setDate(32); "
        "} function get() { return d.toString(); }",
        nullptr);
    ASSERT_TRUE(program);
    // The script assigns d without var, so it belongs to the program and outlives the call; all
    // three functions work on the same date.
    test::Call(*program, "make");
    EXPECT_THROW(test::Call(*program, "bad"), VsException);
    EXPECT_EQ(test::Shown(test::Call(*program, "get")), "str June 05, 1998 14:03:09");
}

TEST_F(ZoneTest, ConstructorAndStaticsRejectBadFields)
{
    UseZone(kUtc);
    // Unlike setDate(31) in June, nothing is carried over here: month 12 and second 60 are errors.
    // Two fields are too few and seven too many. An unknown month name has its own number, 22100,
    // and the argument tells whether the constructor or parse met it. A zone after the time is
    // ignored, and Date.UTC reads 98 as 1998.
    ExpectEvaluations({
        { "new Date(1999, 12, 1)", "error 22022 Date" },
        { "new Date(1969, 0, 1)", "error 22022 Date" },
        { "new Date(1998, 0)", "error 22022 Date" },
        { "new Date(1998, 0, 1, 0, 0, 0, 0)", "error 22022 Date" },
        { "new Date(1998, 0, 32)", "error 22022 Date" },
        { "new Date(1998, 0, 1, 24)", "error 22022 Date" },
        { "new Date('Mai 5, 1998')", "error 22100 Date" },
        { "new Date('May 1998')", "error 22022 Date" },
        { "new Date('May 5, 1969')", "error 22106 Init" },
        { "new Date(1998, 0, 1, 0, 0, 60)", "error 22022 Date" },
        { "Date(1998, 0, 1)", "error 22022 Date" },
        { "Date.parse('June 5, 1998 10:00:00 GMT+0200') == Date.parse('June 5, 1998 10:00:00')",
            "bool true" },
        { "Date.parse('June 5, 1998')", "int 897004800" },
        { "Date.parse('Juin 5, 1998')", "error 22100 parse" },
        { "Date.parse('June')", "error 22021 Date" },
        { "Date.UTC(1998, 0, 1)", "int 883612800" },
        { "Date.UTC(98, 0, 1)", "int 883612800" },
        { "Date.UTC(1998, 0)", "error 22021 Date" },
        { "Date.UTC(1969, 0, 1)", "error 22106 UTC" },
        { "Date.UTC(1998, 12, 1)", "error 22021 Date" },
    });
}

TEST_F(ZoneTest, DatesAfter2038AndRoundTrips)
{
    UseZone(kCentralEurope);
    // Times past 2147483647 come back as "num" instead of "int". Midnight of 1 January 2040 in
    // this zone is an hour before midnight UTC: 2208988800 - 3600 = 2208985200.
    ExpectEvaluations(
        {
            { "late.getTime()", "num 2208985200" },
            { "late.toString()", "str January 01, 2040 00:00:00" },
            { "Date.UTC(2100, 0, 1)", "num 4102444800" },
            { "leap.toGMTString()", "str February 29, 2040 12:00:00" },
            { "leap.toString()", "str February 29, 2040 13:00:00" },
            { "Date.parse('March 1, 2050 10:00:00')", "num 2529738000" },
        },
        "var late = new Date(2040, 0, 1); var leap = new Date(Date.UTC(2040, 1, 29, 12, 0, 0));");
    // The second script uses 2147483648, the first second a signed 32-bit count cannot hold. The
    // first goes through text in summer time, so writing and reading must apply the same offset.
    const char* roundTrips[] = {
        "function f() { var d = new Date(2061, 6, 28, 23, 59, 59);"
        " var e = new Date(d.toString()); return e.getTime() == d.getTime(); }",
        "function f() { var t = Date.UTC(2038, 0, 19, 3, 14, 8);"
        " var e = new Date(t); return e.getTime() == t; }",
        "function f() { var d = new Date(1998, 5, 5); d.setTime(3000000000);"
        " return d.getTime() == 3000000000 && d.getYear() == 2065; }",
    };
    for (const char* text : roundTrips) {
        SCOPED_TRACE(text);
        EXPECT_EQ(test::Shown(test::RunScriptCleanly(text)), "bool true");
    }
}

TEST_F(ZoneTest, LocalTimeFollowsTheZone)
{
    UseZone(kCentralEurope);
    // The offset is UTC minus local time in minutes, hence -60 in winter. In June the zone is two
    // hours ahead, so 14:03:09 is 12:03:09 in GMT.
    ExpectEvaluations(
        {
            { "newYear.getTimezoneOffset()", "int -60" },
            // UTC is universal time; a local date of the same fields is an hour earlier.
            { "Date.UTC(1998, 0, 1) - newYear.getTime()", "int 3600" },
            { "d.toGMTString()", "str June 05, 1998 12:03:09" },
        },
        "var d = new Date(1998, 5, 5, 14, 3, 9); var newYear = new Date(1998, 0, 1);");
    // A date moved out of summer time keeps its hour.
    EXPECT_EQ(
        test::Shown(test::RunScriptCleanly("function f() { var d = new Date(1998, 5, 5, "
                                           "14, 0, 0); d.setMonth(11); return d.getHours(); }")),
        "int 14");
}

TEST_F(ZoneTest, FormattingIgnoresTheProcessLocale)
{
    UseZone(kUtc);
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string this pointer refers to.
    const std::string saved = previous ? previous : "C";
    // A setlocale that fails changes nothing, so the skip has no locale to put back.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    // German names would change both texts, and a decimal comma would make the C library's number
    // parsing stop at the point and read 1.5 as 1.
    const std::string date = test::Evaluate(
        "d.toString() + '|' + d.toLocalString()", "var d = new Date(1998, 2, 5, 14, 3, 9);");
    const std::string number
        = test::Evaluate("parseFloat('1.5') + '|' + Date.parse('March 5, 1998')");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(date, "str March 05, 1998 14:03:09|Thu Mar  5 14:03:09 1998");
    EXPECT_EQ(number, "str 1.5|889056000");
}

TEST_F(ZoneTest, MethodsNeedADate)
{
    UseZone(kUtc);
    // The method is borrowed by an object that is no date, so it has no time to read and must
    // fail.
    EXPECT_EQ(test::RunError("function f() { var o = new P(); var d = new Date(); o.g = d.getYear; "
                             "return o.g(); } function P() { }"),
        kVsErrInvalidMethodParameters);
    // getTimezoneOffset needs no date.
    EXPECT_EQ(test::Shown(test::RunScriptCleanly("function f() { var o = new P(); "
                                                 "var d = new Date(); o.g = d.getTimezoneOffset; "
                                                 "return o.g(); } function P() { }")),
        "int 0");
    // tm_year counts from 1900, so 98 is 1998. The day is set because day 0 in a tm stands for the
    // last day of the month before.
    std::tm time {};
    time.tm_year = 98;
    time.tm_mday = 1;
    VsDate date(time);
    std::unique_ptr<VsObject> copy(date.NewInstance());
    auto* copied = dynamic_cast<VsDate*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetLocalTime().tm_year, 98);
}

} // namespace
} // namespace orbisk
