#include "script/VsObject.h"

#include "core/MessageIds.h"
#include "script/VsArray.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "tests/script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace orbisk {
namespace {

std::string Names(const VsObject& object)
{
    std::string names;
    for (int32_t i = 0; i < object.GetPropertyCount(); ++i)
        names += std::string(i ? "," : "") + std::string(object.FindElement(i)->name.View());
    return names;
}

// An array whose grown elements start at 0.
class IntArray : public VsArray {
public:
    VsValue NewDefaultElement() const override { return VsValue(0); }
};

TEST(VsObjectTest, ElementsArePositionsInInsertionOrder)
{
    VsObject object;
    object.SetMember(VsValue(2), VsValue(5));
    EXPECT_EQ(object.GetPropertyCount(), 3);
    EXPECT_TRUE(object.GetElement(0).IsUndefined());
    EXPECT_TRUE(object.GetElement(1).IsUndefined());
    EXPECT_EQ(object.GetElement(2).GetInt(), 5);

    VsObject named;
    named.SetProperty("b", VsValue(1));
    named.SetProperty("a", VsValue(2));
    named.SetProperty("b", VsValue(3));
    EXPECT_EQ(Names(named), "b,a");
    EXPECT_EQ(named.GetElement(0).GetInt(), 3);
    // A key with an integer form is an element; a fraction is cut; a negative index is a name.
    named.SetMember(VsValue("1"), VsValue(7));
    named.SetMember(VsValue(1.7), VsValue(8));
    EXPECT_EQ(named.GetProperty("a").GetInt(), 8);
    named.SetMember(VsValue(-1), VsValue(9));
    EXPECT_EQ(Names(named), "b,a,-1");
    EXPECT_EQ(named.GetMember(VsValue(-1)).GetInt(), 9);
}

TEST(VsObjectTest, FarElementsAndLengthsAreScriptErrors)
{
    VsObject object;
    try {
        object.SetElement(VsObject::kMaxElements, VsValue(1));
        ADD_FAILURE() << "no error";
    } catch (const VsException& error) {
        EXPECT_EQ(error.GetMessageId(), kVsErrIndexTooLarge);
    }
    EXPECT_EQ(object.GetPropertyCount(), 0);
    IntArray array;
    EXPECT_THROW(array.SetProperty("length", VsValue(VsObject::kMaxElements + 1)), VsException);
    EXPECT_THROW(array.SetProperty("length", VsValue(-1)), VsException);
    EXPECT_THROW(array.SetProperty("length", VsValue("many")), VsException);
    EXPECT_EQ(array.GetLength(), 0);
}

TEST(VsObjectTest, ArraysGrowAndTruncateKeepingNamedProperties)
{
    IntArray array;
    array.SetElement(1, VsValue(7));
    array.SetProperty("name", VsValue("n"));
    array.SetElement(2, VsValue(8));
    EXPECT_EQ(Names(array), "0,1,2,name");
    EXPECT_EQ(array.GetElement(0).GetInt(), 0);
    array.SetProperty("length", VsValue(1));
    EXPECT_EQ(Names(array), "0,name");
    EXPECT_EQ(array.GetProperty("length").GetInt(), 1);
    array.SetProperty("length", VsValue(3));
    EXPECT_EQ(Names(array), "0,1,2,name");
    EXPECT_EQ(array.GetElement(2).GetInt(), 0);
    EXPECT_EQ(test::Text(array.GetProperty("name")), "n");
}

TEST(VsObjectTest, EqualityComparesValuesInOrderAndSurvivesCycles)
{
    auto make = [](int extra) {
        auto* object = new VsPlainObject;
        object->SetProperty("x", VsValue(1));
        object->SetProperty("y", VsValue("a"));
        if (extra)
            object->SetProperty("z", VsValue(extra));
        return VsValue(object);
    };
    const VsValue a = make(0);
    EXPECT_TRUE(VsValue::BinaryOp(kVsOpEqual, a, make(0)).GetBool());
    EXPECT_FALSE(VsValue::BinaryOp(kVsOpEqual, a, make(3)).GetBool());

    // o.self = o on both sides: compared without end until the guard.
    VsValue left(new VsObject);
    VsValue right(new VsObject);
    left.GetObject()->AddProperty("self", left);
    right.GetObject()->AddProperty("self", right);
    EXPECT_TRUE(left.GetObject()->Equals(left.GetObject()));
    EXPECT_TRUE(VsValue::BinaryOp(kVsOpEqual, left, right).GetBool());
    // A cyclic object has no deep copy.
    EXPECT_THROW(left.ToPrimitive(), VsException);
    // The cycles are broken by hand: counted references do not free them.
    left.GetObject()->SetProperty("self", VsValue(0));
    right.GetObject()->SetProperty("self", VsValue(0));
}

TEST(VsObjectTest, OwnersLetGoOfWhatTheyHeldWhenTheyGo)
{
    VsValue child(new VsPlainObject);
    auto* plain = static_cast<VsPlainObject*>(child.GetObject());
    {
        IntArray array;
        array.SetProperty("kept", child);
        // The array holds a copy it owns; the original stays the caller's.
        VsObject* copy = array.GetProperty("kept").GetObject();
        ASSERT_NE(copy, plain);
        EXPECT_EQ(static_cast<VsPlainObject*>(copy)->GetOwner(), &array);
        // Taken out of the array, an element is copied again, not shared.
        EXPECT_NE(VsValue::ResolveOwner(array.GetProperty("kept")).GetObject(), copy);
    }
    VsValue escaped;
    {
        auto owner = std::make_unique<VsPlainObject>();
        VsValue::SetOwnerNode(child, owner.get());
        owner->SetProperty("c", child);
        escaped = child;
    }
    // The owner went: writing to the child must not reach it.
    EXPECT_EQ(plain->GetOwner(), nullptr);
    plain->SetProperty("x", VsValue(1));
}

TEST(VsObjectTest, FunctionIndexesAreNeverReused)
{
    VsValue first(new VsFunction("f", nullptr));
    const int32_t index = first.GetFunction()->GetIndex();
    first.Clear();
    VsValue second(new VsFunction("f", nullptr));
    EXPECT_GT(second.GetFunction()->GetIndex(), index);
}

TEST(VsObjectTest, ALongChainOfObjectsIsFreedWithoutRecursion)
{
    VsValue head(new VsObject);
    for (int i = 0; i < 200000; ++i) {
        VsValue next(new VsObject);
        next.GetObject()->AddProperty("next", head);
        head = next;
    }
    head.Clear();
}

} // namespace
} // namespace orbisk
