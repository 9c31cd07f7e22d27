/*
 * Tests a doubly linked list of pointers: inserting at the ends and in between, removing by match
 * or by cell, and a subclass that redefines what counts as a match. Contents are compared through
 * Items, which also walks the list backwards and checks the count, so a link broken in one
 * direction only is noticed. The items are local variables that the lists merely point to.
 */
#include "core/PtrList.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbisk {
namespace {

template <typename T> std::vector<T*> Items(const PtrList<T>& list)
{
    std::vector<T*> items;
    for (T* item : list)
        items.push_back(item);
    // The backward links must tell the same story.
    std::vector<T*> backwards;
    // Inserting at the front turns the walk from the tail back into forward order, so the two
    // vectors can be compared directly.
    for (auto* cell = list.Tail(); cell; cell = cell->previous)
        backwards.insert(backwards.begin(), cell->item);
    EXPECT_EQ(items, backwards);
    EXPECT_EQ(static_cast<int32_t>(items.size()), list.Count());
    return items;
}

TEST(PtrListTest, InsertsAtBothEndsAndBetween)
{
    int a = 0, b = 0, c = 0, d = 0;
    PtrList<int> list;
    list.Append(&b);
    list.PushFront(&a);
    auto* cellD = list.Append(&d);
    // The two cells passed must be neighbours: the one before d holds b, so c ends up between b
    // and d.
    list.InsertBetween(&c, cellD->previous, cellD);
    EXPECT_EQ(Items(list), (std::vector<int*> { &a, &b, &c, &d }));
    EXPECT_EQ(list.Front(), &a);
    EXPECT_EQ(list.Back(), &d);

    // A null item is refused: no cell is made and the count stays as it was.
    EXPECT_EQ(list.PushFront(nullptr), nullptr);
    EXPECT_EQ(list.Count(), 4);
}

TEST(PtrListTest, RemovesTheFirstMatchOrEveryMatch)
{
    int a = 0, b = 0, other = 0;
    PtrList<int> list;
    for (int* item : { &a, &b, &a, &b, &a })
        list.Append(item);

    // Only the match nearest the head goes: a b a b a becomes b a b a.
    EXPECT_TRUE(list.Remove(&a));
    EXPECT_EQ(Items(list), (std::vector<int*> { &b, &a, &b, &a }));
    EXPECT_FALSE(list.Remove(&other));
    EXPECT_EQ(list.RemoveAll(&a), 2);
    EXPECT_EQ(Items(list), (std::vector<int*> { &b, &b }));
    EXPECT_EQ(list.RemoveAll(&b), 2);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Front(), nullptr);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
}

struct Entry {
    int key;
};

// Entries of one key count as equal, as instance lists compare them.
class KeyList : public PtrList<Entry> {
public:
    // Zero means equal, so differing keys give 1 and equal keys give 0.
    int Compare(const Entry* a, const Entry* b) const override { return a->key != b->key; }
};

TEST(PtrListTest, DerivedComparisonDecidesWhatMatches)
{
    Entry first { 1 }, second { 2 }, probe { 2 };
    KeyList list;
    list.Append(&first);
    list.Append(&second);
    // The probe is a separate object, but its key 2 matches the second entry; Find returns the
    // cell of the stored item.
    EXPECT_EQ(list.Find(&probe)->item, &second);
    EXPECT_TRUE(list.Remove(&probe));
    EXPECT_EQ(Items<Entry>(list), (std::vector<Entry*> { &first }));
}

TEST(PtrListTest, CellsCanBeRemovedWhileWalking)
{
    int values[6] = {};
    PtrList<int> list;
    for (int& value : values)
        list.Append(&value);
    for (auto* cell = list.Head(); cell;) {
        // The successor is read first because the cell must not be used once RemoveCell has taken
        // it out.
        auto* next = cell->next;
        // The pointer difference is the index in the array, so items 0, 2 and 4 go, which includes
        // removing the head.
        if ((cell->item - values) % 2 == 0)
            list.RemoveCell(cell);
        cell = next;
    }
    EXPECT_EQ(Items(list), (std::vector<int*> { &values[1], &values[3], &values[5] }));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // A cleared list must accept new items, with both ends set up afresh.
    list.Append(&values[0]);
    EXPECT_EQ(Items(list), (std::vector<int*> { &values[0] }));
}

} // namespace
} // namespace orbisk
