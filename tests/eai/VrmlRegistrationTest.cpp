#include "eai/VrmlRegistration.h"

#include "eai/VrmlClassTable.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/registry/Registry.h"
#include "tests/support/RegistryStore.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

class VrmlRegistrationTest : public test::RegistryStoreTest {
protected:
    static bool HasInterface(const IID& iid)
    {
        return Registry::KeyExists(RegistryRoot::ClassesRoot, "Interface\\" + FormatGuid(iid));
    }
};

TEST_F(VrmlRegistrationTest, RegisteringThenUnregisteringLeavesTheStoreAsItWas)
{
    ASSERT_TRUE(
        Registry::SetString(RegistryRoot::ClassesRoot, ".wrl", "Content Type", "model/vrml"));
    ASSERT_TRUE(Registry::SetString(RegistryRoot::CurrentUser, "Software\\Orbisk", "Speed", "2"));
    const std::string before = StoreText();

    RegisterTypeLibrary();
    EXPECT_TRUE(HasInterface(IVrmlSFFloat::kIid));
    EXPECT_TRUE(HasInterface(FindVrmlClass("Browser")->eventsDiid));
    EXPECT_TRUE(HasInterface(IVrmlEventOutObserver::kIid));
    // The private classes are not described by the library.
    EXPECT_FALSE(HasInterface(FindVrmlClass("Stream")->primaryIid));
    EXPECT_EQ(Registry::GetString(RegistryRoot::ClassesRoot,
                  "TypeLib\\" + FormatGuid(kVrmlLibraryId) + "\\1.0", "Name"),
        "ORBISKLib");

    UnregisterInterfaces();
    for (const VrmlClassEntry& entry : GetVrmlClassTable()) {
        EXPECT_FALSE(HasInterface(entry.primaryIid)) << entry.name;
        EXPECT_FALSE(HasInterface(entry.eventsDiid)) << entry.name;
    }
    for (const VrmlCallbackInterface& callback : GetVrmlCallbackInterfaces())
        EXPECT_FALSE(HasInterface(callback.eventsDiid)) << callback.name;
    for (const VrmlExtraInterface& extra : GetVrmlExtraInterfaces())
        EXPECT_FALSE(HasInterface(extra.iid)) << extra.name;
    // The library's own registration outlives its interfaces'.
    EXPECT_TRUE(
        Registry::KeyExists(RegistryRoot::ClassesRoot, "TypeLib\\" + FormatGuid(kVrmlLibraryId)));

    UnregisterTypeLibrary();
    EXPECT_EQ(StoreText(), before);
}

TEST_F(VrmlRegistrationTest, AnEventsKeyWhoseInterfaceKeyIsMissingStays)
{
    const VrmlClassEntry& row = *FindVrmlClass("SFBool");
    const std::string events = "Interface\\" + FormatGuid(row.eventsDiid);
    ASSERT_TRUE(
        Registry::SetString(RegistryRoot::ClassesRoot, events, "Name", "DVrmlSFBoolEvents"));
    UnregisterInterfaces();
    EXPECT_TRUE(Registry::KeyExists(RegistryRoot::ClassesRoot, events));
}

} // namespace
} // namespace orbisk
