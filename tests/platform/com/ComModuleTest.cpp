/*
 * Runs a COM class through its life against a registry store: unknown, registered by module path,
 * given a live class object, then revoked. Activation goes from the class id to the registered
 * factory, which makes a Widget. Widget reports its birth and death to ComModule and the factory
 * forwards server locks, so CanUnloadNow can be checked as each comes and goes. Those counts
 * belong to the process, so the test compares with a value taken beforehand. The text form of
 * class ids is checked apart from the store.
 */
#include "platform/com/ComModule.h"

#include "platform/com/ComObject.h"
#include "platform/registry/Registry.h"
#include "tests/support/RegistryStore.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

constexpr CLSID kWidgetClass = MakeGuid("0D3C0A10-5B6E-4F7A-8C9D-0E1F2A3B4C5D");

class Widget final : public ComObject<IUnknown> {
public:
    // Constructor and destructor must stay paired, or LiveObjects would be off for the rest of the
    // process.
    Widget() { ComModule::ObjectMade(); }
    ~Widget() override { ComModule::ObjectGone(); }
};

class WidgetFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(const IID&, void** out) override
    {
        *out = nullptr;
        // Even IUnknown is refused, so activation can succeed only through the pointer that was
        // registered.
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_count; }
    // The factory lives on the test's stack, so reaching zero must not delete it.
    uint32_t Release() override { return --m_count; }
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* widget = new Widget;
        // Holds the widget across the query. On success the caller's reference outlives the
        // Release below; on failure that Release is the last one and frees the widget.
        widget->AddRef();
        const HRESULT result = widget->QueryInterface(iid, out);
        widget->Release();
        return result;
    }
    HRESULT LockServer(bool lock) override
    {
        ComModule::LockServer(lock);
        return S_OK;
    }
    uint32_t m_count = 0;
};

class ComModuleTest : public test::RegistryStoreTest { };

TEST_F(ComModuleTest, MakesRegisteredClassesAndCountsTheirObjects)
{
    WidgetFactory factory;
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kWidgetClass, nullptr, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);

    ASSERT_TRUE(ComClassRegistry::RegisterServer(kWidgetClass, "Widget", "/opt/widgets.so"));
    // The store now names a module, but no class object exists yet, so the error differs from that
    // of an unknown class.
    EXPECT_EQ(
        CoCreateInstance(kWidgetClass, nullptr, IID_IUnknown, &object), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(ComClassRegistry::RegisterClassObject(kWidgetClass, &factory), S_OK);
    EXPECT_EQ(ComClassRegistry::RegisterClassObject(kWidgetClass, &factory), E_FAIL);

    const int32_t before = ComModule::LiveObjects();
    const HRESULT idle = before == 0 ? S_OK : S_FALSE;
    ASSERT_EQ(CoCreateInstance(kWidgetClass, nullptr, IID_IUnknown, &object), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(ComModule::LiveObjects(), before + 1);
    EXPECT_EQ(ComModule::CanUnloadNow(), S_FALSE);
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(ComModule::LiveObjects(), before);
    EXPECT_EQ(ComModule::CanUnloadNow(), idle);

    // A lock keeps the module too; an unlock without its lock neither keeps it nor cancels the
    // next lock.
    ASSERT_EQ(factory.LockServer(true), S_OK);
    EXPECT_EQ(ComModule::CanUnloadNow(), S_FALSE);
    ASSERT_EQ(factory.LockServer(false), S_OK);
    ASSERT_EQ(factory.LockServer(false), S_OK);
    EXPECT_EQ(ComModule::CanUnloadNow(), idle);
    // Had the extra unlock taken the count to -1, this lock would only bring it back to 0 and the
    // module would look idle.
    ASSERT_EQ(factory.LockServer(true), S_OK);
    EXPECT_EQ(ComModule::CanUnloadNow(), S_FALSE);
    ASSERT_EQ(factory.LockServer(false), S_OK);
    EXPECT_EQ(ComModule::CanUnloadNow(), idle);

    ASSERT_EQ(ComClassRegistry::RevokeClassObject(kWidgetClass), S_OK);
    // The factory's count started at 0, so registration, the refused second registration and every
    // activation must have returned what they took.
    EXPECT_EQ(factory.m_count, 0u);
}

TEST_F(ComModuleTest, UnregisteringAClassLeavesTheStoreAsItWas)
{
    // An unrelated entry makes the final comparison cover neighbouring keys as well as the class's
    // own.
    ASSERT_TRUE(
        Registry::SetString(RegistryRoot::ClassesRoot, ".wrl", "Content Type", "model/vrml"));
    const std::string before = StoreText();
    ASSERT_TRUE(ComClassRegistry::RegisterServer(kWidgetClass, "Widget", "/opt/widgets.so"));
    EXPECT_TRUE(ComClassRegistry::IsRegistered(kWidgetClass));
    EXPECT_EQ(Registry::GetString(RegistryRoot::ClassesRoot,
                  ComClassRegistry::ClassKey(kWidgetClass) + "\\InprocServer32", "Module"),
        "/opt/widgets.so");
    ASSERT_TRUE(ComClassRegistry::UnregisterServer(kWidgetClass));
    EXPECT_FALSE(ComClassRegistry::IsRegistered(kWidgetClass));
    EXPECT_FALSE(ComClassRegistry::UnregisterServer(kWidgetClass));
    EXPECT_EQ(StoreText(), before);
}

TEST(GuidTest, FormatsAndParsesTheRegistryForm)
{
    const std::string text = FormatGuid(kWidgetClass);
    EXPECT_EQ(text, "{0D3C0A10-5B6E-4F7A-8C9D-0E1F2A3B4C5D}");
    EXPECT_EQ(ParseGuid(text), kWidgetClass);
    // Braces are optional and hex digits may be lower case, but an opening brace without its
    // closing one is refused below.
    EXPECT_EQ(ParseGuid("0d3c0a10-5b6e-4f7a-8c9d-0e1f2a3b4c5d"), kWidgetClass);
    for (const char* bad : { "", "{0D3C0A10-5B6E-4F7A-8C9D-0E1F2A3B4C5D",
             "0D3C0A10-5B6E-4F7A-8C9D_0E1F2A3B4C5D", "0D3C0A10-5B6E-4F7A-8C9D-0E1F2A3B4C5G" })
        EXPECT_EQ(ParseGuid(bad), std::nullopt) << bad;
}

} // namespace
} // namespace orbisk
