/*
 * Runs short scripts against the script library's VrmlMatrix and checks what they return or which
 * error they end with. For numeric checks, NumbersOf wraps statements in a function f and brings
 * the listed expressions back as doubles, which are compared exactly where doubles must survive
 * and through ExpectNear where single precision is involved. For error checks, LibraryRunError
 * gives a text of number, class and method, empty when the script ran through. A few tests hold
 * the returned matrix in C++, to look at its structure or to hand the same object to a second
 * script.
 */
#include "script/VsVrmlMatrix.h"

#include "core/MessageIds.h"
#include "tests/script/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace orbisk {
namespace {

using test::LibraryRunError;
using test::Numbers;
using test::RunLibraryScriptCleanly;

// An absolute tolerance: near 10 it allows about ten steps of a single-precision float, far more
// near zero.
constexpr double kSingle = 1e-5;

// Runs body inside f and returns the MFFloat it builds from the listed expressions.
std::vector<double> NumbersOf(const std::string& body, const std::string& expressions)
{
    // The expressions are evaluated in the same function as body, so they can read the variables
    // it assigns. Since the return follows on the same line, body must end its last statement with
    // a semicolon.
    return Numbers(RunLibraryScriptCleanly(
        "function f() { " + body + " return new MFFloat(" + expressions + "); }"));
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // Stops this helper before the loop could index past the end of expected; the calling test
    // itself goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], kSingle) << "at " << i;
}

// Row by row, so position i in the result is m[i / 4][i % 4]: position 12 is m[3][0].
const std::string kAllElements = "m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], "
                                 "m[1][3], m[2][0], m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], "
                                 "m[3][2], m[3][3]";

const std::vector<double> kIdentity = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

TEST(VsVrmlMatrixTest, ConstructsRowsOfPlainObjects)
{
    EXPECT_EQ(NumbersOf("m = new VrmlMatrix();", kAllElements), kIdentity);
    std::vector<double> counting;
    std::string arguments;
    for (int i = 0; i < 16; ++i) {
        // A fraction of .1 has no exact single-precision form, so rounding to float anywhere on
        // the way would break the exact comparison below.
        counting.push_back(i + 0.1);
        arguments += (i ? ", " : "") + std::to_string(i) + ".1";
    }
    // Row-major, doubles kept as given.
    EXPECT_EQ(NumbersOf("m = new VrmlMatrix(" + arguments + ");", kAllElements), counting);

    const VsValue m = RunLibraryScriptCleanly("function f() { return new VrmlMatrix(); }");
    // The checks below dereference the object, so the test has to end here if there is none.
    ASSERT_NE(m.GetObject(), nullptr);
    EXPECT_EQ(m.GetObject()->GetClassId(), kVsClassVrmlMatrix);
    EXPECT_EQ(m.GetObject()->GetElement(0).GetObject()->GetClassId(), kVsClassObject);
    // Four rows plus nine methods, as many as these tests call; a property added to the matrix
    // changes this count.
    EXPECT_EQ(m.GetObject()->GetPropertyCount(), 4 + 9);

    // A wrong argument count, an element that is no number and a call without new all end in the
    // same error, with no method name after the class.
    for (const char* wrong : { "new VrmlMatrix(1, 2, 3)",
             "new VrmlMatrix('x', 0, 0, 0, 0, 0, 0, "
             "0, 0, 0, 0, 0, 0, 0, 0, 0)",
             "VrmlMatrix()" }) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(LibraryRunError(std::string("function f() { m = ") + wrong + "; }"),
            "22022 VrmlMatrix ");
    }
}

TEST(VsVrmlMatrixTest, ToStringWritesSixDecimalsWithoutLimit)
{
    EXPECT_EQ(test::Text(RunLibraryScriptCleanly(
                  "function f() { m = new VrmlMatrix(); m[0][1] = 0.1; return m.toString(); }")),
        "[\n"
        "  1.000000 0.100000 0.000000 0.000000\n"
        "  0.000000 1.000000 0.000000 0.000000\n"
        "  0.000000 0.000000 1.000000 0.000000\n"
        "  0.000000 0.000000 0.000000 1.000000\n"
        "]");
    const std::string huge = test::Text(RunLibraryScriptCleanly(
        "function f() { m = new VrmlMatrix(); m[3][3] = -1e300; return m.toString(); }"));
    // "%f" of the value, whatever its length.
    std::string expected(std::snprintf(nullptr, 0, "%f", -1e300), '\0');
    // The first call only measured the length: a sign, 301 digits, a point and six decimals make
    // 309. The extra one in the size leaves room for the terminator, which lands on the string's
    // own.
    std::snprintf(expected.data(), expected.size() + 1, "%f", -1e300);
    EXPECT_GT(expected.size(), 300u);
    // The text around the number pins it to the last place of the last row.
    EXPECT_NE(huge.find(" 0.000000 " + expected + "\n]"), std::string::npos);
}

// The second check can be followed by hand, with (1, 0, 0) as centre: (2, 0, 0) less the centre is
// (1, 0, 0), scaled (2, 0, 0), after a quarter turn (0, 2, 0), with the centre back (1, 2, 0), and
// moved by 10 (11, 2, 0).
TEST(VsVrmlMatrixTest, SetTransformPutsTheTranslationInRowThree)
{
    // A zero vector leaves only the translation. As a row vector in multVecMatrix it picks up row
    // three; as a column vector in multMatrixVec it meets the zeros of the last column instead.
    ExpectNear(NumbersOf("m = new VrmlMatrix(); m.setTransform(new SFVec3f(1, 2, 3));"
                         " a = m.multVecMatrix(new SFVec3f(0, 0, 0));"
                         " b = m.multMatrixVec(new SFVec3f(0, 0, 0));",
                   kAllElements + ", a[0], a[1], a[2], b[0], b[1], b[2]"),
        { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1, 1, 2, 3, 0, 0, 0 });
    // A transform as the Transform node composes it, applied to a point.
    ExpectNear(
        NumbersOf("m = new VrmlMatrix();"
                  " m.setTransform(new SFVec3f(10, 0, 0), new SFRotation(0, 0, 1, 1.5707963),"
                  "   new SFVec3f(2, 2, 2), new SFRotation(0, 0, 1, 0), new SFVec3f(1, 0, 0));"
                  " p = m.multVecMatrix(new SFVec3f(2, 0, 0));",
            "p[0], p[1], p[2]"),
        { 11, 2, 0 });
}

// getTransform writes into the objects passed to it, so the scripts create them first and read
// them afterwards. In the last check t is not passed and keeps its 7, and a fourth argument does
// no harm.
TEST(VsVrmlMatrixTest, GetTransformRecoversWhatSetTransformComposed)
{
    struct Case {
        const char* translation;
        const char* rotation;
        const char* scale;
        std::vector<double> expected; // translation, axis, angle, scale
    };
    const double axis = 1 / std::sqrt(2.0);
    // The axis comes back at unit length: 0, 2, 0 as 0, 1, 0. The uneven scale is paired with a
    // zero angle.
    const Case cases[] = {
        { "1, 2, 3", "0, 0, 1, 0", "1, 1, 1", { 1, 2, 3, 0, 0, 1, 0, 1, 1, 1 } },
        { "-4, 0.5, 8", "1, 1, 0, 1.2", "2, 2, 2", { -4, 0.5, 8, axis, axis, 0, 1.2, 2, 2, 2 } },
        // Angles beyond a half turn come back as they are, within 0 .. 2 pi.
        { "0, 0, 0", "0, 2, 0, 4", "0.5, 0.5, 0.5", { 0, 0, 0, 0, 1, 0, 4, 0.5, 0.5, 0.5 } },
        { "0, 0, 0", "0, 0, 1, 0", "1, 3, 0.25", { 0, 0, 0, 0, 0, 1, 0, 1, 3, 0.25 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.translation) + " / " + c.rotation + " / " + c.scale);
        const std::string body = std::string("m = new VrmlMatrix(); m.setTransform(new SFVec3f(")
            + c.translation + "), new SFRotation(" + c.rotation + "), new SFVec3f(" + c.scale
            + ")); t = new SFVec3f(); r = new SFRotation(); s = new SFVec3f();"
              " m.getTransform(t, r, s);";
        ExpectNear(
            NumbersOf(body, "t.x, t.y, t.z, r.x, r.y, r.z, r.angle, s.x, s.y, s.z"), c.expected);
    }
    // A null part is skipped.
    ExpectNear(NumbersOf("m = new VrmlMatrix(); m.setTransform(new SFVec3f(5, 5, 5),"
                         " new SFRotation(1, 0, 0, 0.5)); t = new SFVec3f(7, 7, 7);"
                         " r = new SFRotation(); m.getTransform(null, r, null, 'ignored');",
                   "r.x, r.y, r.z, r.angle, t.x"),
        { 1, 0, 0, 0.5, 7 });
}

TEST(VsVrmlMatrixTest, InverseTransposeAndProducts)
{
    // A singular matrix has the identity as its inverse.
    ExpectNear(NumbersOf("m = new VrmlMatrix(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);"
                         " m = m.inverse();",
                   kAllElements),
        kIdentity);
    ExpectNear(NumbersOf("m = new VrmlMatrix(); m = m.inverse();", kAllElements), kIdentity);
    // A matrix times its inverse.
    ExpectNear(NumbersOf("a = new VrmlMatrix(); a.setTransform(new SFVec3f(1, -2, 3),"
                         " new SFRotation(1, 2, 3, 0.7), new SFVec3f(2, 0.5, 4));"
                         " m = a.multRight(a.inverse());",
                   kAllElements),
        kIdentity);

    // transpose keeps doubles; the single-precision methods round them.
    const std::vector<double> tenth = NumbersOf("a = new VrmlMatrix(); a[0][1] = 0.1;"
                                                " t = a.transpose(); i = a.inverse().inverse();",
        "t[1][0], t[0][1], i[0][1]");
    EXPECT_EQ(tenth[0], 0.1);
    EXPECT_EQ(tenth[1], 0);
    // The nearest float to 0.1 is about 0.1000000015 as a double, so the value differs but stays
    // within kSingle.
    EXPECT_NE(tenth[2], 0.1);
    EXPECT_NEAR(tenth[2], 0.1, kSingle);

    // multLeft(n) is n x m; multRight(n) is m x n.
    const std::string pair = "m = new VrmlMatrix(1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1);"
                             " n = new VrmlMatrix(); n.setTransform(new SFVec3f(0, 4, 0),"
                             " new SFRotation(0, 0, 1, 0.5));";
    ExpectNear(NumbersOf(pair + " m = m.multLeft(n);", kAllElements),
        NumbersOf(pair + " m = n.multRight(m);", kAllElements));
    // With row vectors the left factor acts first: m takes (1, 1, 1) to (4, 3, 1), and n then
    // moves that, which must match the product m x n applied once.
    ExpectNear(NumbersOf(pair
                       + " p = m.multRight(n); x = p.multVecMatrix(new SFVec3f(1, 1, 1));"
                         " y = m.multVecMatrix(new SFVec3f(1, 1, 1));"
                         " y = n.multVecMatrix(new SFVec3f(y[0], y[1], y[2]));",
                   "x[0] - y[0], x[1] - y[1], x[2] - y[2]"),
        { 0, 0, 0 });
}

TEST(VsVrmlMatrixTest, MethodsCheckTheMatrixAndTheirArgumentsBeforeChangingAnything)
{
    struct Case {
        const char* script;
        std::string error;
    };
    // In each script m starts as a good identity, n has a null in place of its last row, t is a
    // vector and r a rotation. An empty error means the script must succeed.
    const Case cases[] = {
        { "m.setTransform(t, r, t, r, t, t);", "22021 VrmlMatrix setTransform" },
        { "m.setTransform(null);", "22021 VrmlMatrix setTransform" },
        { "m.setTransform(r);", "22021 VrmlMatrix setTransform" },
        { "m.setTransform(t, t);", "22021 VrmlMatrix setTransform" },
        { "m.getTransform(r);", "22021 VrmlMatrix getTransform" },
        { "m.getTransform(5);", "22021 VrmlMatrix getTransform" },
        { "m.multLeft(5);", "22021 VrmlMatrix multLeft" },
        { "m.multRight(m, m);", "22021 VrmlMatrix multRight" },
        { "m.multVecMatrix(r);", "22021 VrmlMatrix multVecMatrix" },
        { "m.multMatrixVec();", "22021 VrmlMatrix multMatrixVec" },
        { "m[0] = 5; m.inverse();", "22021 VrmlMatrix inverse" },
        { "m[0] = 5; m.transpose();", "22021 VrmlMatrix transpose" },
        { "m[0] = 5; m.toString();", "22021 VrmlMatrix toString" },
        { "m[0] = 5; m.getTransform(t);", "22021 VrmlMatrix getTransform" },
        { "m[0] = 5; m.multVecMatrix(t);", "22021 VrmlMatrix multVecMatrix" },
        { "m[2][3] = 'x'; m.setTransform(t);", "22021 VrmlMatrix setTransform" },
        { "m.multLeft(n);", "22021 VrmlMatrix multLeft" },
        // A number in text form is still a number.
        { "m[1][2] = '7'; m.inverse();", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(LibraryRunError(
                      std::string("function f() { m = new VrmlMatrix(); n = new VrmlMatrix();"
                                  " n[3] = null; t = new SFVec3f(1, 2, 3); r = new SFRotation(); ")
                      + c.script + " }"),
            c.error);
    }
    // A failed call leaves the matrix as it was.
    const VsValue m = RunLibraryScriptCleanly("function f() { return new VrmlMatrix(); }");
    // The translation is valid and only the second argument is wrong, so writing parts as they are
    // checked would leave 1, 2, 3 in row three. Both runs get the same object, which lets the next
    // one see any such change.
    EXPECT_NE(
        LibraryRunError("function f(m) { m.setTransform(new SFVec3f(1, 2, 3), 5); }", { m }), "");
    EXPECT_EQ(Numbers(RunLibraryScriptCleanly(
                  "function f(m) { return new MFFloat(" + kAllElements + "); }", { m })),
        kIdentity);
}

} // namespace
} // namespace orbisk
