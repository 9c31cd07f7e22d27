/*
 * Tests that registering the module fills the registry store, that unregistering puts the store
 * back as it was, and that a store that cannot be written fails the registration. The first test
 * compares the whole store as text, so a left-over key shows as well as a wrong value. The last
 * one reads the module's information, which is there once a control has been made.
 */
#include "ControlTestSupport.h"
#include "control/OrbiskModule.h"
#include "control/OrbiskTypeLibrary.h"
#include "control/ui/UIOptions.h"
#include "platform/com/ComModule.h"
#include "platform/registry/Registry.h"

#include <fstream>
#include <sstream>

namespace orbisk::control::test {
namespace {

using RegistrationTest = ControlTest;

// Reads the store's file from disk, so it sees only what has been written out. A file that cannot
// be opened gives an empty string.
std::string StoreText()
{
    std::ifstream file(Registry::StorePath());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(RegistrationTest, RegisteringTwiceGivesTheSameStoreAndUnregisteringRestoresIt)
{
    // Something of another program's that must survive.
    ASSERT_TRUE(
        Registry::SetString(RegistryRoot::ClassesRoot, ".txt", "Content Type", "text/plain"));
    // The user's own setting lies under the options key, and unregistering must leave it in place
    // too.
    ASSERT_TRUE(Registry::SetString(RegistryRoot::CurrentUser, kOptionsKeyPath, "Headlight", "0"));
    const std::string before = StoreText();

    ASSERT_EQ(DllRegisterServer(), S_OK);
    const std::string once = StoreText();
    EXPECT_NE(once, before);
    EXPECT_TRUE(ComClassRegistry::IsRegistered(CLSID_OrbiskCtrl));
    EXPECT_TRUE(ComClassRegistry::IsRegistered(CLSID_OrbiskPropPage));
    EXPECT_TRUE(ComClassRegistry::IsRegistered(CLSID_DisplayPage));
    EXPECT_EQ(Registry::GetString(RegistryRoot::ClassesRoot, "ORBISK.OrbiskCtrl\\CurVer", "Name"),
        "ORBISK.OrbiskCtrl.1");
    EXPECT_EQ(Registry::GetString(RegistryRoot::ClassesRoot, ".wrl", "Content Type"), "model/vrml");
    EXPECT_TRUE(
        Registry::KeyExists(RegistryRoot::ClassesRoot, "Interface\\" + FormatGuid(IID_DOrbisk)));
    EXPECT_TRUE(Registry::KeyExists(
        RegistryRoot::ClassesRoot, "Interface\\{C0036CE0-AA2E-11D0-8909-00609729672C}"));
    // Not advertised as safe for untrusted scripts or data.
    EXPECT_EQ(once.find("7DD95801"), std::string::npos);
    EXPECT_EQ(once.find("7DD95802"), std::string::npos);

    ASSERT_EQ(DllRegisterServer(), S_OK);
    // Equal as text: the second registration may neither add entries nor reorder them.
    EXPECT_EQ(StoreText(), once);

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(StoreText(), before);
    // Unregistering what is not there reports it.
    EXPECT_EQ(DllUnregisterServer(), SELFREG_E_TYPELIB);
}

TEST_F(RegistrationTest, AStoreThatCannotBeWrittenFailsRegistration)
{
    const std::filesystem::path blocked = m_directory / "blocked";
    // A directory takes the name of the store file, so opening it for writing fails whatever
    // rights the user has.
    std::filesystem::create_directories(blocked / "registry.ini");
    setenv("ORBISK_REGISTRY", (blocked / "registry.ini").c_str(), 1);
    EXPECT_NE(DllRegisterServer(), S_OK);
}

TEST_F(RegistrationTest, ModuleInformationWhileTheEngineRuns)
{
    EXPECT_EQ(ModuleInfo::Instance(), nullptr);
    RefPtr<COrbiskCtrl> control = MakeControl();
    ASSERT_NE(ModuleInfo::Instance(), nullptr);
    EXPECT_EQ(ModuleInfo::Instance()->GetInfoString(0), "Orbisk for Developers");
    EXPECT_EQ(ModuleInfo::Instance()->GetInfoString(1), "2.1.0.378");
    // An index without a string gives an empty one.
    EXPECT_EQ(ModuleInfo::Instance()->GetInfoString(3), "");
    EXPECT_EQ(FormatGuid(CLSID_OrbiskCtrl), "{B4D99696-ACB2-11D1-A635-00609753E802}");
}

} // namespace
} // namespace orbisk::control::test
