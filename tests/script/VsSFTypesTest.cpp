/*
 * Checks the script side of the single-value field types: construction, methods, conversion to and
 * from field values, and objects that wrap nodes. Evaluate and ErrorOf put an expression or
 * statements into a one-function program built by Compile and give back the value or the error id.
 * Evaluate's program is gone before its result is examined, so the returned objects have to
 * outlive it. The fixtures supply real nodes, so that a component write can be followed through
 * the owning object to a sent or queued event.
 */
#include "script/VsSFTypes.h"

#include "core/FieldDecl.h"
#include "core/FieldSlot.h"
#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/SFColor.h"
#include "core/SFImage.h"
#include "core/SFNode.h"
#include "core/SFRotation.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"
#include "core/ScriptNodeType.h"
#include "engine/HeadlessBrowser.h"
#include "script/VsArray.h"
#include "script/VsFieldValues.h"
#include "script/VsFunction.h"
#include "script/VsLibrary.h"
#include "tests/loading/WorldTestSupport.h"
#include "tests/script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace orbisk {
namespace {

// Pairs the name a script writes after new with the native routine that carries it out.
struct Constructor {
    const char* name;
    VsNativeRoutine routine;
};
// MFInt32 is in the table because the SFImage cases pass their pixels in one.
constexpr Constructor kConstructors[] = {
    { "SFColor", &VsConstructSFColor },
    { "SFImage", &VsConstructSFImage },
    { "SFNode", &VsConstructSFNode },
    { "SFRotation", &VsConstructSFRotation },
    { "SFVec2f", &VsConstructSFVec2f },
    { "SFVec3f", &VsConstructSFVec3f },
    { "MFInt32", &VsConstructMFInt32 },
};

// A program that has the constructors as its own functions, as the global object gives them.
std::unique_ptr<VsProgram> Compile(std::string_view text, Node* node = nullptr)
{
    std::unique_ptr<VsProgram> program = CompileScript(text, node);
    if (!program) {
        // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in
        // a function that returns one. The null result tells the caller to stop.
        ADD_FAILURE() << "does not compile: " << text;
        return nullptr;
    }
    // The constructors are added before the caller can run any function of the program.
    for (const Constructor& constructor : kConstructors)
        program->AddProperty(
            constructor.name, VsValue(new VsNativeFunction(constructor.name, constructor.routine)));
    return program;
}

// Runs `return expression;` in a function of its own.
VsValue Evaluate(std::string_view expression, std::vector<VsValue> values = {})
{
    // The values arrive as a and b. The text has room for one expression, so callers that need
    // several steps join them with commas, as in (v = new SFVec3f(), v.x = '2', v.length()).
    const std::string text = "function f(a, b) { return " + std::string(expression) + "; }";
    std::unique_ptr<VsProgram> program = Compile(text);
    if (!program)
        return VsValue();
    try {
        return test::Call(*program, "f", std::move(values));
    } catch (const VsException& error) {
        // A script error becomes a test failure that names the expression, and the caller gets an
        // empty value; tests that go on to use an object therefore check the pointer first.
        ADD_FAILURE() << "script error " << error.GetMessageId() << " in: " << expression;
    }
    return VsValue();
}

// The script error of running the statements; 0 when none.
int32_t ErrorOf(std::string_view statements, std::vector<VsValue> values = {})
{
    const std::string text = "function f(a, b) { " + std::string(statements) + " }";
    std::unique_ptr<VsProgram> program = Compile(text);
    try {
        // When the text does not compile, Compile has already recorded the failure and the result
        // is 0, the same as for a run without an error.
        if (program)
            test::Call(*program, "f", std::move(values));
    } catch (const VsException& error) {
        return error.GetMessageId();
    }
    return 0;
}

// The expression has to give a string, which is why callers append toString() or read a component
// that holds text.
std::string TextOf(std::string_view expression)
{
    return test::Text(Evaluate(expression));
}

// Rounds to single precision and widens again, giving the double a script sees for a stored
// component: Float(0.1) is about 0.10000000149, not 0.1.
double Float(double value)
{
    return static_cast<float>(value);
}

// Whether the MF types are in the library: SFImage keeps its pixels in an MFInt32.
bool HasMFInt32()
{
    // Makes a default image as a probe; a script error or a null result means that its pixel array
    // could not be made.
    try {
        std::unique_ptr<VsObject> image(VsNewSFObject(kVsClassSFImage));
        return image != nullptr;
    } catch (const VsException&) {
        return false;
    }
}

TEST(VsSFTypesTest, ObjectsHoldTheirComponentsThenTheirMethods)
{
    const VsValue vector = Evaluate("new SFVec3f(1, 2, 3)");
    VsObject* object = vector.GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetClassId(), kVsClassSFVec3f);
    EXPECT_TRUE(object->IsA(kVsClassBuiltin));
    EXPECT_FALSE(object->IsA(kVsClassArray));
    EXPECT_EQ(object->GetElement(0).GetNumber(), 1);
    EXPECT_EQ(object->GetElement(2).GetNumber(), 3);
    ASSERT_TRUE(object->GetElement(3).IsFunction());
    EXPECT_EQ(object->GetElement(3).GetFunction()->GetName().View(), "add");
    // Three components and ten methods: add, cross, divide, dot, length, multiply, negate,
    // normalize, subtract and toString.
    EXPECT_EQ(object->GetPropertyCount(), 13);
    // The objects of a class share their function objects.
    const VsValue other = Evaluate("new SFVec3f()");
    EXPECT_EQ(other.GetObject()->GetElement(3).GetFunction()->GetName().View(), "add");

    struct Case {
        const char* expression;
        const char* text;
    };
    // Missing arguments keep the default of their own position: SFRotation() is 0 1 0 0, so
    // SFRotation(0.5) keeps the 1 in y and gives 0.5 1 0 0. Two vectors of the same direction have
    // a zero cross product, hence the axis 0 0 0 with angle 0. Strings, booleans and null are
    // converted, so '2', true, null gives 2 1 0.
    for (const Case& c : { Case { "new SFVec3f(1, 2, 3)", "1 2 3" }, { "new SFVec3f(7)", "7 0 0" },
             { "new SFVec2f(0.5, -2)", "0.5 -2" }, { "new SFColor(1, 0.5)", "1 0.5 0" },
             { "new SFRotation()", "0 1 0 0" }, { "new SFRotation(2, 3)", "2 3 0 0" },
             { "new SFRotation(0.5)", "0.5 1 0 0" }, { "new SFRotation(1, 2, 3)", "1 2 3 0" },
             { "new SFRotation(new SFVec3f(1, 0, 0), 2)", "1 0 0 2" },
             { "new SFRotation(new SFVec3f(1, 0, 0), new SFVec3f(1, 0, 0))", "0 0 0 0" },
             { "new SFVec3f('2', true, null)", "2 1 0" } }) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(TextOf("(" + std::string(c.expression) + ").toString()"), c.text);
    }
    // The default of conversions and grown MF elements.
    std::unique_ptr<VsObject> rotation(VsNewSFObject(kVsClassSFRotation));
    // The default made here turns about z, unlike the script constructor without arguments, whose
    // text above is 0 1 0 0.
    EXPECT_EQ(rotation->GetProperty("z").GetNumber(), 1);
    // A class that is not an SF type gives null instead of an error.
    EXPECT_EQ(VsNewSFObject(kVsClassMFFloat), nullptr);
}

TEST(VsSFTypesTest, ConstructorsRefuseWhatDoesNotFit)
{
    // The cases cover too many and too few arguments, a string that is no number, and an object of
    // the wrong class. SFVec3f('abc') fails although SFVec3f('2') is accepted, because the string
    // has to convert.
    for (const char* statements : { "new SFColor(1, 2, 3, 4);", "new SFVec2f(1, 2, 3);",
             "new SFVec3f('abc');", "new SFVec3f(new SFVec3f());", "new SFRotation(1, 2, 3, 4, 5);",
             "new SFRotation(new SFColor(), 1);", "new SFRotation(new SFVec3f(), 'x');",
             "new SFRotation(new SFVec3f(), new SFColor());", "new SFNode();",
             "new SFImage(1, 1, 1);" }) {
        SCOPED_TRACE(statements);
        EXPECT_EQ(ErrorOf(statements), kVsErrInvalidFunctionParameters);
    }
    // An axis object's components are taken as they are; the vectors of a turn must be numbers.
    EXPECT_EQ(TextOf("(v = new SFVec3f(), v.x = 'abc', new SFRotation(v, 1)).x"), "abc");
    // The error id is the one for methods, not the one for constructors expected in the loop
    // above, although the failing call is a constructor.
    EXPECT_EQ(ErrorOf("v = new SFVec3f(); v.x = 'abc'; new SFRotation(v, new SFVec3f());"),
        kVsErrInvalidMethodParameters);
}

TEST(VsSFTypesTest, AConstructorCalledWithoutNewFailsAndKeepsItsReceiver)
{
    // In g the constructor is stored as a property of o and called through it, so o is the
    // receiver. A constructor that went on without new could rewrite o's own components with 4 5
    // 6.
    std::unique_ptr<VsProgram> program
        = Compile("function f() { o = new SFVec3f(1, 2, 3); }\n"
                  "function g() { o.make = SFVec3f; o.make(4, 5, 6); }\n"
                  "function h() { SFVec3f(4, 5, 6); }\n"
                  "function x() { return o.x; }\n");
    ASSERT_NE(program, nullptr);
    test::Call(*program, "f");
    for (const char* function : { "g", "h" }) {
        SCOPED_TRACE(function);
        try {
            test::Call(*program, function);
            ADD_FAILURE() << "no error";
        } catch (const VsException& error) {
            EXPECT_EQ(error.GetMessageId(), kVsErrInvalidFunctionParameters);
        }
    }
    // x is still 1, so the failed call in g left o as f made it.
    EXPECT_EQ(test::Call(*program, "x").GetNumber(), 1);
    // The bare call in h must not have turned the program object into a vector.
    EXPECT_EQ(program->GetClassId(), kVsClassProgram);
}

TEST(VsSFTypesTest, VectorArithmeticIsSinglePrecision)
{
    // NaN is unequal to itself, so a NaN expectation only selects the isnan branch in the loop
    // below.
    const float nan = std::nanf("");
    struct Case {
        const char* expression;
        double value;
    };
    // The expected values repeat the precision of each step. Sums, differences and scaled
    // components are rounded to single precision, while dot multiplies the single-precision
    // components and adds them up in double, unrounded. An extra argument to length is ignored:
    // length(5) of 3 4 12 is the root of 169, 13. Division by zero gives infinity or NaN rather
    // than an error, and so does normalising a zero vector, with NaN.
    for (const Case& c :
        { Case { "(new SFVec3f(0.1, 0, 0)).add(new SFVec3f(0.2, 0, 0)).x", Float(0.1f + 0.2f) },
            { "(new SFVec3f(0.1, 0, 0)).dot(new SFVec3f(1, 0, 0))", Float(0.1) },
            { "(new SFVec3f(0.1, 0.2, 0)).dot(new SFVec3f(0.3, 0.1, 0))",
                double(0.1f) * 0.3f + double(0.2f) * 0.1f },
            { "(new SFVec3f(3, 4, 12)).length(5)", 13 },
            { "(new SFVec3f(0.1, 0, 0)).length()", Float(0.1) },
            { "(new SFVec3f(1, 2, 3)).subtract(new SFVec3f(0.1, 0, 0)).x",
                Float(1 - double(0.1f)) },
            { "(new SFVec3f(0.1, 0, 0)).multiply(3).x", Float(double(0.1f) * 3) },
            { "(new SFVec3f(1, 0, 0)).divide(3).x", Float(1.0 / 3) },
            { "(new SFVec3f(1, 0, 0)).divide(0).x", HUGE_VAL },
            { "(new SFVec3f(0, 0, 0)).divide(0).x", nan },
            { "(new SFVec3f(0, 0, 0)).normalize().x", nan },
            { "(new SFVec3f(3, 0, 4)).normalize().z", Float(0.8) },
            // A new object's members without parentheses around it.
            { "new SFVec3f(3, 0, 4).normalize().z", Float(0.8) }, { "new SFVec3f(3, 0, 4)[2]", 4 },
            { "(new SFVec3f(1, -2, 3)).negate().y", 2 },
            { "(new SFVec3f(1, 0, 0)).cross(new SFVec3f(0, 1, 0)).z", 1 },
            { "(new SFVec3f(1, 2, 3)).cross(new SFVec3f(4, 5, 6)).y", 6 },
            { "(new SFVec2f(0.1, 0)).add(new SFVec2f(0.2, 1)).x", Float(0.1f + 0.2f) },
            { "(new SFVec2f(3, 4)).length()", 5 },
            { "(new SFVec2f(3, 4)).dot(new SFVec2f(0.1, 0))", 3 * double(0.1f) },
            { "(new SFVec2f(3, 4)).normalize().y", Float(0.8) },
            { "(new SFVec2f(3, 4)).subtract(new SFVec2f(1, 1)).y", 3 },
            { "(new SFVec2f(3, 4)).multiply(0.5).x", 1.5 },
            { "(new SFVec2f(3, 4)).divide(2).y", 2 } }) {
        SCOPED_TRACE(c.expression);
        const VsValue value = Evaluate(c.expression);
        // Whole results such as 13 keep the number tag here; they are not turned into integers as
        // Math's results are.
        ASSERT_EQ(value.GetTag(), kVsNumber);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value.GetNumber()));
        else
            EXPECT_EQ(value.GetNumber(), c.value);
    }
    // A component that is a string counts when it converts.
    EXPECT_EQ(Evaluate("(v = new SFVec3f(), v.x = '2', v.length())").GetNumber(), 2);
}

TEST(VsSFTypesTest, MethodsCheckThisArgumentsAndComponents)
{
    // Each of these breaks one condition: the argument's class, the number of arguments, a numeric
    // argument, numeric components, or the class of this. In the c.f case the add of a vector is
    // called on a colour, so the argument fits but the receiver does not.
    for (const char* statements :
        { "(new SFVec3f()).add(new SFColor());", "a = new SFVec3f(); a.add(a, a);",
            "(new SFVec3f()).add();", "(new SFVec3f()).add(null);",
            "(new SFVec3f()).multiply('x');", "(new SFVec2f()).add(new SFVec3f());",
            "c = new SFColor(); c.f = (new SFVec3f()).add; "
            "c.f(new SFVec3f());",
            "v = new SFVec3f(); v.x = 'abc'; v.length();",
            "(new SFRotation()).multiply(new SFVec3f());",
            "(new SFRotation()).slerp(new SFRotation());",
            "(new SFRotation()).setAxis(new SFRotation());", "(new SFColor()).setHSV(1, 2);",
            "(new SFColor()).setHSV(1, 2, 'x');" }) {
        SCOPED_TRACE(statements);
        EXPECT_EQ(ErrorOf(statements), kVsErrInvalidMethodParameters);
    }
}

TEST(VsSFTypesTest, RotationMethods)
{
    const double pi = std::numbers::pi;
    struct Case {
        const char* expression;
        double x, y, z, angle;
    };
    // Turns about one axis add up, 0.5 + 0.25 = 0.75, and slerp halfway between the angles 0.5 and
    // 1.5 gives 1. At fraction 1 the axis 0 3 0 comes back normalised as 0 1 0. In the last case
    // the cross product 0 0 0.5 is divided by the vectors' lengths, 1 and 0.7071, so the axis has
    // length 0.7071, the sine of the 45 degree turn, and is not normalised.
    for (const Case& c :
        { Case { "(new SFRotation(0, 1, 0, 1.5)).inverse()", 0, 1, 0, -1.5 },
            // An axis that cannot be normalised is no rotation.
            { "(new SFRotation(0, 0, 0, 1)).multiply(new SFRotation(0, 2, 0, 1))", 0, 1, 0, 1 },
            { "(new SFRotation(0, 0, 1, 0)).multiply(new SFRotation(1, 0, 0, 0))", 0, 0, 1, 0 },
            { "(new SFRotation(0, 0, 1, 0.5)).multiply(new SFRotation(0, 0, 1, 0.25))", 0, 0, 1,
                Float(0.75) },
            { "(new SFRotation(1, 0, 0, 0.5)).slerp(new SFRotation(0, 3, 0, 1), 0)", 1, 0, 0, 0.5 },
            { "(new SFRotation(1, 0, 0, 0.5)).slerp(new SFRotation(0, 3, 0, 1), 1)", 0, 1, 0, 1 },
            { "(new SFRotation(0, 0, 1, 0.5)).slerp(new SFRotation(0, 0, 1, 1.5), 0.5)", 0, 0, 1,
                1 },
            { "new SFRotation(new SFVec3f(1, 0, 0), new SFVec3f(0, 2, 0))", 0, 0, 1,
                Float(pi / 2) },
            { "new SFRotation(new SFVec3f(1, 0, 0), new SFVec3f(0.5, 0.5, 0))", 0, 0,
                Float(std::sqrt(0.5)), Float(pi / 4) } }) {
        SCOPED_TRACE(c.expression);
        const VsValue value = Evaluate(c.expression);
        VsObject* r = value.GetObject();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetClassId(), kVsClassSFRotation);
        // The tolerance allows for rounding on the way through single precision; the loop below
        // then checks that the stored values have no digits beyond it.
        EXPECT_NEAR(r->GetElement(0).GetNumber(), c.x, 1e-6);
        EXPECT_NEAR(r->GetElement(1).GetNumber(), c.y, 1e-6);
        EXPECT_NEAR(r->GetElement(2).GetNumber(), c.z, 1e-6);
        EXPECT_NEAR(r->GetElement(3).GetNumber(), c.angle, 1e-6);
        // Components are stored rounded to single precision.
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(r->GetElement(i).GetNumber(), Float(r->GetElement(i).GetNumber()));
    }

    // A quarter turn about z carries the x axis onto the y axis.
    const VsValue turned
        = Evaluate("(new SFRotation(0, 0, 1, 1.5707963267948966)).multVec(new SFVec3f(1, 0, 0))");
    ASSERT_EQ(turned.GetObject()->GetClassId(), kVsClassSFVec3f);
    EXPECT_NEAR(turned.GetObject()->GetElement(0).GetNumber(), 0, 1e-6);
    EXPECT_NEAR(turned.GetObject()->GetElement(1).GetNumber(), 1, 1e-6);
    // getAxis returns the axis as stored, without normalising it.
    EXPECT_EQ(TextOf("(new SFRotation(1, 2, 3, 4)).getAxis().toString()"), "1 2 3");
    // setAxis replaces three components and leaves the angle at 4; the length 0.5 of the new axis
    // is kept as well.
    EXPECT_EQ(TextOf("(r = new SFRotation(1, 0, 0, 4), r.setAxis(new SFVec3f(0, 0.5, 0)), r)"
                     ".toString()"),
        "0 0.5 0 4");
}

TEST(VsSFTypesTest, OppositeVectorsTurnHalfWayAboutAPerpendicularAxis)
{
    struct Case {
        const char* from;
        const char* to;
    };
    // The cross product of opposite vectors is zero and gives no axis, so another one has to be
    // found. The pairs differ in length, and 0, 0.6, 0.8 against 0, -3, -4 is opposite only up to
    // rounding, since 0.6 and 0.8 are not exact in single precision.
    for (const Case& c : { Case { "1, 0, 0", "-2, 0, 0" }, { "0, 0, 3", "0, 0, -1" },
             { "1, 1, 1", "-1, -1, -1" }, { "0, 0.6, 0.8", "0, -3, -4" } }) {
        SCOPED_TRACE(c.from);
        const VsValue value = Evaluate("new SFRotation(new SFVec3f(" + std::string(c.from)
            + "), new SFVec3f(" + std::string(c.to) + "))");
        const VsValue from = Evaluate("new SFVec3f(" + std::string(c.from) + ")");
        VsObject* r = value.GetObject();
        ASSERT_NE(r, nullptr);
        // Many axes are perpendicular to the vector and would be right, so the test checks unit
        // length and a zero dot product instead of fixed components.
        double length = 0;
        double dot = 0;
        for (int32_t i = 0; i < 3; ++i) {
            const double axis = r->GetElement(i).GetNumber();
            length += axis * axis;
            dot += axis * from.GetObject()->GetElement(i).GetNumber();
        }
        EXPECT_NEAR(std::sqrt(length), 1, 1e-6);
        EXPECT_NEAR(dot, 0, 1e-6);
        // The angle is compared exactly: it has to be pi rounded to single precision, not an angle
        // computed to be close to it.
        EXPECT_EQ(r->GetElement(3).GetNumber(), Float(std::numbers::pi));
    }
}

TEST(VsSFTypesTest, ColorsInHueSaturationAndValue)
{
    struct Case {
        const char* arguments;
        float r, g, b;
    };
    // Hue 30 lies halfway between red at 0 and yellow at 60, so green is 0.5. With saturation 0.5
    // and value 1 the lowest component is 1 - 0.5 = 0.5, as in the 300 case. The reduction turns
    // 480 into 120, -120 into 240 and -720 into 0.
    for (const Case& c : { Case { "0, 1, 1", 1, 0, 0 }, { "120, 1, 1", 0, 1, 0 },
             { "360, 1, 1", 1, 0, 0 }, { "77, 0, 0.5", 0.5f, 0.5f, 0.5f },
             { "30, 1, 1", 1, 0.5f, 0 }, { "300, 0.5, 1", 1, 0.5f, 1 },
             // Beyond 0-360 the hue is reduced first.
             { "480, 1, 1", 0, 1, 0 }, { "-120, 1, 1", 0, 0, 1 }, { "-720, 1, 1", 1, 0, 0 } }) {
        SCOPED_TRACE(c.arguments);
        // The colour starts as 9 9 9, which is outside the range setHSV writes here, so a
        // component left alone would show. The closing c makes the colour the result instead of
        // what setHSV returns.
        const VsValue color
            = Evaluate("(c = new SFColor(9, 9, 9), c.setHSV(" + std::string(c.arguments) + "), c)");
        VsObject* object = color.GetObject();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetElement(0).GetNumber(), c.r);
        EXPECT_EQ(object->GetElement(1).GetNumber(), c.g);
        EXPECT_EQ(object->GetElement(2).GetNumber(), c.b);
    }
    // Hues without a sector still write a colour.
    for (const char* hue : { "1e30", "-1e30", "1e300", "1e308 * 10 - 1e308 * 10" }) {
        // The last text is infinity minus infinity, so that hue is NaN; the others are finite but
        // far too large for a sector number.
        SCOPED_TRACE(hue);
        const VsValue color
            = Evaluate("(c = new SFColor(9, 9, 9), c.setHSV(" + std::string(hue) + ", 1, 1), c)");
        // Which colour comes out is left open; red and green just must not keep their starting 9.
        EXPECT_NE(color.GetObject()->GetElement(0).GetNumber(), 9);
        EXPECT_EQ(color.GetObject()->GetElement(1).GetNumber() == 9, false);
    }

    struct Hsv {
        const char* color;
        double h, s, v;
    };
    // For 1, 0, 0.5 the hue is -30, brought into range as 330. For 0.2, 0.4, 0.1 the span is 0.3:
    // the hue is 120 - 60 * 0.1 / 0.3 = 100, and the saturation 0.3 / 0.4 = 0.75. Greys have no
    // hue and report 0.
    for (const Hsv& c :
        { Hsv { "1, 0, 0", 0, 1, 1 }, { "0, 0, 1", 240, 1, 1 }, { "0.5, 0.5, 0.5", 0, 0, 0.5 },
            { "0, 0, 0", 0, 0, 0 }, { "1, 0, 0.5", Float(330), 1, 1 },
            { "0.2, 0.4, 0.1", Float(100), Float(0.75f), Float(0.4) } }) {
        SCOPED_TRACE(c.color);
        const VsValue hsv = Evaluate("(new SFColor(" + std::string(c.color) + ")).getHSV()");
        VsObject* object = hsv.GetObject();
        ASSERT_NE(object, nullptr);
        // The result is a plain object with hue, saturation and value in that order, not a colour.
        EXPECT_EQ(object->GetClassId(), kVsClassObject);
        EXPECT_EQ(object->GetPropertyCount(), 3);
        // Hue has a wider tolerance because single-precision numbers near 330 are about 0.00003
        // apart, more than the 1e-6 used for the other two.
        EXPECT_NEAR(object->GetElement(0).GetNumber(), c.h, 1e-4);
        EXPECT_NEAR(object->GetElement(1).GetNumber(), c.s, 1e-6);
        EXPECT_NEAR(object->GetElement(2).GetNumber(), c.v, 1e-6);
    }
}

// A script's text of its values shows NaN and infinities as the language writes numbers; the
// field's VRML text keeps the nearest numbers that read back.
TEST(VsSFTypesTest, TextOfNonFiniteComponentsIsTheLanguagesText)
{
    struct Case {
        const char* expression;
        const char* text;
    };
    // 1e300 fits a double but not a float, so single-precision components show Infinity, and
    // 1e-300 shrinks to 0. The MFTime case needs a product, because its infinity has to come from
    // overflowing a double.
    const Case cases[] = {
        { "(new SFVec3f(1e300, -1e300, 1e-300)).toString()", "Infinity -Infinity 0" },
        { "(new SFVec3f(0, 0, 0)).normalize().toString()", "NaN NaN NaN" },
        { "'' + (new SFVec2f(1, -2)).divide(0)", "Infinity -Infinity" },
        { "(new SFRotation(0, 1, 0, Math.sqrt(-1))).toString()", "0 1 0 NaN" },
        { "(new SFColor(1e300, 0.5, 0)).toString()", "Infinity 0.5 0" },
        { "(new MFFloat(Math.sqrt(-1), 1e300, 0.5)).toString()", "\n[\nNaN Infinity 0.5\n]" },
        { "(new MFVec2f(new SFVec2f(1, -1e300))).toString()", "\n[\n  1 -Infinity\n]" },
        { "(new MFTime(-1e300 * 1e300, 2.5)).toString()", "\n[\n-Infinity 2.5\n]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(TextOf(c.expression), c.text);
    }
    VisitedNodeSet context;
    String written;
    // The same kind of values written as VRML: infinity becomes the largest float, 3.40282e+38,
    // and NaN becomes 0.
    SFVec3f(static_cast<float>(1e300), std::nanf(""), 1).FormatText(written, context);
    EXPECT_EQ(std::string(written.View()), "3.40282e+38 0 1");
    // A component that cannot be converted to a number makes toString fail instead of giving
    // partial text.
    EXPECT_EQ(
        ErrorOf("c = new SFColor(); c.r = 'abc'; c.toString();"), kVsErrInvalidMethodParameters);
}

// Counts the writes its objects report.
class CountingOwner : public VsPlainObject {
public:
    // Only records the call, so a test can tell how many writes were reported and which child
    // reported last.
    void ChildChanged(VsObject* child) override
    {
        ++changes;
        last = child;
    }
    int changes = 0;
    // Used for comparing addresses; it does not keep the child alive.
    VsObject* last = nullptr;
};

TEST(VsSFTypesTest, FieldValuesBecomeTheSameObjectsRewritten)
{
    // Declared before the values, so it is destroyed after them and their owner exists as long as
    // they do.
    CountingOwner holder;
    VsValue target;
    // The field value is a temporary that dies at the end of this statement, so the script object
    // has to hold its own copy of the components.
    FieldToVsValue(&holder, kSFVec3f, std::make_unique<SFVec3f>(1, 2, 3).get(), target);
    VsObject* vector = target.GetObject();
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->GetClassId(), kVsClassSFVec3f);
    EXPECT_EQ(static_cast<VsPlainObject*>(vector)->GetOwner(), &holder);
    // A second reference to the same object. It sees the new y below, which shows that the object
    // is rewritten in place even while a script still holds it.
    const VsValue held = target;
    FieldToVsValue(&holder, kSFVec3f, std::make_unique<SFVec3f>(4, 0.1f, 6).get(), target);
    EXPECT_EQ(target.GetObject(), vector);
    EXPECT_EQ(held.GetObject()->GetProperty("y").GetNumber(), Float(0.1));
    // Filling an object from a field is not reported to the owner; otherwise reading a field would
    // look like a script's write to it.
    EXPECT_EQ(holder.changes, 0);
    // A script's write reaches the owner.
    vector->SetMember(VsValue("x"), VsValue(2.0));
    EXPECT_EQ(holder.changes, 1);
    EXPECT_EQ(holder.last, vector);

    // An object of another class is replaced.
    FieldToVsValue(&holder, kSFColor, std::make_unique<SFColor>(0.5f, 0, 1).get(), target);
    // held still refers to the old vector, so its address cannot be reused and the comparison is
    // meaningful.
    ASSERT_NE(target.GetObject(), vector);
    EXPECT_EQ(target.GetObject()->GetClassId(), kVsClassSFColor);
    EXPECT_EQ(target.GetObject()->GetProperty("b").GetNumber(), 1);
    FieldToVsValue(&holder, kSFRotation, std::make_unique<SFRotation>(1, 0, 0, 2).get(), target);
    EXPECT_EQ(target.GetObject()->GetProperty("angle").GetNumber(), 2);
    FieldToVsValue(&holder, kSFVec2f, std::make_unique<SFVec2f>(7, 8).get(), target);
    EXPECT_EQ(target.GetObject()->GetProperty("y").GetNumber(), 8);
    // Still the one write made through SetMember: the conversions to a colour, a rotation and a 2D
    // vector added none.
    EXPECT_EQ(holder.changes, 1);

    // A node value is always a new object without owner.
    VsValue node;
    FieldToVsValue(&holder, kSFNode, std::make_unique<SFNode>().get(), node);
    VsObject* first = node.GetObject();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetClassId(), kVsClassSFNode);
    // Keeps the first object alive, so the next one cannot be given the same address and pass for
    // it.
    const VsValue keep = node;
    FieldToVsValue(&holder, kSFNode, std::make_unique<SFNode>().get(), node);
    EXPECT_NE(node.GetObject(), first);
    EXPECT_EQ(static_cast<VsPlainObject*>(node.GetObject())->GetOwner(), nullptr);
}

TEST(VsSFTypesTest, ObjectsBecomeFieldValuesOfTheirKindOnly)
{
    const VsValue vector = Evaluate("new SFVec3f(0.1, 2, 3)");
    // A null result means that the value does not fit the field type; no script error is thrown.
    // The cast below relies on the result having the type asked for.
    std::unique_ptr<FieldValue> field = VsValueToField(kSFVec3f, vector);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(static_cast<SFVec3f&>(*field).GetX(), 0.1f);
    const VsValue color = Evaluate("new SFColor(1, 0, 0.25)");
    field = VsValueToField(kSFColor, color);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(static_cast<SFColor&>(*field).GetB(), 0.25f);
    field = VsValueToField(kSFRotation, Evaluate("new SFRotation(0, 0, 1, 2)"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(static_cast<SFRotation&>(*field).GetAngle(), 2);
    field = VsValueToField(kSFVec2f, Evaluate("new SFVec2f(5, 6)"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(static_cast<SFVec2f&>(*field).GetY(), 6);

    // A script null has to be set explicitly; it differs from the default-made value used in the
    // kSFRotation case below.
    VsValue null;
    null.SetNullObject();
    struct Case {
        int32_t type;
        VsValue value;
    };
    // The class has to match, not just the shape: a colour is no SFVec3f although both have three
    // components. A string component that is no number also makes the conversion fail.
    for (const Case& c : { Case { kSFVec3f, color }, { kSFColor, vector },
             { kSFVec3f, Evaluate("(v = new SFVec3f(), v.y = 'abc', v)") }, { kSFVec3f, null },
             { kSFVec3f, VsValue(3.0) }, { kSFNode, VsValue(3.0) }, { kSFNode, vector },
             { kSFImage, vector }, { kSFRotation, VsValue() } }) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(VsValueToField(c.type, c.value), nullptr);
    }
    // Null is a node value holding no node.
    field = VsValueToField(kSFNode, null);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(static_cast<SFNode&>(*field).GetNode(), nullptr);
    EXPECT_EQ(TextOf("(n = new SFVec3f(), n).toString()"), "0 0 0");
}

TEST(VsSFTypesTest, ImagesAreCheckedBothWays)
{
    if (!HasMFInt32())
        GTEST_SKIP() << "the MF types are not in this library";
    // Pixels are written in hexadecimal with two digits for each component: 255 with one component
    // is 0xff, and a three-component pixel has six digits.
    EXPECT_EQ(TextOf("(new SFImage(2, 1, 1, new MFInt32(255, 0))).toString()"), "2 1 1 0xff 0x00");
    // The first case asks for 2 x 2 = 4 pixels and brings 2. The others use component counts of 5
    // and -1, a negative width, a size that overflows, and a pixel argument that is no MFInt32.
    for (const char* statements :
        { "new SFImage(2, 2, 1, new MFInt32(1, 2));", "new SFImage(1, 1, 5, new MFInt32(1));",
            "new SFImage(-1, 1, 1, new MFInt32());", "new SFImage(1, 1, -1, new MFInt32(1));",
            // 65536 x 65536 pixels wrap to none in 32 bits.
            "new SFImage(65536, 65536, 1, new MFInt32());",
            "new SFImage(1, 1, 1, new SFVec3f());" }) {
        SCOPED_TRACE(statements);
        EXPECT_EQ(ErrorOf(statements), kVsErrInvalidFunctionParameters);
    }
    // The image holds its own copy of the pixels.
    EXPECT_EQ(TextOf("(p = new MFInt32(1), i = new SFImage(1, 1, 3, p), p[0] = 7, i).toString()"),
        "1 1 3 0x000001");
    // A script may change the properties one by one, even to values that do not agree with each
    // other, so the check is repeated when the object is turned into a field value.
    for (const char* change : { "i.x = 2;", "i.comp = 9;", "i.array = new MFInt32(1, 2);",
             "i.array = new SFVec3f();", "i.x = 65536; i.y = 65536;" }) {
        SCOPED_TRACE(change);
        const VsValue image = Evaluate("new SFImage(1, 1, 1, new MFInt32(1))");
        std::unique_ptr<VsProgram> program
            = Compile("function f() { i = new SFImage(1, 1, 1, new MFInt32(1)); "
                + std::string(change) + " return i; }");
        const VsValue changed = test::Call(*program, "f");
        // The unchanged image converts, so the null result below comes from the change alone.
        EXPECT_NE(VsValueToField(kSFImage, image), nullptr);
        EXPECT_EQ(VsValueToField(kSFImage, changed), nullptr);
    }

    CountingOwner holder;
    VsValue target;
    // Width, height and component count come first, then one word for each pixel.
    const int32_t words[] = { 2, 1, 3, 0xff0000, 0x00ff00 };
    FieldToVsValue(&holder, kSFImage, std::make_unique<SFImage>(words, 5).get(), target);
    VsObject* image = target.GetObject();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetProperty("x").GetInt(), 2);
    EXPECT_EQ(image->GetProperty("comp").GetInt(), 3);
    VsObject* pixels = image->GetProperty("array").GetObject();
    ASSERT_NE(pixels, nullptr);
    // The pixels are an MFInt32 object of their own inside the image object.
    EXPECT_EQ(pixels->GetClassId(), kVsClassMFInt32);
    EXPECT_EQ(pixels->GetElement(1).GetInt(), 0x00ff00);
    // Fewer words than the sizes ask for: only those are read, into the same objects.
    const int32_t shortWords[] = { 4, 4, 1, 9 };
    // The sizes ask for 4 x 4 = 16 pixels but a single word follows them, so the array shrinks
    // from two elements to one.
    FieldToVsValue(&holder, kSFImage, std::make_unique<SFImage>(shortWords, 4).get(), target);
    EXPECT_EQ(target.GetObject(), image);
    EXPECT_EQ(image->GetProperty("array").GetObject(), pixels);
    EXPECT_EQ(static_cast<VsArray*>(pixels)->GetLength(), 1);
    EXPECT_EQ(pixels->GetElement(0).GetInt(), 9);
    // An empty image sets the sizes to 0 and empties the same pixel array.
    FieldToVsValue(&holder, kSFImage, std::make_unique<SFImage>().get(), target);
    EXPECT_EQ(image->GetProperty("x").GetInt(), 0);
    EXPECT_EQ(static_cast<VsArray*>(pixels)->GetLength(), 0);
    // None of the three fills, nor the rewriting of the inner array, was reported to the owner as
    // a script's write.
    EXPECT_EQ(holder.changes, 0);
}

// A Script node with a colour field and a rotation eventOut.
class ScriptOwnerFixture : public testing::Test {
protected:
    // The type is complete before the instance is made, and the listener is added last, once the
    // eventOut has its slot.
    void SetUp() override
    {
        m_type = new ScriptNodeType(1);
        m_type->AddDeclaration(
            new FieldDecl("color", kSFColor, false, std::make_unique<SFColor>(0, 0, 0)));
        m_type->AddDeclaration(new EventDecl("turn_changed", kEventOut, kSFRotation));
        m_node = RefPtr<Node>(m_type->CreateInstance());
        m_node->SetNodeType(m_type.Get());
        m_node->CreateFieldSlots();
        m_node->CreateDefaultValues();
        // The listener receives the address of m_sends, so the counter covers turn_changed alone.
        m_node->AddEventOutListener(
            m_type->FindEventOut("turn_changed")->GetIndex(), &CountSend, &m_sends);
    }
    static void CountSend(FieldSlot&, void* data) { ++*static_cast<int*>(data); }

    RefPtr<ScriptNodeType> m_type;
    RefPtr<Node> m_node;
    int m_sends = 0;
};

TEST_F(ScriptOwnerFixture, ComponentWritesReachTheProgramThatHoldsTheObject)
{
    // f and h never assign the field or eventOut itself. They change components through a method,
    // and the program has to notice that through the object it holds.
    std::unique_ptr<VsProgram> program
        = Compile("function f() { color.setHSV(120, 1, 1); }\n"
                  "function g() { turn_changed = new SFRotation(1, 0, 0, 1); }\n"
                  "function h() { r = turn_changed; r.setAxis(new SFVec3f(0, 1, 0)); }\n",
            m_node.Get());
    ASSERT_NE(program, nullptr);
    program->ClearAssignedFlags();
    test::Call(*program, "f");
    program->SendAssignedEventOuts();
    const auto* color
        = static_cast<const SFColor*>(m_node->GetField(m_type->FindField("color")->GetIndex()));
    // Hue 120 with full saturation and value is pure green.
    EXPECT_EQ(color->GetG(), 1);
    EXPECT_EQ(color->GetR(), 0);

    // g assigns a whole rotation. h runs in a later round with cleared flags, can still read the
    // value sent before, and changes that object in place.
    for (const char* function : { "g", "h" }) {
        program->ClearAssignedFlags();
        test::Call(*program, function);
        program->SendAssignedEventOuts();
    }
    // Three component writes, one send.
    EXPECT_EQ(m_sends, 2);
    const auto* turn = static_cast<const SFRotation*>(
        m_node->GetFieldSlot(m_type->FindEventOut("turn_changed")->GetIndex())->GetValue());
    // The axis set by h has replaced the 1 0 0 that g had assigned.
    EXPECT_EQ(turn->GetY(), 1);
    EXPECT_EQ(turn->GetX(), 0);
}

// A Transform and a Group read from text.
class SFNodeFixture : public testing::Test {
protected:
    void SetUp() override
    {
        m_scene = test::ReadText("#VRML V2.0 utf8\n"
                                 "DEF T Transform { translation 1 2 3 }\n"
                                 "DEF G Group { }\n");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // node pointers without checking them.
        ASSERT_NE(m_scene, nullptr);
        const std::vector<Node*> roots = test::RootNodes(m_scene.Get());
        ASSERT_EQ(roots.size(), 2u);
        m_transform = roots[0];
        m_group = roots[1];
    }
    // Each call makes a new script object, even for a node that was wrapped before.
    VsValue Wrap(Node* node) { return VsValue(VsNewSFNodeObject(node)); }
    // Looks the field up at each call, so a test can compare the value before and after the queued
    // events are processed.
    const SFVec3f& Translation()
    {
        return *static_cast<const SFVec3f*>(m_transform->GetFieldByName("translation"));
    }

    // Holds the scene that the two plain pointers below point into.
    RefPtr<ProtoInstance> m_scene;
    Node* m_transform = nullptr;
    Node* m_group = nullptr;
};

TEST_F(SFNodeFixture, ReadsAndWritesTheNodesFields)
{
    std::unique_ptr<VsProgram> program
        = Compile("function read(n) { return n.translation; }\n"
                  "function write(n) { var t = n.translation; t.x = 5; }\n"
                  "function again(n) { return n.translation; }\n"
                  "function whole(n) { n.translation = new SFVec3f(7, 8, 9); n.set_translation = "
                  "new SFVec3f(0, 0, 1); }\n");
    ASSERT_NE(program, nullptr);
    const VsValue node = Wrap(m_transform);
    // The result is kept for the whole test, so the object stays alive and its address can be
    // compared with a later read.
    const VsValue first = test::Call(*program, "read", { node });
    VsObject* vector = first.GetObject();
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->GetClassId(), kVsClassSFVec3f);
    EXPECT_EQ(vector->GetElement(1).GetNumber(), 2);

    // A component write sends the whole vector to the eventIn, once.
    test::Call(*program, "write", { node });
    // The write is queued, not applied: x is still 1 until ProcessQueuedEvents runs. The event
    // carries the full vector, so z keeps its 3.
    EXPECT_EQ(m_transform->GetQueuedEventCount(), 1);
    EXPECT_EQ(Translation().GetX(), 1);
    m_transform->ProcessQueuedEvents();
    EXPECT_EQ(Translation().GetX(), 5);
    EXPECT_EQ(Translation().GetZ(), 3);
    // The same object, rewritten with the value now sent.
    const VsValue second = test::Call(*program, "again", { node });
    EXPECT_EQ(second.GetObject(), vector);
    EXPECT_EQ(vector->GetElement(0).GetNumber(), 5);
    // An eventOut reads under its own name.
    EXPECT_EQ(Evaluate("a.translation_changed.x", { node }).GetNumber(), 5);

    test::Call(*program, "whole", { node });
    // Assigning to translation and to set_translation queues one event each. They are processed in
    // order, so the second vector, 0 0 1, is the one that stays.
    EXPECT_EQ(m_transform->GetQueuedEventCount(), 2);
    m_transform->ProcessQueuedEvents();
    EXPECT_EQ(Translation().GetZ(), 1);
    EXPECT_EQ(Translation().GetX(), 0);

    // A node object's text is the same VRML text that the writer gives for the node.
    EXPECT_EQ(test::Text(Evaluate("a.toString()", { Wrap(m_group) })), test::Write(*m_group));
}

TEST_F(SFNodeFixture, RefusesWhatTheInterfaceForbids)
{
    VsValue none;
    none.SetNullObject();
    // An SFNode object that holds no node; the cases below see it as b, while a wraps the
    // Transform.
    const VsValue nodeless(VsNewSFNodeObject(nullptr));
    struct Case {
        const char* statements;
        int32_t id;
    };
    // translation can be used under its plain name because it takes and sends events. bboxSize is
    // a plain field, so a script can neither read nor write it from outside the node.
    for (const Case& c : { Case { "return a.set_translation;", kVsErrReadEventIn },
             { "a.bboxSize = new SFVec3f();", kVsErrWriteField },
             { "return a.bboxSize;", kVsErrReadField },
             { "a.translation_changed = new SFVec3f();", kVsErrWriteEventOut },
             { "return a.foo;", kVsErrUnknownFieldOrEvent },
             { "a.foo = 1;", kVsErrUnknownFieldOrEvent },
             { "a.translation = 5;", kVsErrCannotConvert },
             { "a.translation = new SFColor();", kVsErrCannotConvert },
             { "return b.translation;", kVsErrReadNullNode },
             { "b.translation = new SFVec3f();", kVsErrWriteNullNode } }) {
        SCOPED_TRACE(c.statements);
        EXPECT_EQ(ErrorOf(c.statements, { Wrap(m_transform), nodeless }), c.id);
    }
    // Not one of the refused writes left an event in the node's queue.
    EXPECT_EQ(m_transform->GetQueuedEventCount(), 0);
    EXPECT_EQ(test::Text(Evaluate("a.toString()", { nodeless, none })), "NULL");
}

TEST_F(SFNodeFixture, NodeObjectsCompareByNodeAndHoldTheirNode)
{
    VsValue none;
    none.SetNullObject();
    const VsValue nodeless(VsNewSFNodeObject(nullptr));
    struct Case {
        VsValue a, b;
        bool equal;
    };
    // Wrap makes separate objects, so the first case is equal through the node and not through the
    // object. An object without a node equals null.
    for (const Case& c : { Case { Wrap(m_transform), Wrap(m_transform), true },
             { Wrap(m_transform), Wrap(m_group), false }, { nodeless, none, true },
             { Wrap(m_group), none, false }, { nodeless, Wrap(m_group), false } }) {
        EXPECT_EQ(Evaluate("a == b", { c.a, c.b }).GetBool(), c.equal);
    }
    // The scene holds references too, so the checks are made relative to this starting count.
    const int32_t count = m_group->GetRefCount();
    {
        const VsValue held = Wrap(m_group);
        const VsValue copy = held.ToPrimitive();
        // The copy made by ToPrimitive refers to the same node but counts its own reference, hence
        // two more than before.
        EXPECT_EQ(m_group->GetRefCount(), count + 2);
        EXPECT_EQ(static_cast<VsSFNode*>(copy.GetObject())->GetNode(), m_group);
        std::unique_ptr<FieldValue> field = VsValueToField(kSFNode, held);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(static_cast<SFNode&>(*field).GetNode(), m_group);
    }
    // The object, its copy and the field value have all given back their references at the end of
    // the block.
    EXPECT_EQ(m_group->GetRefCount(), count);
    // The program stands for its Script node, and is not an SF node object to convert.
    std::unique_ptr<VsProgram> program = Compile("function f() { return this; }", m_group);
    VsValue self;
    // The unique_ptr owns the program, so the value only borrows it; a counted reference here
    // would compete with that ownership.
    self.SetObjectBorrowed(program.get());
    EXPECT_TRUE(VsValue::BinaryOp(kVsOpEqual, Wrap(m_group), self).GetBool());
    EXPECT_EQ(VsValueToField(kSFNode, self), nullptr);
}

// A running engine, for the compiles that VRML text needs.
// SFNode's constructor makes its node as its browser's createVrmlFromString does: the script runs
// in a browser, on its thread.
TEST(SFNodeTextTest, MakesANodeFromTextWithExactlyOneNode)
{
    HeadlessBrowser browser;
    // Declared outside the lambda so the result survives the visit; the lambda fills it by
    // reference.
    VsValue made;
    VsSFNode* object = nullptr;
    browser.Visit([&](Node*) {
        made = Evaluate("new SFNode('DEF T Transform { translation 0 4 0 }')");
        object = dynamic_cast<VsSFNode*>(made.GetObject());
    });
    // Checked out here because a fatal assertion inside the lambda would leave the lambda but not
    // the test.
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->GetNode(), nullptr);
    // The compiled scene that held the node goes at a later pass of the browser thread; then the
    // script's object alone holds the node.
    for (int pass = 0; pass < 100 && object->GetNode()->GetRefCount() != 1; ++pass)
        browser.Visit([](Node*) {});
    EXPECT_EQ(object->GetNode()->GetRefCount(), 1);
    // Runs on the browser's thread again, since reading the node's field and releasing the last
    // reference to it belong there.
    browser.Visit([&](Node*) {
        EXPECT_EQ(Evaluate("a.translation.y", { made }).GetNumber(), 4);
        // Lets go of the node, so object must not be used after this point.
        made = VsValue();
        // Two nodes, no node, a field without its value, and a route between unknown names: none
        // of them gives exactly one node, and they share one error id.
        for (const char* text :
            { "Transform { } Group { }", "", "Transform { translation }", "ROUTE A.b TO C.d" }) {
            SCOPED_TRACE(text);
            EXPECT_EQ(ErrorOf("new SFNode(a);", { VsValue(text) }), kVsErrInvalidMethodParameters);
        }
    });
    // Outside any browser there is nothing to make it.
    EXPECT_EQ(
        ErrorOf("new SFNode(a);", { VsValue("Transform { }") }), kVsErrInvalidMethodParameters);
}

} // namespace
} // namespace orbisk
