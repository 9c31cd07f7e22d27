/*
 * Tests the COM objects that present field values to a host: identity, aggregation, late-bound
 * calls, cloning and result codes. The fixture starts the global factory before a test body and
 * destroys it after. Most tests make a field proxy, have the factory wrap it as a writable or a
 * read-only object, and call that through typed interfaces or IDispatch. References taken through
 * raw pointers are released by hand, and live object counts show whether one was missed.
 */
#include "bridge/FieldProxy.h"
#include "core/SFFloat.h"
#include "core/SFString.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlClassTable.h"
#include "eai/VrmlField.h"
#include "platform/com/ComModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbisk {
namespace {

// Returns the interface with the reference QueryInterface added, which the caller must release; a
// refusal gives null and nothing to release. The cast from void is unchecked, so T has to be the
// interface that iid names, or IUnknown, with which each COM interface begins.
template <typename T = IUnknown> T* Ask(IUnknown* object, const IID& iid)
{
    // Starts as a non-null value, so that the check below proves that a refusal wrote null and did
    // not merely leave the pointer alone.
    void* out = reinterpret_cast<void*>(1);
    if (Failed(object->QueryInterface(iid, &out))) {
        EXPECT_EQ(out, nullptr);
        return nullptr;
    }
    return static_cast<T*>(out);
}

class VrmlFieldObjectTest : public testing::Test {
protected:
    ~VrmlFieldObjectTest() override { DestroyFieldObjectFactory(); }

    // A proxy owning the value, as a free-standing value of the interface; without a value, an
    // unbound proxy of the type, which has nothing to read.
    static RefPtr<FieldProxy> Proxy(int32_t type, std::unique_ptr<FieldValue> value = nullptr)
    {
        // With a value, only the value is passed on and the type argument goes unused; without
        // one, the type code alone decides what is made.
        return value ? CreateFieldProxyForValue(std::move(value)) : CreateFieldProxy(type);
    }

    static const FieldObjectFactory& StartFactory()
    {
        CreateFieldObjectFactory();
        return *GetFieldObjectFactory();
    }

    // Made before the fixture's other members.
    const FieldObjectFactory& m_factory = StartFactory();
};

// Every interface of one object gives the same unknown, and IDispatch gives the primary one.
TEST_F(VrmlFieldObjectTest, AnswersOneIdentityAndItsInterfacesInOrder)
{
    const int32_t liveBefore = ComModule::LiveObjects();
    {
        const RefPtr<FieldProxy> proxy = Proxy(SFFLOAT, std::make_unique<SFFloat>(1.5f));
        const RefPtr<IVrmlField> field = m_factory.CreateField(proxy.Get());
        const RefPtr<IVrmlField> readOnly = m_factory.CreateConstField(proxy.Get());
        ASSERT_TRUE(field && readOnly);
        // The proxy was made after the baseline too, yet the count rises by two, not three: only
        // the field objects are counted.
        EXPECT_EQ(ComModule::LiveObjects(), liveBefore + 2);

        struct Case {
            IVrmlField* object;
            std::vector<IID> answered;
            std::vector<IID> refused;
        };
        // The two lists are not mirror images: the writable object refuses even the general
        // read-only interface, while the read-only one does answer IVrmlField, the type through
        // which the factory returns both kinds.
        const Case cases[] = {
            { field.Get(),
                { IVrmlSFFloat::kIid, IVrmlField::kIid, IVrmlProxy::kIid, IID_IDispatch,
                    IID_ISupportErrorInfo, IID_IProvideClassInfo },
                { IVrmlConstSFFloat::kIid, IVrmlConstField::kIid, IVrmlSFInt32::kIid } },
            { readOnly.Get(),
                { IVrmlConstSFFloat::kIid, IVrmlConstField::kIid, IVrmlField::kIid,
                    IVrmlProxy::kIid, IID_IDispatch, IID_ISupportErrorInfo, IID_IProvideClassInfo },
                { IVrmlSFFloat::kIid, IVrmlMField::kIid } },
        };
        for (const Case& c : cases) {
            IUnknown* identity = Ask(c.object, IID_IUnknown);
            ASSERT_NE(identity, nullptr);
            for (const IID& iid : c.answered) {
                SCOPED_TRACE(FormatGuid(iid));
                IUnknown* face = Ask(c.object, iid);
                ASSERT_NE(face, nullptr);
                IUnknown* again = Ask(face, IID_IUnknown);
                EXPECT_EQ(again, identity);
                again->Release();
                face->Release();
            }
            for (const IID& iid : c.refused)
                EXPECT_EQ(Ask(c.object, iid), nullptr) << FormatGuid(iid);
            // The primary interface is what IDispatch gives and what the factory returns.
            IDispatch* dispatch = Ask<IDispatch>(c.object, IID_IDispatch);
            EXPECT_EQ(static_cast<void*>(dispatch), static_cast<void*>(c.object));
            dispatch->Release();
            identity->Release();
        }
        EXPECT_EQ(ComModule::CanUnloadNow(), S_FALSE);
    }
    // Both objects went with the inner scope; a reference not released above would keep one alive
    // and show here.
    EXPECT_EQ(ComModule::LiveObjects(), liveBefore);
    if (liveBefore == 0) {
        EXPECT_EQ(ComModule::CanUnloadNow(), S_OK);
    }
}

// An outer object that aggregates a field object and hands out its interfaces as its own.
class Outer final : public IUnknown {
public:
    Outer()
    {
        // The entry's address less the table's start is its index, so this calls that same entry's
        // creator. Passing this makes the new object part of the outer one. What comes back is the
        // inner object's own unknown, whose one reference keeps it alive until the destructor
        // releases it.
        m_inner
            = GetVrmlClassTable()[FindVrmlClass("SFFloat") - GetVrmlClassTable().data()].creator(
                this);
    }
    ~Outer() { m_inner->Release(); }
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        // Answered here and not by the inner object, which would hand out its own unknown and so
        // give the aggregate two identities.
        if (iid == IID_IUnknown) {
            AddRef();
            *out = this;
            return S_OK;
        }
        return m_inner->QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        // Kept in a local, since the member can no longer be read once the object has deleted
        // itself.
        const uint32_t count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }
    uint32_t m_count = 1;
    IUnknown* m_inner = nullptr;
};

TEST_F(VrmlFieldObjectTest, AggregatedObjectsSpeakForTheirOuterObject)
{
    const int32_t liveBefore = ComModule::LiveObjects();
    auto* outer = new Outer;
    ASSERT_NE(outer->m_inner, nullptr);
    EXPECT_EQ(ComModule::LiveObjects(), liveBefore + 1);

    IVrmlSFFloat* field = Ask<IVrmlSFFloat>(outer, IVrmlSFFloat::kIid);
    ASSERT_NE(field, nullptr);
    // The reference went to the outer object, and the field's unknown is the outer one.
    EXPECT_EQ(outer->m_count, 2u);
    IUnknown* identity = Ask(field, IID_IUnknown);
    EXPECT_EQ(identity, outer);
    EXPECT_EQ(outer->m_count, 3u);
    identity->Release();

    // Unbound, the methods have nothing to work on.
    float value = -1;
    // S_FALSE is a success code, so a caller that tests only for failure would go on to use a
    // value that was never written: it is still -1 here.
    EXPECT_EQ(field->GetValue(&value), S_FALSE);
    EXPECT_EQ(value, -1);

    const RefPtr<FieldProxy> proxy = Proxy(SFFLOAT, std::make_unique<SFFloat>(2.0f));
    IVrmlProxy* binding = Ask<IVrmlProxy>(field, IVrmlProxy::kIid);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->Set(nullptr), E_INVALIDARG);
    ASSERT_EQ(binding->Set(proxy.Get()), S_OK);
    // Gives back only the interface: the binding stays, and GetValue below reads 2.0 from the
    // proxy.
    binding->Release();
    ASSERT_EQ(field->GetValue(&value), S_OK);
    EXPECT_EQ(value, 2.0f);
    field->Release();

    EXPECT_EQ(outer->Release(), 0u);
    EXPECT_EQ(ComModule::LiveObjects(), liveBefore);
}

// Calls a method as a scripting client does, by looking up the id of its name and then invoking
// that id. It takes no reference, so the caller must keep the object alive meanwhile.
struct Invoker {
    IDispatch* object;

    DISPID Id(const std::u16string& name)
    {
        std::u16string copy = name;
        char16_t* names[] = { copy.data() };
        DISPID id = 0;
        EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << id;
        return id;
    }

    HRESULT Call(const std::u16string& name, std::vector<VARIANT> arguments, VARIANT* result)
    {
        DISPPARAMS params;
        // DISPPARAMS lists arguments last first. The tests pass one at most, so the order does not
        // show; a longer list would have to be given reversed.
        params.rgvarg = arguments.data();
        params.cArgs = static_cast<uint32_t>(arguments.size());
        return object->Invoke(
            Id(name), IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
    }
};

TEST_F(VrmlFieldObjectTest, LateBindingReachesTypedAndInheritedMethods)
{
    const RefPtr<FieldProxy> proxy = Proxy(SFFLOAT, std::make_unique<SFFloat>(0));
    const RefPtr<IVrmlField> field = m_factory.CreateField(proxy.Get());
    IDispatch* dispatch = Ask<IDispatch>(field.Get(), IID_IDispatch);
    Invoker invoker { dispatch };

    // The lookup ignores case, so setvalue finds SetValue. Its id is used as a bare number further
    // down, on the read-only object.
    EXPECT_EQ(invoker.Id(u"setvalue"), 0x112);
    EXPECT_EQ(invoker.Id(u"GetType"), 0xC3);

    VARIANT text;
    text.vt = VT_BSTR;
    // The setter takes a float, so Invoke has to convert the string. 0.25 is exact in binary,
    // which lets the value read back be compared for equality.
    text.bstrVal = StringToBstr("0.25");
    VARIANT result;
    ASSERT_EQ(invoker.Call(u"SetValue", { text }, &result), S_OK);
    (void)VariantClear(&text);
    ASSERT_EQ(invoker.Call(u"GetValue", {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_R4);
    EXPECT_EQ(result.fltVal, 0.25f);

    ASSERT_EQ(invoker.Call(u"GetType", {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, SFFLOAT);

    ASSERT_EQ(invoker.Call(u"ToString", {}, &result), S_OK);
    EXPECT_EQ(BstrToString(result.bstrVal), "0.25");
    (void)VariantClear(&result);

    // Clone through late binding gives a new writable object of the same class.
    ASSERT_EQ(invoker.Call(u"Clone", {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    IUnknown* clone = Ask(result.pdispVal, IVrmlSFFloat::kIid);
    ASSERT_NE(clone, nullptr);
    clone->Release();
    (void)VariantClear(&result);
    dispatch->Release();

    // A read-only object has no setter, by name or by id.
    const RefPtr<IVrmlField> readOnly = m_factory.CreateConstField(proxy.Get());
    dispatch = Ask<IDispatch>(readOnly.Get(), IID_IDispatch);
    std::u16string name = u"SetValue";
    char16_t* names[] = { name.data() };
    DISPID id;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    DISPPARAMS none;
    // The id that the writable object gave for SetValue is refused here too, so a client that kept
    // it from there cannot write through this object.
    EXPECT_EQ(
        dispatch->Invoke(0x112, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
        DISP_E_MEMBERNOTFOUND);
    // Both objects wrap the same proxy, so the 0.25 written through the first is read through this
    // one.
    ASSERT_EQ(Invoker { dispatch }.Call(u"GetValue", {}, &result), S_OK);
    EXPECT_EQ(result.fltVal, 0.25f);
    dispatch->Release();
}

TEST_F(VrmlFieldObjectTest, StringsRoundTripUnchanged)
{
    const RefPtr<FieldProxy> proxy = Proxy(SFSTRING, std::make_unique<SFString>(""));
    const RefPtr<IVrmlField> field = m_factory.CreateField(proxy.Get());
    IDispatch* dispatch = Ask<IDispatch>(field.Get(), IID_IDispatch);
    // Nine characters but ten UTF-16 units: the last lies above 0xFFFF and takes a surrogate pair.
    // A conversion that handled only single units would change the length or the text compared
    // below.
    const std::string text = "Ærø — 字 𝄞";
    VARIANT argument;
    argument.vt = VT_BSTR;
    argument.bstrVal = StringToBstr(text);
    VARIANT result;
    ASSERT_EQ(Invoker { dispatch }.Call(u"SetValue", { argument }, &result), S_OK);
    ASSERT_EQ(Invoker { dispatch }.Call(u"GetValue", {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(result.bstrVal), SysStringLen(argument.bstrVal));
    EXPECT_EQ(BstrToString(result.bstrVal), text);
    (void)VariantClear(&result);
    (void)VariantClear(&argument);
    dispatch->Release();
}

TEST_F(VrmlFieldObjectTest, FactoryMakesTheClassOfEachTypeCodeAndNothingForOthers)
{
    // The class names by type code, written out from the interface's enumeration.
    const char* const names[] = { nullptr, "SFBool", "SFImage", "SFTime", "SFColor", "MFColor",
        "SFFloat", "MFFloat", "SFInt32", "MFInt32", "SFNode", "MFNode", "SFRotation", "MFRotation",
        "SFString", "MFString", "SFVec2f", "MFVec2f", "SFVec3f", "MFVec3f", "MFTime" };
    // The code is the index: 6, for example, gives SFFloat and ConstSFFloat. Entry 0 is null
    // because no type has that code, so the loop starts at 1.
    for (int32_t code = 1; code <= 20; ++code) {
        SCOPED_TRACE(names[code]);
        const RefPtr<FieldProxy> proxy = Proxy(code);
        const VrmlClassEntry* writable = FindVrmlClass(names[code]);
        const VrmlClassEntry* readOnly = FindVrmlClass(std::string("Const") + names[code]);
        ASSERT_TRUE(writable && readOnly);
        for (const bool constant : { false, true }) {
            const RefPtr<IVrmlField> field = constant ? m_factory.CreateConstField(proxy.Get())
                                                      : m_factory.CreateField(proxy.Get());
            ASSERT_TRUE(field);
            const VrmlClassEntry* own = constant ? readOnly : writable;
            const VrmlClassEntry* other = constant ? writable : readOnly;
            IUnknown* primary = Ask(field.Get(), own->primaryIid);
            ASSERT_NE(primary, nullptr);
            EXPECT_EQ(static_cast<void*>(primary), static_cast<void*>(field.Get()));
            primary->Release();
            EXPECT_EQ(Ask(field.Get(), other->primaryIid), nullptr);
            int32_t type = 0;
            ASSERT_EQ(field->GetType(&type), S_OK);
            EXPECT_EQ(type, code);
            // Multiple values answer their size, single ones have no such interface.
            IUnknown* multiple
                = Ask(field.Get(), constant ? IVrmlConstMField::kIid : IVrmlMField::kIid);
            // The first letter tells the kinds apart: MFColor must answer, SFColor must not.
            EXPECT_EQ(multiple != nullptr, names[code][0] == 'M');
            if (multiple)
                multiple->Release();
        }
    }
    // No proxy has a type code outside 1 to 20.
    for (const int32_t code : { 0, -1, 21, 1 << 30 })
        EXPECT_FALSE(CreateFieldProxy(code)) << code;
    EXPECT_FALSE(m_factory.CreateField(nullptr));
}

TEST_F(VrmlFieldObjectTest, CloneNeedsTheFactory)
{
    const RefPtr<FieldProxy> proxy = Proxy(SFFLOAT, std::make_unique<SFFloat>(3));
    const RefPtr<IVrmlField> field = m_factory.CreateConstField(proxy.Get());
    IVrmlField* clone = nullptr;
    ASSERT_EQ(field->Clone(&clone), S_OK);
    // The clone arrives as a plain IVrmlField, so its class has to be asked for: a read-only
    // object gives a read-only clone.
    IUnknown* readOnly = Ask(clone, IVrmlConstSFFloat::kIid);
    ASSERT_NE(readOnly, nullptr);
    readOnly->Release();
    clone->Release();

    // After the last control the factory is gone: objects a host still holds make no more.
    DestroyFieldObjectFactory();
    // Non-null again, so that the null below is seen to come from Clone. As S_FALSE is no failure
    // code, the null pointer is what tells a caller there is no clone.
    clone = reinterpret_cast<IVrmlField*>(1);
    EXPECT_EQ(field->Clone(&clone), S_FALSE);
    EXPECT_EQ(clone, nullptr);
    // Leaves a factory for the fixture's destructor to destroy. m_factory was bound to the first
    // one and is not bound again, so it must not be used from here on.
    CreateFieldObjectFactory();
}

TEST(VrmlResultCodeTest, MapsBridgeStatusesToTheInterfaceResults)
{
    struct Case {
        int32_t status;
        HRESULT result;
    };
    // Statuses 3 and 4 have results of their own, while 1, 2, 5 and -1 share 0x88880102. Each
    // result but that of 0 has its top bit set, which marks an HRESULT as a failure.
    for (const Case& c :
        { Case { 0, S_OK }, { 1, MakeHResult(0x88880102) }, { 2, MakeHResult(0x88880102) },
            { 3, MakeHResult(0x88880008) }, { 4, MakeHResult(0x88880101) },
            { 5, MakeHResult(0x88880102) }, { -1, MakeHResult(0x88880102) } }) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(StatusToHResult(c.status), c.result);
    }
    EXPECT_EQ(INVALIDVRML, INVALIDVRMLSYNTAX);
}

} // namespace
} // namespace orbisk
