/*
 * Checks the behaviour the field value classes share: creation by type code, text form, cloning,
 * assignment, and the factory that turns a field declaration into a value. One table gives each
 * type code its name, default text and sample, and two of the tests walk that table, so a new type
 * is covered there by adding a row. The other tests pin the factory, the edit carried by multiple
 * values, and single classes. Contents are mostly compared through TextOf, so a change to the text
 * format fails here just as a faulty copy does.
 */
#include "core/FieldValue.h"

#include "core/FieldDecl.h"
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFRotation.h"
#include "core/MFString.h"
#include "core/MFTime.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFImage.h"
#include "core/SFInt32.h"
#include "core/SFRotation.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "platform/sys/RefPtr.h"
#include "tests/core/FieldValueTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace orbisk {
namespace {

using test::TextOf;

// Ties a type code to the texts expected from it. The node rows leave makeSample empty, and an
// empty std::function tests false, which is how the copy test recognises them.
struct TypeCase {
    int32_t type;
    const char* name;
    const char* defaultText;
    // A value other than the default and its text; null for the node types.
    std::function<std::unique_ptr<FieldValue>()> makeSample;
    const char* sampleText;
};

// The table is built on the first call and shared afterwards. The arrays are static as well, which
// lets the captureless lambdas name them and keeps them alive for whichever test calls a lambda
// later.
const std::vector<TypeCase>& TypeCases()
{
    // Constructors of multiple values made of tuples take the number of floats, not of tuples: 6
    // here prints as two colours, 4 in vec2s as two vectors, 4 in rotations as one rotation.
    static const float colors[] = { 1, 0, 0, 0, 1, 0 };
    static const float floats[] = { 1.5f, -2 };
    static const int32_t ints[] = { 1, -2, 3 };
    // An SFImage is a width, a height and a component count followed by its pixels, so these four
    // words are one pixel of one component. The header prints in decimal and the pixel in
    // hexadecimal.
    static const int32_t image[] = { 1, 1, 1, 0x80 };
    static const float rotations[] = { 1, 0, 0, 3.14159f };
    static const char* const strings[] = { "a", "b" };
    static const float vec2s[] = { 1, 2, 3, 4 };
    static const float vec3s[] = { 1, 2, 3 };
    static const double times[] = { 0.5, 1e9 };
    static const std::vector<TypeCase> cases = {
        { kSFBool, "SFBool", "FALSE", [] { return std::make_unique<SFBool>(true); }, "TRUE" },
        { kSFColor, "SFColor", "0 0 0", [] { return std::make_unique<SFColor>(1, 0.5f, 0.25f); },
            "1 0.5 0.25" },
        { kMFColor, "MFColor", "\n[\n\n]", [] { return std::make_unique<MFColor>(colors, 6); },
            "\n[\n  1 0 0,\n  0 1 0\n]" },
        { kSFFloat, "SFFloat", "0", [] { return std::make_unique<SFFloat>(0.1f); }, "0.1" },
        { kMFFloat, "MFFloat", "\n[\n\n]", [] { return std::make_unique<MFFloat>(floats, 2); },
            "\n[\n1.5 -2\n]" },
        { kSFImage, "SFImage", "0 0 0", [] { return std::make_unique<SFImage>(image, 4); },
            "1 1 1 0x80" },
        { kSFInt32, "SFInt32", "0", [] { return std::make_unique<SFInt32>(-7); }, "-7" },
        { kMFInt32, "MFInt32", "\n[\n\n]", [] { return std::make_unique<MFInt32>(ints, 3); },
            "\n[\n1 -2 3\n]" },
        { kSFNode, "SFNode", "NULL", nullptr, nullptr },
        { kMFNode, "MFNode", "\n[\n\n]", nullptr, nullptr },
        { kSFRotation, "SFRotation", "0 0 1 0",
            [] { return std::make_unique<SFRotation>(0, 1, 0, 1.5f); }, "0 1 0 1.5" },
        { kMFRotation, "MFRotation", "\n[\n\n]",
            [] { return std::make_unique<MFRotation>(rotations, 4); }, "\n[\n  1 0 0 3.14159\n]" },
        { kSFString, "SFString", "\"\"", [] { return std::make_unique<SFString>("hi"); },
            "\"hi\"" },
        { kMFString, "MFString", "\n[\n\n]", [] { return std::make_unique<MFString>(strings, 2); },
            "\n[\n  \"a\",\n  \"b\"\n]" },
        { kSFTime, "SFTime", "-1", [] { return std::make_unique<SFTime>(2.5); }, "2.5" },
        { kSFVec2f, "SFVec2f", "0 0", [] { return std::make_unique<SFVec2f>(1, 2); }, "1 2" },
        { kMFVec2f, "MFVec2f", "\n[\n\n]", [] { return std::make_unique<MFVec2f>(vec2s, 4); },
            "\n[\n  1 2,\n  3 4\n]" },
        { kSFVec3f, "SFVec3f", "0 0 0", [] { return std::make_unique<SFVec3f>(1, 2, 3); },
            "1 2 3" },
        { kMFVec3f, "MFVec3f", "\n[\n\n]", [] { return std::make_unique<MFVec3f>(vec3s, 3); },
            "\n[\n  1 2 3\n]" },
        { kMFTime, "MFTime", "\n[\n\n]", [] { return std::make_unique<MFTime>(times, 2); },
            "\n[\n0.5 1e+09\n]" },
    };
    return cases;
}

TEST(FieldValueTest, EveryTypeHasItsCodeNameAndDefault)
{
    // Guards the table itself: a row lost by accident would otherwise just shrink the coverage of
    // the loops without failing anything.
    ASSERT_EQ(TypeCases().size(), 20u);
    for (const TypeCase& c : TypeCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FieldValue> value = CreateDefaultFieldValue(c.type);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetType(), c.type);
        EXPECT_STREQ(FieldTypeName(c.type), c.name);
        EXPECT_EQ(TextOf(*value), c.defaultText);
        // Comparing the two conditions for equality checks both directions: an MF type must derive
        // from MultiFieldValue, and an SF type must not.
        EXPECT_EQ(c.name[0] == 'M', dynamic_cast<MultiFieldValue*>(value.get()) != nullptr);
    }
}

TEST(FieldValueTest, CloneAndAssignCopyTheContents)
{
    for (const TypeCase& c : TypeCases()) {
        if (!c.makeSample)
            continue;
        SCOPED_TRACE(c.name);
        std::unique_ptr<FieldValue> sample = c.makeSample();
        // The sample is verified first, so that the later comparisons with sampleText test the
        // copying and not the constructor or the formatter.
        ASSERT_EQ(TextOf(*sample), c.sampleText);

        std::unique_ptr<FieldValue> clone = sample->Clone();
        EXPECT_EQ(clone->GetType(), c.type);
        EXPECT_EQ(TextOf(*clone), c.sampleText);

        // The target starts from the default, whose text differs from sampleText in each row that
        // gets here, so a match proves that Assign replaced the contents.
        std::unique_ptr<FieldValue> target = CreateDefaultFieldValue(c.type);
        target->Assign(*sample);
        EXPECT_EQ(TextOf(*target), c.sampleText);
        EXPECT_EQ(TextOf(*sample), c.sampleText);

        // A value of another type is not a source.
        const SFInt32 stranger(42);
        // The SFInt32 row needs a stranger of its own, because the value 42 would be a legitimate
        // source there and would overwrite the -7.
        const MFInt32 strangerList(nullptr, 0);
        // The cast gives both branches of the conditional one common type; the two classes are
        // otherwise unrelated operands. After the call the target must still hold the sample.
        target->Assign(
            c.type == kSFInt32 ? static_cast<const FieldValue&>(strangerList) : stranger);
        EXPECT_EQ(TextOf(*target), c.sampleText);
    }
}

TEST(FieldValueTest, TypeNamesOutsideTheTableAreUnknown)
{
    // The codes probe both ends, including a negative one, so a table lookup has to check the
    // lower bound as well as the upper. The name lookup then answers with a printable string,
    // while creation answers null, which callers have to test for.
    for (int32_t type : { 0, 21, -1, 1000 }) {
        SCOPED_TRACE(type);
        EXPECT_STREQ(FieldTypeName(type), "unknown");
        EXPECT_EQ(CreateDefaultFieldValue(type), nullptr);
    }
    // Script interfaces declare MFTime fields by this name.
    EXPECT_STREQ(FieldTypeName(kMFTime), "MFTime");
    EXPECT_STREQ(FieldTypeName(kMFVec3f), "MFVec3f");
    EXPECT_EQ(CreateFieldValue(nullptr), nullptr);
}

TEST(FieldValueTest, TheFactoryCopiesTheDeclaredDefault)
{
    // Each case owns its default, and the loop moves it into the declaration. That is why the
    // array and the loop variable are not const.
    struct Case {
        int32_t type;
        std::unique_ptr<FieldValue> defaultValue;
        const char* text;
    };
    Case cases[] = {
        { kSFTime, nullptr, "-1" },
        { kSFRotation, nullptr, "0 0 1 0" },
        { kSFVec3f, std::make_unique<SFVec3f>(1, 2, 3), "1 2 3" },
        // A default of another type than the declaration's is not used.
        { kSFFloat, std::make_unique<SFInt32>(4), "0" },
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.text);
        RefPtr<FieldDecl> decl(new FieldDecl("f", c.type, false, std::move(c.defaultValue)));
        std::unique_ptr<FieldValue> value = CreateFieldValue(decl.Get());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetType(), c.type);
        EXPECT_EQ(TextOf(*value), c.text);
        // The value must be an object of its own; sharing the declared default would let a change
        // to one field reach the declaration.
        EXPECT_NE(value.get(), decl->GetDefaultValue());
    }

    // A multiple default keeps its edit.
    RefPtr<FieldDecl> list(new FieldDecl(
        "l", kMFInt32, false, std::make_unique<MFInt32>(MultiFieldValue::kInsert, 2, 7)));
    // The declared default is an insertion of 7 at index 2. The factory must hand on the operation
    // and index too, not just the element.
    std::unique_ptr<FieldValue> value = CreateFieldValue(list.Get());
    EXPECT_EQ(static_cast<MFInt32&>(*value).GetEditOp(), MultiFieldValue::kInsert);
    EXPECT_EQ(static_cast<MFInt32&>(*value).GetEditIndex(), 2);

    // With neither a known type nor a default there is nothing to build from, so the result is
    // null.
    for (int32_t type : { 0, 21 }) {
        RefPtr<FieldDecl> strange(new FieldDecl("x", type, false, nullptr));
        EXPECT_EQ(CreateFieldValue(strange.Get()), nullptr);
    }
}

// The operation, its index and its element belong to the value and are copied. The owner and the
// index set by SetIndex say where a value sits, so Clone and the copy constructor both start
// without them.
TEST(FieldValueTest, ClonesKeepTheEditButNotTheTags)
{
    MFInt32 edit(MultiFieldValue::kAppend, 5, 9);
    // The pointer does not refer to a real Node. It just has to be non-null, so that a null owner
    // in the copies shows that the tag was dropped.
    edit.SetOwner(reinterpret_cast<Node*>(&edit));
    edit.SetIndex(3);

    std::unique_ptr<FieldValue> clone = edit.Clone();
    auto* list = static_cast<MFInt32*>(clone.get());
    EXPECT_EQ(list->GetEditOp(), MultiFieldValue::kAppend);
    EXPECT_EQ(list->GetEditIndex(), 5);
    EXPECT_EQ(list->Get1Value(0), 9);
    EXPECT_EQ(clone->GetOwner(), nullptr);
    EXPECT_EQ(clone->GetIndex(), -1);

    const MFInt32 copy(edit);
    EXPECT_EQ(copy.GetEditOp(), MultiFieldValue::kAppend);
    EXPECT_EQ(copy.GetOwner(), nullptr);
}

TEST(FieldValueTest, AssignCopiesEveryComponent)
{
    // The three components differ in value and sign, so a swapped or skipped one is noticed.
    SFVec3f target;
    target.Assign(SFVec3f(1, -2, 3.5f));
    EXPECT_EQ(target.GetX(), 1);
    EXPECT_EQ(target.GetY(), -2);
    EXPECT_EQ(target.GetZ(), 3.5f);

    SFImage image;
    // Two by one pixels with three components: three header words and 2 * 1 pixel words make the 5
    // passed below.
    const int32_t words[] = { 2, 1, 3, 0xFF0000, 0x00FF00 };
    image.Assign(SFImage(words, 5));
    ASSERT_EQ(image.GetWordCount(), 5);
    EXPECT_EQ(image.GetWords()[4], 0x00FF00);
    // Assigning an empty image must drop the five words already held and leave a null pointer, not
    // a stale array with a count of 0.
    image.Assign(SFImage());
    EXPECT_EQ(image.GetWordCount(), 0);
    EXPECT_EQ(image.GetWords(), nullptr);
}

TEST(FieldValueTest, NewSFBoolHoldsItsValue)
{
    EXPECT_EQ(TextOf(*NewSFBool(true)), "TRUE");
    EXPECT_EQ(TextOf(*NewSFBool(false)), "FALSE");
}

TEST(FieldValueTest, MakeIndentFollowsTheContext)
{
    // The nesting depth lives in the context, and each Indent adds two spaces, so two calls give
    // four. TextOf relies on the same step when it turns its indent argument into calls.
    VisitedNodeSet context;
    EXPECT_EQ(MakeIndent(context), "");
    context.Indent();
    context.Indent();
    EXPECT_EQ(MakeIndent(context), "    ");
}

} // namespace
} // namespace orbisk
