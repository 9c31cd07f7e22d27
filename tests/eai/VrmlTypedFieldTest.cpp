/*
 * Exercises the typed field interfaces through which a host reads and writes VRML values: single
 * values, images, number, string and node lists, the type information for late-bound callers, and
 * the error text. A test mostly wraps a FieldValue in a proxy, has the factory make an object over
 * it, and asks that object for the interface under test. Values then go in and come out through
 * that interface, with return codes compared exactly, since S_FALSE, E_INVALIDARG and
 * ILLEGALARGUMENT mean different refusals. Outputs are often preset to a marker, so both a missing
 * write and a write too many show. The factory has to exist before an object is made.
 */
#include "bridge/FieldProxy.h"
#include "core/MFFloat.h"
#include "core/MFString.h"
#include "core/MFVec3f.h"
#include "core/SFColor.h"
#include "core/SFImage.h"
#include "core/SFRotation.h"
#include "core/SFString.h"
#include "core/SFVec3f.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlField.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComModule.h"
#include "platform/com/ComQuery.h"
#include "tests/support/ComTestObjects.h"
#include "tests/support/TypeInfoReader.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace orbisk {
namespace {

// Marks elements a call must leave alone. The value is exact in binary, so EXPECT_EQ can compare
// it without a tolerance, and no test stores it in a field.
constexpr float kCanary = -7.5f;

// A node object of some other library: it answers nothing but IUnknown.
class StrangeNode final : public test::NoLateBinding<IVrmlBaseNode> {
public:
    // Clears the output on refusal, as COM requires. It hands out this without counting a
    // reference, because the counts below are constants.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = iid == IID_IUnknown ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    // The object lives on a test's stack, so its lifetime is the scope's: the counts are fixed and
    // Release never deletes.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT GetType(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetBrowser(IVrmlBrowser**) override { return E_NOTIMPL; }
    HRESULT ToString(BSTR*) override { return E_NOTIMPL; }
};

// GoogleTest builds a new fixture for each test, so each gets its own factory, made by the
// initializer of m_started and destroyed in the destructor. Objects held in a test body's locals
// are released before that destructor runs.
class VrmlTypedFieldTest : public testing::Test {
protected:
    ~VrmlTypedFieldTest() override { DestroyFieldObjectFactory(); }

    // Returns a value just so that the call can initialise a member, which runs it before the test
    // body.
    static bool StartFactory()
    {
        CreateFieldObjectFactory();
        return true;
    }

    // A writable (or read-only) object of the interface over a value of its own.
    template <typename Interface>
    RefPtr<Interface> Make(std::unique_ptr<FieldValue> value, bool readOnly = false)
    {
        // This reference to the proxy ends on return; from then on the test reaches the value
        // through the returned object alone.
        RefPtr<FieldProxy> proxy = CreateFieldProxyForValue(std::move(value));
        return As<Interface>(readOnly ? GetFieldObjectFactory()->CreateConstField(proxy.Get())
                                      : GetFieldObjectFactory()->CreateField(proxy.Get()));
    }
    // An object over a proxy of the type that is bound to nothing: no readable value.
    template <typename Interface> RefPtr<Interface> MakeEmpty(int32_t code)
    {
        // Here the proxy gets a type code and no FieldValue, unlike in Make.
        RefPtr<FieldProxy> proxy = CreateFieldProxy(code);
        return As<Interface>(GetFieldObjectFactory()->CreateField(proxy.Get()));
    }
    // Gives null for a null field or an interface the object refuses. QueryInterface has already
    // added the reference, so Adopt takes it over; adding another would leak the object.
    template <typename Interface> static RefPtr<Interface> As(const RefPtr<IVrmlField>& field)
    {
        void* out = nullptr;
        if (!field || Failed(field->QueryInterface(Interface::kIid, &out)))
            return nullptr;
        return RefPtr<Interface>::Adopt(static_cast<Interface*>(out));
    }

    const bool m_started = StartFactory();
};

TEST_F(VrmlTypedFieldTest, SingleValuesRoundTripAsGiven)
{
    const auto flag = Make<IVrmlSFBool>(CreateDefaultFieldValue(kSFBool));
    // 5 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that wrote nothing would
    // be noticed. The 1 set next must come back as -1: a nonzero input is normalised, not stored
    // as it is.
    VARIANT_BOOL b = 5;
    ASSERT_EQ(flag->SetValue(1), S_OK);
    ASSERT_EQ(flag->GetValue(&b), S_OK);
    EXPECT_EQ(b, VARIANT_TRUE);

    // Colours are not clamped; each component getter reads the whole value.
    const auto color = Make<IVrmlSFColor>(CreateDefaultFieldValue(kSFColor));
    ASSERT_EQ(color->SetValue(2.0f, -1.0f, 0.5f), S_OK);
    // One element more than a colour has: the getter is handed room for four and must stop after
    // three.
    std::array<float, 4> rgb { kCanary, kCanary, kCanary, kCanary };
    ASSERT_EQ(color->GetValue(rgb), S_OK);
    EXPECT_EQ(rgb, (std::array<float, 4> { 2.0f, -1.0f, 0.5f, kCanary }));
    float green = 0;
    ASSERT_EQ(color->GetGreen(&green), S_OK);
    EXPECT_EQ(green, -1.0f);
    // A short array gets what fits.
    std::array<float, 2> two { kCanary, kCanary };
    // The span covers one of the two elements, so the second shows whether the getter respects the
    // span's length.
    ASSERT_EQ(color->GetValue(std::span<float>(two.data(), 1)), S_OK);
    EXPECT_EQ(two, (std::array<float, 2> { 2.0f, kCanary }));

    const auto rotation = Make<IVrmlSFRotation>(CreateDefaultFieldValue(kSFRotation));
    ASSERT_EQ(rotation->SetValue(0, 1, 0, 1.5f), S_OK);
    std::array<float, 4> axisAngle {};
    ASSERT_EQ(rotation->GetValue(axisAngle), S_OK);
    EXPECT_EQ(axisAngle, (std::array<float, 4> { 0, 1, 0, 1.5f }));
    float angle = 0;
    ASSERT_EQ(rotation->GetAngle(&angle), S_OK);
    EXPECT_EQ(angle, 1.5f);

    // Starts as "x" so that setting null has a visible effect: it must empty the string. The
    // getter then gives a real BSTR of length 0 rather than null, and the caller frees it.
    const auto text = Make<IVrmlSFString>(std::make_unique<SFString>("x"));
    ASSERT_EQ(text->SetValue(nullptr), S_OK);
    BSTR s = nullptr;
    ASSERT_EQ(text->GetValue(&s), S_OK);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 0u);
    SysFreeString(s);

    const auto time = Make<IVrmlSFTime>(CreateDefaultFieldValue(kSFTime));
    // A double holds this exactly, but floats near 1e9 are 64 apart, so a passage through float
    // would lose the fraction.
    ASSERT_EQ(time->SetValue(1e9 + 0.25), S_OK);
    double seconds = 0;
    ASSERT_EQ(time->GetValue(&seconds), S_OK);
    EXPECT_EQ(seconds, 1e9 + 0.25);

    // The read-only flavour reads the same value and has no setter.
    const auto constant
        = Make<IVrmlConstSFVec3f>(std::make_unique<SFVec3f>(1.0f, 2.0f, 3.0f), true);
    float z = 0;
    ASSERT_EQ(constant->GetZ(&z), S_OK);
    EXPECT_EQ(z, 3.0f);
}

TEST_F(VrmlTypedFieldTest, WithoutAValueOrABindingNothingIsWritten)
{
    // A proxy with nothing to read, as an eventIn's: numbers 0, arrays untouched.
    const auto number = MakeEmpty<IVrmlSFFloat>(SFFLOAT);
    float f = kCanary;
    ASSERT_EQ(number->GetValue(&f), S_OK);
    EXPECT_EQ(f, 0.0f);
    const auto vector = MakeEmpty<IVrmlSFVec3f>(SFVEC3F);
    std::array<float, 3> xyz { kCanary, kCanary, kCanary };
    ASSERT_EQ(vector->GetValue(xyz), S_OK);
    EXPECT_EQ(xyz[0], kCanary);
    // A non-null marker that is no valid string: ToString has to replace it before its length is
    // read and it is freed.
    BSTR text = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(MakeEmpty<IVrmlField>(SFSTRING)->ToString(&text), S_OK);
    EXPECT_EQ(SysStringLen(text), 0u);
    SysFreeString(text);

    // An object of its class with no proxy bound answers S_FALSE and writes nothing.
    IUnknown* inner = CreateVrmlSFNode(nullptr);
    void* face = nullptr;
    ASSERT_EQ(inner->QueryInterface(IVrmlSFNode::kIid, &face), S_OK);
    auto* node = static_cast<IVrmlSFNode*>(face);
    // The pointer output is the exception to leaving outputs alone: it is set to null even with
    // S_FALSE, so a caller cannot release a stale pointer. The number asked for next keeps its 99.
    IVrmlBaseNode* out = reinterpret_cast<IVrmlBaseNode*>(1);
    EXPECT_EQ(node->GetValue(&out), S_FALSE);
    EXPECT_EQ(out, nullptr);
    int32_t type = 99;
    EXPECT_EQ(node->GetType(&type), S_FALSE);
    EXPECT_EQ(type, 99);
    // Only a field proxy of the class's own type is used: a float proxy bound to a node object
    // leaves its typed methods with nothing to work on.
    IVrmlProxy* binding = nullptr;
    ASSERT_EQ(inner->QueryInterface(IVrmlProxy::kIid, reinterpret_cast<void**>(&binding)), S_OK);
    const RefPtr<FieldProxy> other = CreateFieldProxyForValue(CreateDefaultFieldValue(kSFFloat));
    // Binding a proxy of the wrong type is itself accepted; the mismatch shows when a typed method
    // is called, as S_FALSE.
    ASSERT_EQ(binding->Set(other.Get()), S_OK);
    EXPECT_EQ(node->SetValue(nullptr), S_FALSE);
    // Three references are given back: one from each QueryInterface call and the one that came
    // with creation.
    binding->Release();
    node->Release();
    inner->Release();
}

TEST_F(VrmlTypedFieldTest, ImagesAreCheckedAndCopiedWithinTheCallersArray)
{
    const auto image = Make<IVrmlSFImage>(CreateDefaultFieldValue(kSFImage));
    // Exactly 2 x 2 x 3 = 12 bytes, the least that the first SetValue can accept.
    const std::vector<uint8_t> pixels { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    ASSERT_EQ(image->SetValue(2, 2, 3, pixels), S_OK);
    int32_t width = 0, components = 0;
    ASSERT_EQ(image->GetWidth(&width), S_OK);
    ASSERT_EQ(image->GetComponents(&components), S_OK);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(components, 3);
    // Two bytes longer than the image, so the byte at index 12 shows whether the copy stopped at
    // the image's end.
    std::vector<uint8_t> out(14, 0xEE);
    ASSERT_EQ(image->GetPixels(out), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12), pixels);
    EXPECT_EQ(out[12], 0xEE);
    // A caller's array smaller than the image gets what fits.
    std::vector<uint8_t> small(6, 0xEE);
    ASSERT_EQ(image->GetPixels(std::span<uint8_t>(small.data(), 5)), S_OK);
    EXPECT_EQ(small, (std::vector<uint8_t> { 1, 2, 3, 4, 5, 0xEE }));

    struct Case {
        const char* what;
        int32_t width, height, components;
    };
    // Zero and five components would pass a check of the byte count alone, as 0 and 5 are within
    // 12. 3 x 2 x 3 needs 18 bytes. 65536 x 65536 x 4 is 2^34, which wraps to 0 in 32 bits, and
    // the last product is 2^64 - 2^34 + 4, which is negative as a signed 64-bit number; either
    // could slip past a size check done in too narrow a type.
    for (const Case& c : { Case { "negative width", -1, 2, 3 }, { "no components", 2, 2, 0 },
             { "five components", 1, 1, 5 }, { "more pixels than given", 3, 2, 3 },
             { "32-bit overflow", 65536, 65536, 4 }, { "huge", 0x7FFFFFFF, 0x7FFFFFFF, 4 } }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(image->SetValue(c.width, c.height, c.components, pixels), ILLEGALARGUMENT);
        // A refused image must leave the earlier one in place, so the width is still 2.
        ASSERT_EQ(image->GetWidth(&width), S_OK);
        EXPECT_EQ(width, 2);
    }
    // Extra bytes beyond width x height x components are not read.
    ASSERT_EQ(image->SetValue(1, 1, 2, pixels), S_OK);
    std::vector<uint8_t> one(2);
    ASSERT_EQ(image->GetPixels(one), S_OK);
    EXPECT_EQ(one, (std::vector<uint8_t> { 1, 2 }));
}

TEST_F(VrmlTypedFieldTest, ListsHonourSizesIndexesAndTheCallersCapacity)
{
    const auto list = Make<IVrmlMFVec3f>(CreateDefaultFieldValue(kMFVec3f));
    const std::vector<float> six { 1, 2, 3, 4, 5, 6 };
    // size counts scalars and may not exceed the array given.
    EXPECT_EQ(list->SetValue(9, six), E_INVALIDARG);
    // Six scalars make two vectors, and GetSize answers in vectors: 2, not 6.
    ASSERT_EQ(list->SetValue(6, six), S_OK);
    int32_t size = 0;
    ASSERT_EQ(list->GetSize(&size), S_OK);
    EXPECT_EQ(size, 2);

    // The value grows between the host's GetSize and GetValue: the host's array is not overrun.
    ASSERT_EQ(list->AddValue(7, 8, 9), S_OK);
    // Room for the two vectors counted earlier, plus one guard element that the span leaves out.
    // The list now holds nine scalars, of which the first six must arrive.
    std::vector<float> room(static_cast<size_t>(size) * 3 + 1, kCanary);
    ASSERT_EQ(list->GetValue(std::span<float>(room.data(), room.size() - 1)), S_OK);
    EXPECT_EQ(room, (std::vector<float> { 1, 2, 3, 4, 5, 6, kCanary }));

    float x = kCanary, y = kCanary, z = kCanary;
    // With three vectors the valid indexes are 0 to 2. 1 << 30 is there for the arithmetic: times
    // 12 bytes a vector it is 3 x 2^32, which wraps to 0 in 32 bits and would look like the first
    // element.
    for (const int32_t index : { -1, 3, 1 << 30 }) {
        EXPECT_EQ(list->Get1Value(index, &x, &y, &z), ARRAYINDEXOUTOFBOUNDS) << index;
        EXPECT_EQ(x, kCanary);
    }
    ASSERT_EQ(list->Get1Value(2, &x, &y, &z), S_OK);
    EXPECT_EQ(z, 9.0f);
    // The index is valid here, so the refusal comes from the one null output.
    EXPECT_EQ(list->Get1Value(0, nullptr, &y, &z), E_POINTER);

    // Edits: S_OK whatever the index; an index outside the value changes nothing.
    ASSERT_EQ(list->Set1Value(0, -1, -2, -3), S_OK);
    // The insertion moves the later vectors up: (-1 -2 -3), (0 0 0), (4 5 6), (7 8 9). Delete(3)
    // then removes the last of these, which leaves the nine scalars expected below.
    ASSERT_EQ(list->InsertValue(1, 0, 0, 0), S_OK);
    ASSERT_EQ(list->Set1Value(-4, 1, 1, 1), S_OK);
    ASSERT_EQ(list->Set1Value(40, 1, 1, 1), S_OK);
    ASSERT_EQ(list->Delete(3), S_OK);
    ASSERT_EQ(list->Delete(-1), S_OK);
    std::vector<float> all(9, kCanary);
    ASSERT_EQ(list->GetValue(all), S_OK);
    EXPECT_EQ(all, (std::vector<float> { -1, -2, -3, 0, 0, 0, 4, 5, 6 }));
    ASSERT_EQ(list->Clear(), S_OK);
    ASSERT_EQ(list->GetSize(&size), S_OK);
    EXPECT_EQ(size, 0);

    // Single-scalar lists zero their output on a bad index.
    const auto numbers = Make<IVrmlMFFloat>(CreateDefaultFieldValue(kMFFloat));
    ASSERT_EQ(numbers->AddValue(0.5f), S_OK);
    // Unlike the vector list above, which leaves its three outputs untouched on a bad index, this
    // one must overwrite the marker with 0.
    float f = kCanary;
    EXPECT_EQ(numbers->Get1Value(1, &f), ARRAYINDEXOUTOFBOUNDS);
    EXPECT_EQ(f, 0.0f);
    ASSERT_EQ(numbers->Get1Value(0, &f), S_OK);
    EXPECT_EQ(f, 0.5f);
    // A size of 0 or less empties the value without reading the array.
    ASSERT_EQ(numbers->SetValue(-3, {}), S_OK);
    ASSERT_EQ(numbers->GetSize(&size), S_OK);
    EXPECT_EQ(size, 0);

    // The read-only flavour reads through the same proxy.
    const auto constant = Make<IVrmlConstMFVec3f>(
        std::make_unique<MFVec3f>(six.data(), static_cast<int32_t>(six.size())), true);
    // The constructor was given a count of six scalars, hence two vectors; the second starts at
    // scalar 3, so its x is 4.
    ASSERT_EQ(constant->GetSize(&size), S_OK);
    EXPECT_EQ(size, 2);
    ASSERT_EQ(constant->Get1Value(1, &x, &y, &z), S_OK);
    EXPECT_EQ(x, 4.0f);
}

TEST_F(VrmlTypedFieldTest, StringListsGiveNewStringsWithinTheCapacity)
{
    const auto list = Make<IVrmlMFString>(CreateDefaultFieldValue(kMFString));
    // Covers a null entry and a character outside ASCII, besides a plain string.
    BSTR in[] = { StringToBstr("one"), nullptr, StringToBstr("três") };
    EXPECT_EQ(list->SetValue(4, in), E_INVALIDARG);
    ASSERT_EQ(list->SetValue(3, in), S_OK);
    // Makes four elements: "one", the empty string, "três" and "one" again. The reads below depend
    // on that count.
    ASSERT_EQ(list->AddValue(in[0]), S_OK);
    // The inputs are freed before the list is read, so the list must have kept copies of its own.
    for (BSTR s : in)
        SysFreeString(s);

    // The third slot lies outside the span of two passed below. Its marker must survive, and it is
    // not freed.
    BSTR out[3] = { nullptr, nullptr, reinterpret_cast<BSTR>(1) };
    ASSERT_EQ(list->GetValue(std::span<BSTR>(out, 2)), S_OK);
    EXPECT_EQ(BstrToString(out[0]), "one");
    EXPECT_EQ(BstrToString(out[1]), "");
    EXPECT_EQ(out[2], reinterpret_cast<BSTR>(1));
    SysFreeString(out[0]);
    SysFreeString(out[1]);

    // A bad index must turn the marker into null, which leaves the caller nothing to free.
    BSTR one = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(list->Get1Value(4, &one), ARRAYINDEXOUTOFBOUNDS);
    EXPECT_EQ(one, nullptr);
    ASSERT_EQ(list->Get1Value(2, &one), S_OK);
    EXPECT_EQ(BstrToString(one), "três");
    SysFreeString(one);
}

TEST_F(VrmlTypedFieldTest, NodeListsRefuseNullsAndStrangers)
{
    const auto list = Make<IVrmlMFNode>(CreateDefaultFieldValue(kMFNode));
    StrangeNode strange;
    IVrmlBaseNode* const nulls[] = { nullptr };
    IVrmlBaseNode* const notANode = &strange;
    IVrmlBaseNode* const strangers[] = { notANode };
    // A negative size is refused here, whereas the float list takes it as a request to empty the
    // value.
    EXPECT_EQ(list->SetValue(-1, {}), S_FALSE);
    // The size is checked against the array before the elements are looked at: the same null array
    // gives ILLEGALARGUMENT once the size fits.
    EXPECT_EQ(list->SetValue(2, nulls), E_INVALIDARG);
    EXPECT_EQ(list->SetValue(1, nulls), ILLEGALARGUMENT);
    EXPECT_EQ(list->SetValue(1, strangers), S_FALSE);
    EXPECT_EQ(list->AddValue(notANode), S_FALSE);
    // A null node is an empty element.
    ASSERT_EQ(list->AddValue(nullptr), S_OK);
    int32_t size = 0;
    ASSERT_EQ(list->GetSize(&size), S_OK);
    // Also shows that none of the refused calls above added an element.
    EXPECT_EQ(size, 1);
    IVrmlBaseNode* node = reinterpret_cast<IVrmlBaseNode*>(1);
    ASSERT_EQ(list->Get1Value(0, &node), S_OK);
    EXPECT_EQ(node, nullptr);
    // An empty element and a bad index both give a null node, so the return code is what tells
    // them apart.
    node = reinterpret_cast<IVrmlBaseNode*>(1);
    EXPECT_EQ(list->Get1Value(1, &node), ARRAYINDEXOUTOFBOUNDS);
    EXPECT_EQ(node, nullptr);
    ASSERT_EQ(list->SetValue(0, {}), S_OK);
    ASSERT_EQ(list->GetSize(&size), S_OK);
    EXPECT_EQ(size, 0);
}

} // namespace
} // namespace orbisk

namespace orbisk {
namespace {

TEST_F(VrmlTypedFieldTest, TypeInformationListsEachMethodWithItsParameterTypes)
{
    const auto vector = Make<IVrmlSFVec3f>(std::make_unique<SFVec3f>());
    uint32_t count = 0;
    ASSERT_EQ(vector->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* raw = nullptr;
    // The count is 1, so 0 is the one valid index.
    EXPECT_EQ(vector->GetTypeInfo(1, 0, &raw), DISP_E_BADINDEX);
    ASSERT_EQ(vector->GetTypeInfo(0, 0, &raw), S_OK);
    const RefPtr<ITypeInfo> info = RefPtr<ITypeInfo>::Adopt(raw);
    const TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, IVrmlSFVec3f::kIid);

    // IVrmlField's methods and the vector's own, as a late-bound caller passes them: the value
    // a method writes last is its result.
    struct Case {
        const char* name;
        DISPID id;
        std::vector<VARTYPE> params;
        std::vector<std::string> names;
        VARTYPE result;
    };
    // GetX has no parameters and a VT_R4 result because its output pointer has become the result.
    // The array of GetValue stays a parameter, and its result is VT_EMPTY.
    const std::vector<Case> cases {
        { "GetType", 0xC3, {}, {}, VT_I4 },
        { "Advise", 0xC4, { VT_DISPATCH, VT_BYREF | VT_VARIANT },
            { "eventOutObserver", "userData" }, VT_EMPTY },
        { "Unadvise", 0x1CE, { VT_DISPATCH }, { "eventOutObserver" }, VT_EMPTY },
        { "Clone", 0xC5, {}, {}, VT_DISPATCH },
        { "ToString", 0x1CF, {}, {}, VT_BSTR },
        { "GetValue", 0x132, { VT_ARRAY | VT_R4 }, { "values" }, VT_EMPTY },
        { "GetX", 0x133, {}, {}, VT_R4 },
        { "GetY", 0x134, {}, {}, VT_R4 },
        { "GetZ", 0x135, {}, {}, VT_R4 },
        { "SetValue", 0x136, { VT_R4, VT_R4, VT_R4 }, { "x", "y", "z" }, VT_EMPTY },
    };
    // Comparing the sizes catches a method too many; the loop catches one missing or described
    // differently.
    const auto methods = test::ListMethods(*info);
    EXPECT_EQ(methods.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = methods.find(c.name);
        ASSERT_NE(found, methods.end());
        EXPECT_EQ(found->second.id, c.id);
        EXPECT_EQ(found->second.params, c.params);
        EXPECT_EQ(found->second.names, c.names);
        EXPECT_EQ(found->second.result, c.result);
    }

    // Interface pointers name their interface; the array the method fills goes both ways.
    for (uint32_t i = 0; i < attributes->cFuncs; ++i) {
        const FUNCDESC* function = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
        // The three ids are those of Advise, Clone and GetValue in the table above. VT_DISPATCH
        // alone does not say which interface is meant, so the IID is checked separately.
        if (function->memid == 0xC4) {
            EXPECT_EQ(*function->lprgelemdescParam[0].iid, IVrmlEventOutObserver::kIid);
        } else if (function->memid == 0xC5) {
            EXPECT_EQ(*function->elemdescFunc.iid, IVrmlField::kIid);
        } else if (function->memid == 0x132) {
            EXPECT_EQ(function->lprgelemdescParam[0].paramFlags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
        }
    }
    // Indexes run from 0 to cFuncs - 1, so cFuncs is the first one past the end.
    const FUNCDESC* past = nullptr;
    EXPECT_EQ(info->GetFuncDesc(attributes->cFuncs, &past), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(VrmlTypedFieldTest, AFailedCallLeavesItsTextInTheErrorInformation)
{
    const auto vector = Make<IVrmlSFVec3f>(std::make_unique<SFVec3f>());
    const RefPtr<ISupportErrorInfo> support = QueryAs<ISupportErrorInfo>(vector.Get());
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IVrmlSFVec3f::kIid), S_OK);
    // Error information is claimed for the object's own typed interface but not for IVrmlField,
    // although that interface's methods are listed with it.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IVrmlField::kIid), S_FALSE);

    // A late-bound call the dispatcher refuses.
    VARIANT one;
    VariantInit(&one);
    one.vt = VT_R4;
    one.fltVal = 1;
    // One positional argument and no named ones, for a SetValue that takes three; the count ends
    // up in the error text.
    DISPPARAMS params { &one, nullptr, 1, 0 };
    EXPECT_EQ(
        vector->Invoke(0x136, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
        DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(test::TakeErrorText(), "IVrmlSFVec3f.SetValue: wrong number of arguments (1)");
    EXPECT_EQ(test::TakeErrorText(), "") << "taking the text clears it";

    // A method's own failure, called early-bound.
    const auto numbers = Make<IVrmlMFFloat>(CreateDefaultFieldValue(kMFFloat));
    // The list is empty, so index 2 is out of range and the failure comes from the method itself,
    // not from the dispatcher.
    float f = kCanary;
    EXPECT_EQ(numbers->Get1Value(2, &f), ARRAYINDEXOUTOFBOUNDS);
    EXPECT_EQ(test::TakeErrorText(), "An index or a size is out of range.");

    // A late-bound call that succeeds leaves none of an earlier failure's text behind.
    EXPECT_EQ(numbers->Get1Value(2, &f), ARRAYINDEXOUTOFBOUNDS);
    VARIANT result;
    VariantInit(&result);
    // GetX takes no arguments, so the parameters may be null. Its result is a float, which owns
    // nothing that would need clearing.
    EXPECT_EQ(
        vector->Invoke(0x133, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(test::TakeErrorText(), "");
}

} // namespace
} // namespace orbisk
