/*
 * Checks the name, kind and reference-counted lifetime of named objects, and the linking of
 * intrusive list links. The lifetime test watches a flag that a derived object sets in its
 * destructor. The list tests hang items behind a plain head link and read the chain in both
 * directions, since an insert or unlink that mends one direction could leave the other broken.
 */
#include "core/NamedObject.h"

#include "core/ListLink.h"
#include "platform/sys/RefPtr.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbisk {
namespace {

// Its destructor writes through the given pointer, so the flag must outlive the object.
class Declaration : public NamedObject {
public:
    Declaration(const char* name, bool* destroyed)
        : NamedObject(name)
        , m_destroyed(destroyed)
    {
        SetKind(NamedKind::FieldDecl);
    }
    ~Declaration() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

TEST(NamedObjectTest, KeepsANameOnlyForNonEmptyTexts)
{
    EXPECT_EQ(NamedObject(nullptr).Name(), nullptr);
    EXPECT_EQ(NamedObject("").Name(), nullptr);

    const char* source = "translation";
    NamedObject object(source);
    EXPECT_STREQ(object.Name(), "translation");
    // A different pointer with equal text shows that the object keeps its own copy.
    EXPECT_NE(object.Name(), source);
    EXPECT_EQ(object.Kind(), NamedKind::None);

    // Empty and null texts are ignored here, so a name once set can be replaced but not removed.
    object.SetName("");
    object.SetName(nullptr);
    EXPECT_STREQ(object.Name(), "translation");
    object.SetName("rotation");
    EXPECT_STREQ(object.Name(), "rotation");

    NamedObject unnamed;
    unnamed.SetName("later");
    EXPECT_STREQ(unnamed.Name(), "later");
}

TEST(NamedObjectTest, TheLastReleaseDestroysTheObject)
{
    bool destroyed = false;
    auto* object = new Declaration("x", &destroyed);
    EXPECT_EQ(object->Kind(), NamedKind::FieldDecl);
    {
        // Two references are held, then one is dropped, and the object must survive. Leaving the
        // block drops the other and destroys it.
        RefPtr<NamedObject> first(object);
        RefPtr<NamedObject> second = first;
        first = nullptr;
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

struct Item : ListLink {
    explicit Item(int v)
        : value(v)
    {
    }
    int value;
};

// Skips the head, which is a bare ListLink and must not be cast to Item. The chain ends at null
// rather than returning to the head.
std::vector<int> Forward(ListLink& head)
{
    std::vector<int> values;
    for (ListLink* link = head.Next(); link; link = link->Next())
        values.push_back(static_cast<Item*>(link)->value);
    return values;
}

// Finds the end through Next, then collects through Previous until it is back at the head.
// Inserting at the front restores list order, so the result can be compared with the same values
// as Forward. With an empty list the end is the head and nothing is collected.
std::vector<int> Backward(ListLink& head)
{
    ListLink* last = &head;
    while (last->Next())
        last = last->Next();
    std::vector<int> values;
    for (ListLink* link = last; link != &head; link = link->Previous())
        values.insert(values.begin(), static_cast<Item*>(link)->value);
    return values;
}

TEST(NamedObjectTest, LinksInsertAndUnlinkKeepingBothDirections)
{
    ListLink head;
    Item a(1), b(2), c(3);
    // Each item goes directly behind the head, so inserting 3, 2, 1 yields 1, 2, 3.
    c.InsertAfter(&head);
    b.InsertAfter(&head);
    a.InsertAfter(&head);
    EXPECT_EQ(Forward(head), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(Backward(head), (std::vector<int> { 1, 2, 3 }));

    b.Unlink();
    EXPECT_EQ(b.Previous(), nullptr);
    EXPECT_EQ(b.Next(), nullptr);
    EXPECT_EQ(Forward(head), (std::vector<int> { 1, 3 }));
    EXPECT_EQ(Backward(head), (std::vector<int> { 1, 3 }));

    // Unlinking a lone link touches nothing else.
    b.Unlink();
    EXPECT_EQ(Forward(head), (std::vector<int> { 1, 3 }));

    // A null target and the link itself are both ignored. Linking b to itself would make a cycle
    // that no walk could leave.
    b.InsertAfter(nullptr);
    EXPECT_EQ(b.Next(), nullptr);
    b.InsertAfter(&b);
    EXPECT_EQ(b.Next(), nullptr);

    // Inserting a linked link moves it.
    a.InsertAfter(&c);
    EXPECT_EQ(Forward(head), (std::vector<int> { 3, 1 }));
    EXPECT_EQ(Backward(head), (std::vector<int> { 3, 1 }));
}

TEST(NamedObjectTest, ADestroyedLinkLeavesItsList)
{
    ListLink head;
    Item a(1), c(3);
    c.InsertAfter(&head);
    {
        // The inner block ends b's life while it sits between a and c. Its destructor has to join
        // the neighbours, or the walks below would run through a dead object.
        Item b(2);
        b.InsertAfter(&head);
        a.InsertAfter(&head);
        EXPECT_EQ(Forward(head), (std::vector<int> { 1, 2, 3 }));
    }
    EXPECT_EQ(Forward(head), (std::vector<int> { 1, 3 }));
    EXPECT_EQ(Backward(head), (std::vector<int> { 1, 3 }));
}

} // namespace
} // namespace orbisk
