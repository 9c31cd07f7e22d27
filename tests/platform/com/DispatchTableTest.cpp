/*
 * Tests late-bound calls driven by a table of methods. Calculator hands GetIDsOfNames and Invoke
 * to the table functions, which find a row by name or id and call its thunk. The thunk turns the
 * VARIANT arguments into the typed parameters of an ICalculator method, and outputs come back
 * through references or the result. The fixture makes one Calculator per test and puts arguments
 * into the order Invoke wants. Reference counts are checked as well, so that converting an object
 * argument leaves none behind.
 */
#include "platform/com/DispatchTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace orbisk {
namespace {

// The signatures differ on purpose: integers, floats with two outputs, writable and read-only
// arrays, strings and an object pointer each need their own conversion.
struct ICalculator : IDispatch {
    static constexpr IID kIid = MakeGuid("6B1D0E20-0C2A-4E0B-9F51-2B7C3D4E5F60");
    virtual HRESULT Add(int32_t a, int32_t b, int32_t* sum) = 0;
    virtual HRESULT Split(float value, float* whole, float* fraction) = 0;
    virtual HRESULT Fill(float start, std::span<float> values) = 0;
    virtual HRESULT Echo(BSTR text, BSTR* echoed) = 0;
    virtual HRESULT IsSame(ICalculator* other, VARIANT_BOOL* same) = 0;
    virtual HRESULT Sum(std::span<const double> values, double* sum) = 0;

protected:
    ~ICalculator() = default;
};

class Calculator;

// Calculator's methods use the table before its definition, and a const object can be declared
// without its initialiser only with extern.
extern const DispatchInterface kCalculatorTable;

// A counted object with one dual interface; nothing else answers it.
class Calculator final : public ICalculator {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = nullptr;
        // Anything but these three is refused with a null pointer already stored; an accepted
        // query adds the reference that the caller must release.
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != ICalculator::kIid)
            return E_NOINTERFACE;
        AddRef();
        *out = static_cast<ICalculator*>(this);
        return S_OK;
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        // The new count is kept in a local because the member no longer exists after the delete.
        const uint32_t count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }
    HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    HRESULT GetIDsOfNames(
        const IID& iid, char16_t** names, uint32_t count, LCID, DISPID* ids) override
    {
        return DispatchGetIDsOfNames(kCalculatorTable, iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, const IID& iid, LCID, uint16_t flags, DISPPARAMS* params,
        VARIANT* result, EXCEPINFO* exception, uint32_t* argumentError) override
    {
        return DispatchInvoke(
            kCalculatorTable, this, id, iid, flags, params, result, exception, argumentError);
    }

    HRESULT Add(int32_t a, int32_t b, int32_t* sum) override
    {
        *sum = a + b;
        return S_OK;
    }
    // The cast to int cuts toward zero: 3.25 gives 3 and 0.25, and -3.25 would give -3 and -0.25.
    HRESULT Split(float value, float* whole, float* fraction) override
    {
        *whole = float(int(value));
        *fraction = value - *whole;
        return S_OK;
    }
    HRESULT Fill(float start, std::span<float> values) override
    {
        // Writes as many as it is given room for, never more.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = start + float(i);
        return S_OK;
    }
    HRESULT Echo(BSTR text, BSTR* echoed) override
    {
        *echoed = StringToBstr(BstrToString(text) + "!");
        return S_OK;
    }
    // Compares addresses only, so a null argument is a valid one and gives VARIANT_FALSE.
    HRESULT IsSame(ICalculator* other, VARIANT_BOOL* same) override
    {
        *same = other == this ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Sum(std::span<const double> values, double* sum) override
    {
        *sum = 0;
        for (double value : values)
            *sum += value;
        return S_OK;
    }

    // Starts at 1, the creator's own reference, which the fixture's destructor releases.
    std::atomic<uint32_t> m_count { 1 };
};

// Each row ties a name and an id to the thunk made for one method. The tests call by these ids, so
// renumbering a row means changing them too.
constexpr DispatchMethod kCalculatorMethods[] = {
    { "Add", 1, &dispatch::MethodThunk<&ICalculator::Add>::Call },
    { "Split", 2, &dispatch::MethodThunk<&ICalculator::Split>::Call },
    { "Fill", 3, &dispatch::MethodThunk<&ICalculator::Fill>::Call },
    { "Echo", 4, &dispatch::MethodThunk<&ICalculator::Echo>::Call },
    { "IsSame", 5, &dispatch::MethodThunk<&ICalculator::IsSame>::Call },
    { "Sum", 6, &dispatch::MethodThunk<&ICalculator::Sum>::Call },
};
const DispatchInterface kCalculatorTable { "ICalculator", &ICalculator::kIid, nullptr,
    kCalculatorMethods };

// Something that is an object but not a calculator.
class Stranger final : public IUnknown {
public:
    // Answers IUnknown alone, so asking it for ICalculator has to fail.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        AddRef();
        *out = this;
        return S_OK;
    }
    uint32_t AddRef() override { return ++m_count; }
    // Never deletes, because the test keeps this object on its stack.
    uint32_t Release() override { return --m_count; }
    std::atomic<uint32_t> m_count { 1 };
};

VARIANT Int(int32_t value)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

class DispatchTableTest : public testing::Test {
protected:
    // Gives back the creation reference; with nothing leaked by the calls, this destroys the
    // calculator.
    ~DispatchTableTest() override { m_calculator->Release(); }

    // Arguments in call order; Invoke takes them last first.
    HRESULT Call(DISPID id, std::vector<VARIANT> arguments, VARIANT* result,
        uint32_t* argumentError = nullptr)
    {
        // Add(12, 30) is therefore sent as { 30, 12 }, with the last argument at index 0. Argument
        // positions reported in errors refer to this reversed array.
        std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
        DISPPARAMS params;
        params.rgvarg = reversed.data();
        params.cArgs = static_cast<uint32_t>(reversed.size());
        return m_calculator->Invoke(
            id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, argumentError);
    }

    Calculator* m_calculator = new Calculator;
};

TEST_F(DispatchTableTest, FindsMethodsByNameWithoutRegardToCase)
{
    // GetIDsOfNames takes pointers to writable characters, so the names are held in strings and
    // not passed as literals.
    std::u16string name = u"eChO";
    char16_t* names[] = { name.data() };
    DISPID id = 0;
    ASSERT_EQ(m_calculator->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 4);

    std::u16string unknown = u"Divide";
    names[0] = unknown.data();
    EXPECT_EQ(m_calculator->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // The 4 from the earlier lookup must be overwritten, so that a caller who ignores the error
    // does not call Echo.
    EXPECT_EQ(id, DISPID_UNKNOWN);

    // Parameter names are not known: the method's id comes back, the parameter's does not.
    std::u16string parameter = u"text";
    // Puts the known name back, so that the last check below can fail only because of the
    // interface id, which has to be IID_NULL.
    names[0] = name.data();
    char16_t* both[] = { name.data(), parameter.data() };
    DISPID ids[2];
    EXPECT_EQ(m_calculator->GetIDsOfNames(IID_NULL, both, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    EXPECT_EQ(m_calculator->GetIDsOfNames(ICalculator::kIid, names, 1, 0, &id), E_INVALIDARG);
}

TEST_F(DispatchTableTest, ConvertsArgumentsAndReturnsTheLastOutParameter)
{
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = StringToBstr("12");
    VARIANT result;
    // The text "12" is converted to 12 for the first parameter, and 12 + 30 = 42. The sum is not
    // passed as an argument; it comes back as the result, typed after the int32_t it points to.
    ASSERT_EQ(Call(1, { text, Int(30) }, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);
    (void)VariantClear(&text);

    VARIANT greeting;
    greeting.vt = VT_BSTR;
    greeting.bstrVal = StringToBstr("grüß");
    // The string goes in as UTF-16, through UTF-8 inside Echo and back, so the non-ASCII letters
    // test both directions.
    ASSERT_EQ(Call(4, { greeting }, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(BstrToString(result.bstrVal), "grüß!");
    (void)VariantClear(&result);
    (void)VariantClear(&greeting);
}

TEST_F(DispatchTableTest, WritesOutParametersThroughReferences)
{
    // A start value that Split does not produce for 3.25, so a missing write would show.
    float whole = -1;
    VARIANT wholeRef;
    wholeRef.vt = VT_BYREF | VT_R4;
    wholeRef.byref = &whole;
    VARIANT fraction;
    VariantInit(&fraction);
    VARIANT fractionRef;
    // A reference to a VARIANT lets the call set the type too: the empty target becomes VT_R4. The
    // typed reference above receives only the float itself.
    fractionRef.vt = VT_BYREF | VT_VARIANT;
    fractionRef.pvarVal = &fraction;
    VARIANT value;
    value.vt = VT_R8;
    // Passed as a double although Split takes a float. 3.25 and 0.25 are exact in binary, so the
    // results can be compared for equality.
    value.dblVal = 3.25;
    VARIANT result;
    ASSERT_EQ(Call(2, { value, wholeRef, fractionRef }, &result), S_OK);
    EXPECT_EQ(whole, 3.0f);
    EXPECT_EQ(fraction.vt, VT_R4);
    EXPECT_EQ(fraction.fltVal, 0.25f);
    // Both outputs went through their references, which leaves nothing to return.
    EXPECT_EQ(result.vt, VT_EMPTY);

    // An out-parameter given by value has nowhere to go.
    uint32_t argumentError = 99;
    EXPECT_EQ(
        Call(2, { value, Int(0), fractionRef }, &result, &argumentError), DISP_E_TYPEMISMATCH);
    // The middle one of three arguments has index 1 counted from either end, so this check does
    // not tell the two orders apart.
    EXPECT_EQ(argumentError, 1u);
}

TEST_F(DispatchTableTest, FillsArraysOnlyAsFarAsTheyReach)
{
    VARIANT array;
    array.vt = VT_ARRAY | VT_R4;
    array.parray = SafeArrayCreateVector(VT_R4, 3);
    VARIANT result;
    // The array's own length bounds the span: three elements starting at 5 become 5, 6 and 7.
    ASSERT_EQ(Call(3, { Int(5), array }, &result), S_OK);
    const auto* values = static_cast<const float*>(array.parray->data);
    EXPECT_EQ(values[0], 5.0f);
    EXPECT_EQ(values[2], 7.0f);
    (void)VariantClear(&array);

    // An array of another element type is refused, not reinterpreted.
    VARIANT doubles;
    doubles.vt = VT_ARRAY | VT_R8;
    doubles.parray = SafeArrayCreateVector(VT_R8, 2);
    EXPECT_EQ(Call(3, { Int(5), doubles }, &result), DISP_E_TYPEMISMATCH);
    static_cast<double*>(doubles.parray->data)[0] = 1.5;
    static_cast<double*>(doubles.parray->data)[1] = 2;
    // The refused call left this array usable. Sum reads doubles, so the same array fits here: 1.5
    // + 2 = 3.5.
    ASSERT_EQ(Call(6, { doubles }, &result), S_OK);
    EXPECT_EQ(result.dblVal, 3.5);
    (void)VariantClear(&doubles);
}

TEST_F(DispatchTableTest, AcceptsOnlyObjectsOfTheInterfaceAsked)
{
    VARIANT self;
    self.vt = VT_DISPATCH;
    self.pdispVal = m_calculator;
    VARIANT result;
    ASSERT_EQ(Call(5, { self }, &result), S_OK);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    // Only the fixture's reference is left; one taken while converting the argument must have been
    // dropped after the call.
    EXPECT_EQ(m_calculator->m_count, 1u);

    Stranger stranger;
    VARIANT other;
    other.vt = VT_UNKNOWN;
    other.punkVal = &stranger;
    // An IUnknown argument has to be queried for ICalculator. Passing the pointer on unchecked
    // would call methods that Stranger does not have.
    EXPECT_EQ(Call(5, { other }, &result), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(stranger.m_count, 1u);

    VARIANT none;
    none.vt = VT_DISPATCH;
    none.pdispVal = nullptr;
    // A null object is passed on as a null pointer and is not a type mismatch.
    ASSERT_EQ(Call(5, { none }, &result), S_OK);
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);
}

TEST_F(DispatchTableTest, RefusesCallsThatDoNotFitTheMethod)
{
    VARIANT result;
    // Callers give Add two arguments, since its third parameter is the returned sum. One is too
    // few, and three are too many.
    EXPECT_EQ(Call(1, { Int(1) }, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(1, { Int(1), Int(2), Int(3) }, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(77, {}, &result), DISP_E_MEMBERNOTFOUND);

    // This array goes to Invoke as it stands, so it means Add(2, 1); the sum is the same either
    // way.
    VARIANT arguments[] = { Int(1), Int(2) };
    DISPID named = 0;
    // Two arguments, one of them marked as named, which is enough to have the call refused.
    DISPPARAMS params { arguments, &named, 2, 1 };
    EXPECT_EQ(
        m_calculator->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
        DISP_E_NONAMEDARGS);
    // With no named arguments left, the checks below depend only on the flags and the interface
    // id.
    params.cNamedArgs = 0;
    EXPECT_EQ(m_calculator->Invoke(
                  1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, &result, nullptr, nullptr),
        DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(m_calculator->Invoke(
                  1, ICalculator::kIid, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
        E_INVALIDARG);
    // Script languages read methods as properties.
    ASSERT_EQ(m_calculator->Invoke(
                  1, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.lVal, 3);
}

} // namespace
} // namespace orbisk
