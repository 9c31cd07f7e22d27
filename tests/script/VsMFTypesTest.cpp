/*
 * Checks the script array types from both sides: scripts that construct, resize, index and print
 * them, and C++ calls that convert between script values and field values. The tables of small
 * scripts are compared with VRML text made from fields built directly in C++, or with the text or
 * message id of an error. Ownership tests hang a counting owner on an array and see whether a
 * write reaches it. A few checks on element objects run only if SFTypesAreIn says so.
 */
#include "script/VsMFTypes.h"

#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/MFRotation.h"
#include "core/MFString.h"
#include "core/MFTime.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/MessageIds.h"
#include "script/VsFieldValues.h"
#include "tests/script/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orbisk {
namespace {

using test::LibraryRunError;
using test::Numbers;
using test::RunLibraryScriptCleanly;
using test::SFTypesAreIn;
using test::VrmlText;

// A conversion that yields no field shows as (none), so a refusal can stand in the same table
// column as an expected text.
std::string MFText(const VsValue& value, int32_t fieldType)
{
    const std::unique_ptr<FieldValue> field = VsValueToField(fieldType, value);
    return field ? VrmlText(*field) : "(none)";
}

// An owner that counts the writes it hears of.
class CountingOwner : public VsObject {
public:
    void ChildChanged(VsObject*) override { ++m_changes; }
    int m_changes = 0;
};

TEST(VsMFTypesTest, ConstructorsHoldTheirArgumentsInOrder)
{
    // The fields of vectors, colours and rotations are built from a count of numbers, not of
    // elements: six floats make two SFVec3f values, four make one rotation.
    const float vec3[] = { 1, 2, 3, 4, 5, 6 };
    const float vec2[] = { 1, 2 };
    const float rotation[] = { 1, 0, 0, 1.5f };
    const float floats[] = { 1, 2.5f, 3 };
    const int32_t ints[] = { 1, 2, -3 };
    const double times[] = { 0.5 };
    const char* texts[] = { "a", "7" };
    struct Case {
        const char* construct;
        int32_t classId;
        std::string text;
    };
    const Case cases[] = {
        { "new MFFloat(1, 2.5, '3')", kVsClassMFFloat, VrmlText(MFFloat(floats, 3)) },
        // Integers are truncated toward zero.
        { "new MFInt32(1, 2.7, '-3')", kVsClassMFInt32, VrmlText(MFInt32(ints, 3)) },
        { "new MFTime(0.5)", kVsClassMFTime, VrmlText(MFTime(times, 1)) },
        { "new MFVec3f(new SFVec3f(1, 2, 3), new SFVec3f(4, 5, 6))", kVsClassMFVec3f,
            VrmlText(MFVec3f(vec3, 6)) },
        { "new MFVec2f(new SFVec2f(1, 2))", kVsClassMFVec2f, VrmlText(MFVec2f(vec2, 2)) },
        { "new MFRotation(new SFRotation(1, 0, 0, 1.5))", kVsClassMFRotation,
            VrmlText(MFRotation(rotation, 4)) },
        { "new MFColor()", kVsClassMFColor, VrmlText(MFColor()) },
        { "new MFNode()", kVsClassMFNode, VrmlText(MFNode()) },
        { "new MFString('a', 7)", kVsClassMFString, VrmlText(MFString(texts, 2)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.construct);
        const VsValue text = RunLibraryScriptCleanly(
            std::string("function f() { m = ") + c.construct + "; return m.toString(); }");
        EXPECT_EQ(test::Text(text), c.text);
        // A second run returns the array itself, because the text need not tell one type from
        // another, for example when both are empty.
        const VsValue made
            = RunLibraryScriptCleanly(std::string("function f() { return ") + c.construct + "; }");
        ASSERT_NE(made.GetObject(), nullptr);
        EXPECT_EQ(made.GetObject()->GetClassId(), c.classId);
    }
}

TEST(VsMFTypesTest, ConstructorsRejectArgumentsOfAnotherKind)
{
    struct Case {
        const char* script;
        std::string error;
    };
    // The expected text is the message id followed by two names; a constructor's failure leaves
    // the second one empty, hence the trailing blank.
    const Case cases[] = {
        // The exact element class: three components are not enough.
        { "m = new MFColor(new SFVec3f(1, 2, 3));", "22022 MFColor " },
        { "m = new MFVec3f(new SFColor(1, 2, 3));", "22022 MFVec3f " },
        { "m = new MFVec3f(null);", "22022 MFVec3f " },
        { "m = new MFRotation(1);", "22022 MFRotation " },
        { "m = new MFFloat('x');", "22022 MFFloat " },
        { "m = new MFInt32(new MFInt32());", "22022 MFInt32 " },
        // An object argument of MFString must be a String object.
        { "m = new MFString(new MFString());", "22022 MFString " },
        { "m = new MFString(null);", "22022 MFString " },
        // Without new there is no fresh object to replace.
        { "m = MFFloat(1);", "22022 MFFloat " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(LibraryRunError(std::string("function f() { ") + c.script + " }"), c.error);
    }
}

TEST(VsMFTypesTest, ConstructorsAndReadsCopyElements)
{
    // The constructor copied a; the variable v is a copy of element 0.
    const VsValue result = RunLibraryScriptCleanly("function f() {\n"
                                                   "  a = new SFVec3f(1, 2, 3);\n"
                                                   "  m = new MFVec3f(a);\n"
                                                   "  a.x = 9;\n"
                                                   "  v = m[0];\n"
                                                   "  v.y = 8;\n"
                                                   "  return new MFFloat(m[0].x, m[0].y, a.x);\n"
                                                   "}");
    EXPECT_EQ(Numbers(result), (std::vector<double> { 1, 2, 9 }));
}

TEST(VsMFTypesTest, LengthGrowsWithDefaultElementsAndTruncates)
{
    const float vec2Zeros[6] = {};
    // Writing element 2 of an empty array fills elements 0 and 1 with zeros before it.
    const float vec3[] = { 0, 0, 0, 0, 0, 0, 1, 2, 3 };
    // A default rotation has the axis 0 0 1 and the angle 0, not four zeros.
    const float rotations[] = { 0, 0, 1, 0, 0, 0, 1, 0 };
    const float floats[] = { 0, 0 };
    const int32_t ints[] = { 7 };
    const char* empty[] = { "" };
    struct Case {
        const char* script;
        int32_t fieldType;
        std::string text;
    };
    // A length is converted to an integer first: '2' becomes 2 and 1.9 becomes 1, which keeps only
    // the 7 of 7, 8, 9.
    const Case cases[] = {
        { "m = new MFVec2f(); m.length = 3;", kMFVec2f, VrmlText(MFVec2f(vec2Zeros, 6)) },
        { "m = new MFVec2f(); m.length = 3; m.length = 1;", kMFVec2f,
            VrmlText(MFVec2f(vec2Zeros, 2)) },
        { "m = new MFVec3f(); m[2] = new SFVec3f(1, 2, 3);", kMFVec3f, VrmlText(MFVec3f(vec3, 9)) },
        { "m = new MFRotation(); m.length = 2;", kMFRotation, VrmlText(MFRotation(rotations, 8)) },
        { "m = new MFFloat(); m.length = '2';", kMFFloat, VrmlText(MFFloat(floats, 2)) },
        { "m = new MFInt32(7, 8, 9); m.length = 1.9;", kMFInt32, VrmlText(MFInt32(ints, 1)) },
        { "m = new MFString(); m.length = 1;", kMFString, VrmlText(MFString(empty, 1)) },
        { "m = new MFColor(new SFColor(1, 1, 1)); m.length = 0;", kMFColor, VrmlText(MFColor()) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const VsValue m
            = RunLibraryScriptCleanly(std::string("function f() { ") + c.script + " return m; }");
        EXPECT_EQ(MFText(m, c.fieldType), c.text);
        // The method follows the elements whatever the length.
        auto* array = dynamic_cast<VsArray*>(m.GetObject());
        ASSERT_NE(array, nullptr);
        // The method takes the slot right after the last element, so an array of length 3 has 4
        // properties: elements 0 to 2, the function at 3 and nothing at 4.
        EXPECT_EQ(array->GetPropertyCount(), array->GetLength() + 1);
        EXPECT_TRUE(array->GetElement(array->GetLength()).IsFunction());
        EXPECT_TRUE(array->GetElement(array->GetLength() + 1).IsUndefined());
    }
}

TEST(VsMFTypesTest, GrownElementsHaveTheirTypesKind)
{
    // The length goes 1, 3, 2 around a named property, so element 1 was made by growing after
    // extra was added and outlived the cut. Two elements, extra and the method make the 4
    // properties counted below.
    const VsValue m = RunLibraryScriptCleanly("function f() { m = new MFInt32(); m.length = 1;"
                                              " m.extra = 5; m.length = 3; m.length = 2;"
                                              " return m; }");
    VsObject* array = m.GetObject();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetElement(1).GetTag(), kVsInteger);
    // Named properties survive growing and truncating, after the elements.
    EXPECT_EQ(array->GetProperty("extra").GetInt(), 5);
    EXPECT_EQ(array->GetPropertyCount(), 4);

    const VsValue floats
        = RunLibraryScriptCleanly("function f() { m = new MFTime(); m.length = 1; return m; }");
    EXPECT_EQ(floats.GetObject()->GetElement(0).GetTag(), kVsNumber);

    if (SFTypesAreIn()) {
        const VsValue vectors = RunLibraryScriptCleanly(
            "function f() { m = new MFVec3f(); m.length = 2; return m; }");
        EXPECT_EQ(vectors.GetObject()->GetElement(1).GetObject()->GetClassId(), kVsClassSFVec3f);
    }
}

TEST(VsMFTypesTest, LengthAndIndexErrors)
{
    struct Case {
        const char* script;
        int32_t error;
    };
    // A length that is not a number fails in conversion; one that is a number but negative, above
    // the cap or beyond 32 bits, such as 1e12, gives the index error. Index 1048576, which is 2 to
    // the power 20, is already refused.
    const Case cases[] = {
        { "m = new MFFloat(); m.length = 'many';", kVsErrCannotConvert },
        { "m = new MFFloat(); m.length = -1;", kVsErrIndexTooLarge },
        // Beyond the object model's cap: a script error, not a huge allocation.
        { "m = new MFVec3f(); m.length = 2000000;", kVsErrIndexTooLarge },
        { "m = new MFVec3f(); m[1048576] = new SFVec3f();", kVsErrIndexTooLarge },
        { "m = new MFFloat(); m.length = 1e12;", kVsErrIndexTooLarge },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string error = LibraryRunError(std::string("function f() { ") + c.script + " }");
        // The first five characters are the message id; the names after it are not compared. With
        // no error the text is empty and the comparison fails.
        EXPECT_EQ(error.substr(0, 5), std::to_string(c.error));
    }
    // A refused length leaves the array as it was.
    const VsValue m = RunLibraryScriptCleanly("function f() { return new MFFloat(1, 2); }");
    EXPECT_EQ(LibraryRunError("function f(m) { m.length = 2000000; }", { m }).substr(0, 5),
        std::to_string(kVsErrIndexTooLarge));
    EXPECT_EQ(static_cast<VsArray*>(m.GetObject())->GetLength(), 2);
    EXPECT_EQ(m.GetObject()->GetPropertyCount(), 3);
}

TEST(VsMFTypesTest, ToStringFailsWhenAnElementDoesNotFitTheType)
{
    struct Case {
        const char* script;
        std::string error;
    };
    // Storing a wrong element is accepted, and the mismatch comes out only when toString is
    // called; an empty expected text means no error. An SFVec3f fails in MFRotation, which needs a
    // fourth component, but passes in MFColor.
    const Case cases[] = {
        { "m = new MFVec3f(); m[0] = 5;", "22021 MFVec3f toString" },
        { "m = new MFFloat(); m[0] = 'abc';", "22021 MFFloat toString" },
        { "m = new MFInt32(); m[0] = new SFVec3f(1, 2, 3);", "22021 MFInt32 toString" },
        { "m = new MFNode(); m[0] = 5;", "22021 MFNode toString" },
        { "m = new MFRotation(); m[0] = new SFVec3f(1, 2, 3);", "22021 MFRotation toString" },
        // No class test on the elements of the vector types: any object with the components.
        { "m = new MFColor(); m[0] = new SFVec3f(1, 2, 3);", "" },
        { "m = new MFString(); m[0] = 5;", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(LibraryRunError(std::string("function f() { ") + c.script + " m.toString(); }"),
            c.error);
    }
}

TEST(VsMFTypesTest, ElementWritesReachTheArraysOwner)
{
    struct Case {
        const char* setup;
        const char* action;
        bool heard;
    };
    // A write to a component travels from the element to the array and on to the owner, but only
    // if the element was assigned. One made by growing is cut off, so m[2].x = 1 goes unheard,
    // while replacing m[2] is a write to the array itself.
    const Case cases[] = {
        { "", "m[0] = new SFVec3f(1, 0, 0);", true },
        { "m[0] = new SFVec3f(1, 0, 0);", "m[0].x = 2;", true },
        // A new length is a write; a grown element has no owner.
        { "", "m.length = 3;", true },
        { "m.length = 3;", "m.length = 1;", true },
        { "m.length = 3;", "m.length = 3;", false },
        { "m.length = 3;", "m[2].x = 1;", false },
        { "m.length = 3;", "m[2] = new SFVec3f(0, 1, 0);", true },
        // A copy taken out of the array is the script's own.
        { "m[0] = new SFVec3f(1, 0, 0);", "v = m[0]; v.x = 5;", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setup) + " / " + c.action);
        CountingOwner owner;
        const VsValue m(VsNewMFObject(kVsClassMFVec3f));
        RunLibraryScriptCleanly(std::string("function f(m) { ") + c.setup + " }", { m });
        // The owner is attached after the setup script, so only writes by the action are counted.
        static_cast<VsPlainObject*>(m.GetObject())->SetOwner(&owner);
        RunLibraryScriptCleanly(std::string("function f(m) { ") + c.action + " }", { m });
        EXPECT_EQ(owner.m_changes > 0, c.heard);
        // The owner lives only for this pass of the loop, so the array lets go of it before it is
        // destroyed.
        static_cast<VsPlainObject*>(m.GetObject())->SetOwner(nullptr);
    }
}

TEST(VsMFTypesTest, ValuesToFieldsAcceptTheirOwnKindAndSingleValues)
{
    const float one = 3.5f;
    const float red[] = { 1, 0, 0 };
    const float floats[] = { 1, 2 };
    const int32_t two = 2;
    const char* fortyTwo[] = { "42" };
    const char* null[] = { "null" };
    const char* ab[] = { "a", "b" };
    struct Case {
        const char* value;
        int32_t fieldType;
        std::string text;
    };
    // A single value becomes a field of one element, converted where needed: '2' gives the integer
    // 2, and null gives the text null for MFString. The same null is refused for MFVec3f, MFFloat
    // and MFNode. An MFFloat holding 1 is refused for MFInt32 although the 1 would fit, so arrays
    // are judged by type and not by their numbers.
    const Case cases[] = {
        { "3.5", kMFFloat, VrmlText(MFFloat(&one, 1)) },
        { "'2'", kMFInt32, VrmlText(MFInt32(&two, 1)) },
        { "new MFFloat(1, 2)", kMFFloat, VrmlText(MFFloat(floats, 2)) },
        { "new SFColor(1, 0, 0)", kMFColor, VrmlText(MFColor(red, 3)) },
        { "42", kMFString, VrmlText(MFString(fortyTwo, 1)) },
        { "null", kMFString, VrmlText(MFString(null, 1)) },
        { "new MFString('a', 'b')", kMFString, VrmlText(MFString(ab, 2)) },
        // An array of one type is not one of another, nor a single value of it.
        { "new MFFloat(1)", kMFInt32, "(none)" },
        { "new MFFloat(1)", kMFTime, "(none)" },
        { "new MFInt32(1)", kMFFloat, "(none)" },
        { "new MFVec3f(new SFVec3f())", kMFColor, "(none)" },
        { "new MFColor(new SFColor())", kMFVec3f, "(none)" },
        { "new SFVec3f(1, 2, 3)", kMFFloat, "(none)" },
        { "new SFVec2f(1, 2)", kMFVec3f, "(none)" },
        { "null", kMFVec3f, "(none)" },
        { "null", kMFFloat, "(none)" },
        { "null", kMFNode, "(none)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " to " + std::to_string(c.fieldType));
        const VsValue value
            = RunLibraryScriptCleanly(std::string("function f() { return ") + c.value + "; }");
        EXPECT_EQ(MFText(value, c.fieldType), c.text);
    }
}

TEST(VsMFTypesTest, FieldsToValuesReuseTheHeldArrayAndTruncate)
{
    const float five[15] = { 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5 };
    const float two[6] = { 7, 8, 9, 10, 11, 12 };
    CountingOwner holder;
    VsValue target;
    // The temporary field lives until the end of this statement, so the conversion has to copy
    // what it needs; the reads of the array below take place after the field is gone.
    FieldToVsValue(&holder, kMFVec3f, std::make_unique<MFVec3f>(five, 15).get(), target);
    VsObject* array = target.GetObject();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetClassId(), kVsClassMFVec3f);
    EXPECT_EQ(static_cast<VsPlainObject*>(array)->GetOwner(), &holder);
    VsObject* first = array->GetElement(0).GetObject();
    ASSERT_NE(first, nullptr);
    // The library's elements belong to the array.
    EXPECT_EQ(static_cast<VsPlainObject*>(first)->GetOwner(), array);
    // The baseline is taken after the first fill, so the test does not depend on whether making
    // the array counts as a change.
    const int changesBefore = holder.m_changes;

    MFVec3f field(two, 6);
    FieldToVsValue(&holder, kMFVec3f, &field, target);
    // The same object is cut from five elements to two, so a reference to the array kept elsewhere
    // goes on seeing the field's current value.
    EXPECT_EQ(target.GetObject(), array);
    EXPECT_EQ(static_cast<VsArray*>(array)->GetLength(), 2);
    EXPECT_EQ(MFText(target, kMFVec3f), VrmlText(field));
    EXPECT_EQ(holder.m_changes, changesBefore) << "a field's value is not a script's write";
    if (SFTypesAreIn()) {
        // The element objects are refilled too, not replaced.
        EXPECT_EQ(array->GetElement(0).GetObject(), first);
    }

    // A target holding an array of another type gets a new one.
    const int32_t ints[] = { 4 };
    // Replacing the array may release it, so array and first are not to be used from here on.
    FieldToVsValue(&holder, kMFInt32, std::make_unique<MFInt32>(ints, 1).get(), target);
    ASSERT_NE(target.GetObject(), nullptr);
    EXPECT_EQ(target.GetObject()->GetClassId(), kVsClassMFInt32);
    EXPECT_EQ(target.GetObject()->GetElement(0).GetInt(), 4);
    static_cast<VsPlainObject*>(target.GetObject())->SetOwner(nullptr);
}

TEST(VsMFTypesTest, FieldsToValuesRoundTrip)
{
    const float vec3[] = { 1, 2, 3, -4, 5.5f, 1e30f };
    const float vec2[] = { 1, 2 };
    const float colours[] = { 0.25f, 0.5f, 1 };
    const float rotations[] = { 0, 1, 0, 3.25f };
    const float floats[] = { -0.125f, 7 };
    const int32_t ints[] = { INT32_MIN, 0, INT32_MAX };
    const double times[] = { 1e9 + 0.25 };
    const char* texts[] = { "one", "", "quoted \"text\"" };
    // MFTime has to stay at index 6, since the check after the loop picks it by position.
    const std::unique_ptr<FieldValue> fields[] = {
        std::make_unique<MFVec3f>(vec3, 6),
        std::make_unique<MFVec2f>(vec2, 2),
        std::make_unique<MFColor>(colours, 3),
        std::make_unique<MFRotation>(rotations, 4),
        std::make_unique<MFFloat>(floats, 2),
        std::make_unique<MFInt32>(ints, 3),
        std::make_unique<MFTime>(times, 1),
        std::make_unique<MFString>(texts, 3),
        std::make_unique<MFNode>(),
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(VrmlText(*field));
        VsValue target;
        FieldToVsValue(nullptr, field->GetType(), field.get(), target);
        const std::unique_ptr<FieldValue> back = VsValueToField(field->GetType(), target);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(VrmlText(*back), VrmlText(*field));
    }
    // MFTime keeps double precision both ways.
    VsValue target;
    FieldToVsValue(nullptr, kMFTime, fields[6].get(), target);
    // Near 1e9 neighbouring floats are 64 apart, so a pass through float would drop the 0.25. The
    // value is compared directly, as printed text might round it.
    EXPECT_EQ(target.GetObject()->GetElement(0).GetNumber(), 1e9 + 0.25);
}

TEST(VsMFTypesTest, AFieldBeyondTheCapIsAScriptErrorAndChangesNothing)
{
    MFFloat field;
    // One element more than the cap is the smallest field that must be refused; the field itself
    // can hold that many, and only the script array cannot.
    ASSERT_TRUE(field.Resize(VsObject::kMaxElements + 1));
    const float two[] = { 1, 2 };
    VsValue target;
    // Starting from a target that already holds an array shows that the refusal comes before
    // anything in it is resized or replaced.
    FieldToVsValue(nullptr, kMFFloat, std::make_unique<MFFloat>(two, 2).get(), target);
    VsObject* held = target.GetObject();
    try {
        FieldToVsValue(nullptr, kMFFloat, &field, target);
        ADD_FAILURE() << "no error";
    } catch (const VsException& error) {
        EXPECT_EQ(error.GetMessageId(), kVsErrIndexTooLarge);
    }
    // An unchanged target still holds the first array, which also keeps the pointer valid for the
    // length check.
    EXPECT_EQ(target.GetObject(), held);
    EXPECT_EQ(static_cast<VsArray*>(held)->GetLength(), 2);
}

TEST(VsMFTypesTest, NodeArraysTakeOnlySFNodeObjects)
{
    if (!SFTypesAreIn())
        GTEST_SKIP() << "needs the SFNode class";
    Node* none = nullptr;
    const MFNode nulls(&none, 1);
    VsValue target;
    FieldToVsValue(nullptr, kMFNode, &nulls, target);
    ASSERT_NE(target.GetObject(), nullptr);
    // A null node becomes an SFNode object, not a null value, and turns back into a null node.
    EXPECT_EQ(target.GetObject()->GetElement(0).GetObject()->GetClassId(), kVsClassSFNode);
    EXPECT_EQ(MFText(target, kMFNode), VrmlText(nulls));

    // The element m[0] is an SFNode object and passes the constructor, and the text is stored
    // without an error. Converting then refuses the whole field instead of leaving out element 1.
    const VsValue mixed = RunLibraryScriptCleanly(
        "function f(m) { n = new MFNode(m[0]); n[1] = 'text'; return n; }", { target });
    EXPECT_EQ(MFText(mixed, kMFNode), "(none)");
}

} // namespace
} // namespace orbisk
