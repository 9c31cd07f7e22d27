/*
 * Exercises the reference-counted object template through a Square that implements three
 * interfaces. Queries go from one interface to another by IID, and must reach base interfaces and
 * come back to a single IUnknown. Square keeps a counter in the test up to date, which shows when
 * the last Release destroys it. A second test takes and drops references from several threads at
 * once.
 */
#include "platform/com/ComObject.h"

#include "platform/com/ComQuery.h"
#include "platform/com/ErrorInfo.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orbisk {
namespace {

struct IShape : IDispatch {
    static constexpr IID kIid = MakeGuid("1B9C7E10-2D3A-4C5B-8E6F-7A8B9C0D1E2F");
    using Base = IDispatch;
    virtual int Corners() = 0;

protected:
    // Protected and not virtual, so nobody can delete through an interface pointer; Release is the
    // way out.
    ~IShape() = default;
};

struct ISquare : IShape {
    static constexpr IID kIid = MakeGuid("1B9C7E11-2D3A-4C5B-8E6F-7A8B9C0D1E2F");
    using Base = IShape;

protected:
    ~ISquare() = default;
};

struct IPaint : IUnknown {
    static constexpr IID kIid = MakeGuid("1B9C7E12-2D3A-4C5B-8E6F-7A8B9C0D1E2F");
    virtual int Colour() = 0;

protected:
    ~IPaint() = default;
};

// Known to its partners only: it has no IID to be asked for.
struct IPrivate : IUnknown {
    virtual int Secret() = 0;

protected:
    ~IPrivate() = default;
};

// Only ISquare is listed, yet IShape and IDispatch must answer too. Square writes no IDispatch
// methods itself; they come from its base.
class Square final : public WithoutLateBinding<ComObject<ISquare, IPaint, IPrivate>> {
public:
    explicit Square(int* alive)
        : m_alive(alive)
    {
        ++*m_alive;
    }
    ~Square() override { --*m_alive; }
    int Corners() override { return 4; }
    int Colour() override { return 7; }
    int Secret() override { return 42; }

private:
    int* m_alive;
};

TEST(ComObjectTest, AnswersItsInterfacesAndTheirBasesWithOneIdentity)
{
    int alive = 0;
    auto* square = new Square(&alive);
    // Starts from the IPaint side, since each interface branch has its own IUnknown base and a
    // plain cast could give differing addresses.
    RefPtr<IUnknown> unknown = QueryAs<IUnknown>(static_cast<IPaint*>(square));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(QueryAs<IUnknown>(QueryAs<IPaint>(unknown.Get()).Get()).Get(), unknown.Get());
    EXPECT_EQ(QueryAs<IShape>(unknown.Get())->Corners(), 4);
    EXPECT_EQ(QueryAs<IDispatch>(unknown.Get()).Get(),
        static_cast<IDispatch*>(QueryAs<ISquare>(unknown.Get()).Get()));
    EXPECT_EQ(QueryAs<IPaint>(unknown.Get())->Colour(), 7);
    EXPECT_FALSE(QueryAs<ISupportErrorInfo>(unknown.Get()));
    // A non-null start value proves that a failed query clears the pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->QueryInterface(MakeGuid("00000000-0000-0000-0000-0000000000AA"), &out),
        E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    // No type information, names or members of its own.
    uint32_t count = 5;
    // The raw pointer is still good here because unknown holds a reference.
    EXPECT_EQ(square->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(square->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
        DISP_E_MEMBERNOTFOUND);

    EXPECT_EQ(alive, 1);
    unknown = nullptr;
    EXPECT_EQ(alive, 0) << "the last release frees it";
}

TEST(ComObjectTest, CountsFromEveryThread)
{
    int alive = 0;
    RefPtr<ISquare> square(new Square(&alive));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each pass takes a reference and drops it, 40000 pairs in all. One lost update would
            // leave a count other than 1, and the AddRef below would not return 2.
            for (int i = 0; i < 10000; ++i)
                RefPtr<IPaint> held = QueryAs<IPaint>(square.Get());
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(square->AddRef(), 2u);
    EXPECT_EQ(square->Release(), 1u);
}

} // namespace
} // namespace orbisk
