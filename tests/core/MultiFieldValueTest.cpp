/*
 * Checks how multi-valued fields take edits, grow and read back. An edit is itself a field value
 * that carries an operation, an index and one element; Assign or ApplyEdit plays it onto a
 * receiving value, and the tests read the receiver back through the helper functions. Edits with
 * an unusable index leave the receiver as it was, while Set1Value past the end grows it with
 * zeros. Growth past the element limit is refused and reported, which the last test reads through
 * the report collector.
 */
#include "core/FieldValue.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFRotation.h"
#include "core/MFString.h"
#include "core/MFTime.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "tests/core/FieldValueTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace orbisk {
namespace {

using test::ReportCollector;

// Reads through Get1Value rather than the raw array, so a comparison covers the count and the
// indexed access together.
std::vector<int32_t> Elements(const MFInt32& list)
{
    std::vector<int32_t> elements;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        elements.push_back(list.Get1Value(i));
    return elements;
}

// Copies each text into a std::string, so lists compare by content and not by pointer. Every index
// below the count must yield a non-null text, because a std::string can't be built from null.
std::vector<std::string> Elements(const MFString& list)
{
    std::vector<std::string> elements;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        elements.emplace_back(list.Get1Value(i));
    return elements;
}

// The stored count is in floats, not elements: two vectors give six entries. Comparing the flat
// array shows a shift that splits an element, which an element count would miss.
std::vector<float> Floats(const MFVec3f& list)
{
    return std::vector<float>(list.GetItems(), list.GetItems() + list.GetStoredCount());
}

TEST(MultiFieldValueTest, EditOperationsChangeOneElement)
{
    using Op = MultiFieldValue::EditOp;
    // The edit is applied to a fresh { 10, 20, 30 }, and result is what the list must hold
    // afterwards.
    struct Case {
        const char* what;
        MFInt32 edit;
        std::vector<int32_t> result;
    };
    const int32_t replacement[] = { 7, 8 };
    // Valid positions for set, insert and delete are 0 to 2 here. Inserting 5 at index 2 moves 30
    // up and gives { 10, 20, 5, 30 }, whereas index 3, equal to the count, changes nothing. Append
    // and clear carry -1 because they need no position.
    const Case cases[] = {
        { "assign all", MFInt32(replacement, 2), { 7, 8 } },
        { "set one", MFInt32(Op::kSetOne, 1, 99), { 10, 99, 30 } },
        { "set one at the count", MFInt32(Op::kSetOne, 3, 99), { 10, 20, 30 } },
        { "set one below 0", MFInt32(Op::kSetOne, -1, 99), { 10, 20, 30 } },
        { "append", MFInt32(Op::kAppend, -1, 40), { 10, 20, 30, 40 } },
        { "insert first", MFInt32(Op::kInsert, 0, 5), { 5, 10, 20, 30 } },
        { "insert before the last", MFInt32(Op::kInsert, 2, 5), { 10, 20, 5, 30 } },
        { "insert at the count is no append", MFInt32(Op::kInsert, 3, 5), { 10, 20, 30 } },
        { "clear", MFInt32(Op::kClear, -1, 0), {} },
        { "delete the last", MFInt32(Op::kDeleteOne, 2, 0), { 10, 20 } },
        { "delete the first", MFInt32(Op::kDeleteOne, 0, 0), { 20, 30 } },
        { "delete at the count", MFInt32(Op::kDeleteOne, 3, 0), { 10, 20, 30 } },
        { "unknown operation", MFInt32(6, 0, 5), { 10, 20, 30 } },
    };
    // The list is rebuilt for each case, so no edit sees the result of an earlier one.
    const int32_t start[] = { 10, 20, 30 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MFInt32 list(start, 3);
        list.Assign(c.edit);
        EXPECT_EQ(Elements(list), c.result);
        // The receiving value stays a whole value.
        EXPECT_EQ(list.GetEditOp(), Op::kAssignAll);
        // If the receiver took over the edit's operation or index, it would act as an edit itself
        // when assigned to another value.
        EXPECT_EQ(list.GetEditIndex(), -1);
    }
}

TEST(MultiFieldValueTest, EditsOnAnEmptyValue)
{
    // With a count of 0, index 0 already equals the count, so both the insert and the delete are
    // out of range. Clearing an empty value is allowed and leaves no array behind.
    MFFloat list;
    list.Assign(MFFloat(MultiFieldValue::kInsert, 0, 1.0f));
    EXPECT_EQ(list.GetCount(), 0);
    list.Assign(MFFloat(MultiFieldValue::kDeleteOne, 0, 0.0f));
    list.Assign(MFFloat(MultiFieldValue::kClear, -1, 0.0f));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetItems(), nullptr);

    // An edit that carries no element changes nothing.
    MFVec3f vectors;
    vectors.Assign(MFVec3f(MultiFieldValue::kAppend, -1, nullptr));
    EXPECT_EQ(vectors.GetCount(), 0);
}

TEST(MultiFieldValueTest, StringEditsCopyTheirText)
{
    // The edit is destroyed before the list is read, so the list must hold its own copy of the
    // text. A shared pointer would dangle at the comparison.
    MFString list;
    auto append = std::make_unique<MFString>(MultiFieldValue::kAppend, -1, "first");
    list.Assign(*append);
    append.reset();
    EXPECT_EQ(Elements(list), std::vector<std::string>({ "first" }));

    list.Assign(MFString(MultiFieldValue::kInsert, 0, "zero"));
    list.Assign(MFString(MultiFieldValue::kSetOne, 1, "one"));
    EXPECT_EQ(Elements(list), std::vector<std::string>({ "zero", "one" }));
    // A delete needs just the index, so its text may be null.
    list.Assign(MFString(MultiFieldValue::kDeleteOne, 1, nullptr));
    EXPECT_EQ(Elements(list), std::vector<std::string>({ "zero" }));
    // Out of range reads give null, which keeps them apart from an element that holds an empty
    // text.
    EXPECT_EQ(list.Get1Value(1), nullptr);
    EXPECT_EQ(list.Get1Value(-1), nullptr);
}

TEST(MultiFieldValueTest, VectorEditsMoveWholeElements)
{
    // Nine floats make three elements. Deleting element 1 must remove floats 3 to 5 and close the
    // gap by three places, not by one.
    const float start[] = { 1, 1, 1, 2, 2, 2, 3, 3, 3 };
    MFVec3f list(start, 9);
    list.Assign(MFVec3f(MultiFieldValue::kDeleteOne, 1, 0, 0, 0));
    EXPECT_EQ(Floats(list), std::vector<float>({ 1, 1, 1, 3, 3, 3 }));
    list.Assign(MFVec3f(MultiFieldValue::kInsert, 1, 5, 6, 7));
    EXPECT_EQ(Floats(list), std::vector<float>({ 1, 1, 1, 5, 6, 7, 3, 3, 3 }));
    // Index 2 counts elements, so the set overwrites floats 6 to 8. The append then brings the
    // value to 4 elements, or 12 floats.
    list.Assign(MFVec3f(MultiFieldValue::kSetOne, 2, 8, 8, 8));
    list.Assign(MFVec3f(MultiFieldValue::kAppend, -1, 9, 9, 9));
    EXPECT_EQ(Floats(list), std::vector<float>({ 1, 1, 1, 5, 6, 7, 8, 8, 8, 9, 9, 9 }));
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetStoredCount(), 12);
}

TEST(MultiFieldValueTest, AValueCanBeItsOwnEdit)
{
    // Source and target are the same object. The append has to keep hold of its 5 while the array
    // grows, and the result has both the element it carried and the appended one.
    MFInt32 edit(MultiFieldValue::kAppend, -1, 5);
    edit.ApplyEdit(edit);
    EXPECT_EQ(Elements(edit), std::vector<int32_t>({ 5, 5 }));

    // For a whole value, releasing the old array before copying would lose the source, as they are
    // the same array.
    const int32_t start[] = { 1, 2 };
    MFInt32 whole(start, 2);
    whole.ApplyEdit(whole);
    EXPECT_EQ(Elements(whole), std::vector<int32_t>({ 1, 2 }));
}

TEST(MultiFieldValueTest, Set1ValueAndResizeGrowWithZeros)
{
    const float start[] = { 1, 2, 3, 4, 5, 6 };
    MFVec3f list(start, 6);
    // The list has elements 0 and 1, so setting index 3 grows it to four and leaves element 2 as a
    // zero-filled gap.
    list.Set1Value(3, 7, 8, 9);
    ASSERT_EQ(list.GetCount(), 4);
    float x, y, z;
    list.Get1Value(2, x, y, z);
    EXPECT_EQ(std::vector<float>({ x, y, z }), std::vector<float>({ 0, 0, 0 }));
    list.Get1Value(3, x, y, z);
    EXPECT_EQ(std::vector<float>({ x, y, z }), std::vector<float>({ 7, 8, 9 }));
    // The variables still hold 7, 8, 9 from the previous read, so zeros here show that an out of
    // range read writes its outputs.
    list.Get1Value(4, x, y, z);
    EXPECT_EQ(std::vector<float>({ x, y, z }), std::vector<float>({ 0, 0, 0 }));
    list.Set1Value(-1, 1, 1, 1);
    EXPECT_EQ(list.GetCount(), 4);

    MFVec3f resized(start, 6);
    // Resize counts elements while the array constructor counts floats: Resize(3) gives nine
    // floats, the last three zero.
    resized.Resize(3);
    EXPECT_EQ(Floats(resized), std::vector<float>({ 1, 2, 3, 4, 5, 6, 0, 0, 0 }));
    resized.Resize(1);
    EXPECT_EQ(Floats(resized), std::vector<float>({ 1, 2, 3 }));

    // The skipped elements 0 and 1 read as empty texts, not as null.
    MFString texts;
    texts.Set1Value(2, "c");
    EXPECT_EQ(Elements(texts), std::vector<std::string>({ "", "", "c" }));

    MFInt32 counted(4);
    EXPECT_EQ(Elements(counted), std::vector<int32_t>({ 0, 0, 0, 0 }));
    // The count constructor of a vector type takes floats too, so 6 means two elements.
    MFVec3f vectors(6);
    EXPECT_EQ(vectors.GetCount(), 2);
}

TEST(MultiFieldValueTest, VectorCountsAreFloatsAndElementsAreWhole)
{
    // A trailing part of an element is dropped: 7 floats at four per rotation give one element and
    // 4 stored floats, and 5 floats at two per vector give two elements.
    const float floats[] = { 0, 0, 1, 0, 1, 0, 0, 1.5f };
    EXPECT_EQ(MFRotation(floats, 8).GetCount(), 2);
    EXPECT_EQ(MFRotation(floats, 7).GetCount(), 1);
    EXPECT_EQ(MFRotation(floats, 7).GetStoredCount(), 4);
    EXPECT_EQ(MFVec2f(floats, 5).GetCount(), 2);

    float rotation[4];
    // Element 1 starts at float 4, so its angle is float 7, the 1.5.
    MFRotation(floats, 8).Get1Value(1, rotation);
    EXPECT_EQ(rotation[3], 1.5f);
    MFRotation(floats, 8).Get1Value(2, rotation);
    EXPECT_EQ(rotation[2], 0);
}

TEST(MultiFieldValueTest, SetValuesReplacesEverything)
{
    const double times[] = { 1, 2, 3 };
    MFTime list(times, 3);
    // Starting one past the first time leaves { 2, 3 }, so nothing of the old content remains.
    list.SetValues(times + 1, 2);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.Get1Value(0), 2);
    // A null array empties the value whatever count comes with it.
    list.SetValues(nullptr, 5);
    EXPECT_EQ(list.GetCount(), 0);

    // A null text is stored as an empty one, so reading it back gives "" and not null.
    const char* const texts[] = { "x", nullptr };
    MFString strings;
    strings.SetValues(texts, 2);
    EXPECT_EQ(Elements(strings), std::vector<std::string>({ "x", "" }));
}

// Indexes and counts from scripts and the authoring interface are not trusted to fit in memory.
TEST(MultiFieldValueTest, GrowthBeyondTheLimitIsRefusedAndReported)
{
    // Each grow function returns 0 when the growth was refused, which lets one expectation serve
    // all the cases.
    struct Case {
        const char* what;
        std::function<int32_t()> grow;
        const char* argument;
    };
    const Case cases[] = {
        { "Set1Value of a vector",
            [] {
                MFVec3f list;
                // Index kMaxFieldElements needs a count one higher than the limit.
                list.Set1Value(kMaxFieldElements, 1, 2, 3);
                return list.GetCount();
            },
            "MFVec3f count" },
        { "Set1Value at the largest index",
            [] {
                MFString list;
                // The needed count would be INT32_MAX + 1, which doesn't fit in an int32_t, so the
                // limit has to be tested without that overflow.
                list.Set1Value(INT32_MAX, "x");
                return list.GetCount();
            },
            "MFString count" },
        { "Resize to a negative count",
            [] {
                const int32_t start[] = { 1 };
                MFInt32 list(start, 1);
                EXPECT_FALSE(list.Resize(-1));
                // The refused resize must keep the one existing element; subtracting it brings the
                // result to the shared 0.
                return list.GetCount() - 1;
            },
            "MFInt32 count" },
        { "a count constructor", [] { return MFInt32(INT32_MAX).GetCount(); }, "MFInt32 count" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReportCollector reports;
        EXPECT_EQ(c.grow(), 0);
        // Exactly one report is expected per case. This is an ASSERT because the next line indexes
        // into the first report.
        ASSERT_EQ(ReportCollector::Ids(), std::vector<int32_t>({ 20003 }));
        EXPECT_EQ(ReportCollector::Arguments()[0][0], c.argument);
    }

    // The limit itself is allowed and the append that would exceed it is refused. The single id at
    // the end shows that the resize reported nothing.
    ReportCollector reports;
    MFFloat largest;
    EXPECT_TRUE(largest.Resize(kMaxFieldElements));
    EXPECT_EQ(largest.GetCount(), kMaxFieldElements);
    largest.Assign(MFFloat(MultiFieldValue::kAppend, -1, 1.0f));
    EXPECT_EQ(largest.GetCount(), kMaxFieldElements);
    EXPECT_EQ(ReportCollector::Ids(), std::vector<int32_t>({ 20003 }));
}

} // namespace
} // namespace orbisk
