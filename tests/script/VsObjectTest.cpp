#include "script/VsObject.h"

#include "core/MessageIds.h"
#include "script/VsArray.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsHeap.h"
#include "script/VsProgram.h"
#include "tests/script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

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

// A program's end frees only what nothing else holds: a value its caller kept stays whole, the
// cycle inside it too, while a cycle no one holds goes.
TEST(VsObjectTest, WhatACallerHoldsOutlivesItsProgramWhole)
{
    std::unique_ptr<VsProgram> program = CompileScript(
        "function O() { } function f() { var o = new O(); o.self = o; o.inner = new O(); "
        "o.inner.n = 3; var lost = new O(); lost.self = lost; lost.big = 'x'; "
        "while (lost.big.length < 1048576) lost.big = lost.big + lost.big; return o; }",
        nullptr);
    ASSERT_TRUE(program);
    RefPtr<VsHeap> heap(&program->GetHeap());
    VsValue kept = test::Call(*program, "f");
    program.reset();
    // The lost cycle's megabyte is back; what stays is the caller's and the arguments objects
    // the thread keeps for later calls.
    EXPECT_LT(heap->GetBytes(), 4 << 10);
    VsObject* object = kept.GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetProperty("self").GetObject(), object);
    const VsObject* inner = object->GetProperty("inner").GetObject();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->FindProperty("n")->value.GetInt(), 3);
    // The cycle is broken by hand: the program's end left it to the caller.
    object->SetProperty("self", VsValue(0));
}

// An arguments object kept for later calls is filled by whichever program calls next, and goes
// with that program when its script left it in a cycle.
TEST(VsObjectTest, AReusedArgumentsObjectGoesWithTheProgramThatFilledIt)
{
    // On a thread of its own, whose kept arguments objects start empty.
    auto run = std::async(std::launch::async, [] {
        std::unique_ptr<VsProgram> first
            = CompileScript("function g(y) { } function f() { this.g(1); }", nullptr);
        RefPtr<VsHeap> firstHeap(&first->GetHeap());
        test::Call(*first, "f");
        first.reset();
        // The arguments object of g(1), kept for the next call of one argument.
        const int64_t kept = firstHeap->GetBytes();
        std::unique_ptr<VsProgram> second = CompileScript(
            "function g(y) { var a = arguments; a.self = a; } function f() { this.g(1); }",
            nullptr);
        test::Call(*second, "f");
        second.reset();
        return std::pair(kept, firstHeap->GetBytes());
    });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [kept, left] = run.get();
    EXPECT_GT(kept, 0);
    EXPECT_EQ(left, 0);
}

} // namespace
} // namespace orbisk
