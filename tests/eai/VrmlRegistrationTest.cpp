/*
 * Checks how the type library and its interfaces are entered in the registry and removed again,
 * and what can be read back through the registered library. The first two tests look at registry
 * keys directly. The later ones load the library, through an object's IProvideClassInfo or
 * LoadRegisteredTypeLibrary, and pass each class description to Read, which flattens it into a
 * ReadClass to compare with the class table. The tests share the registry as state and count on
 * starting with the library unregistered, since some expect TYPE_E_LIBNOTREGISTERED before they
 * call RegisterTypeLibrary.
 */
#include "eai/VrmlRegistration.h"

#include "eai/VrmlClassTable.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/ComQuery.h"
#include "platform/registry/Registry.h"
#include "tests/support/RegistryStore.h"
#include "tests/support/TypeInfoReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbisk {
namespace {

class VrmlRegistrationTest : public test::RegistryStoreTest {
protected:
    // Looks for the interface's own key, named by its formatted IID, under ClassesRoot. It reads
    // the registry afresh at each call, so the same check serves before and after a removal.
    static bool HasInterface(const IID& iid)
    {
        return Registry::KeyExists(RegistryRoot::ClassesRoot, "Interface\\" + FormatGuid(iid));
    }
};

TEST_F(VrmlRegistrationTest, RegisteringThenUnregisteringLeavesTheStoreAsItWas)
{
    // Two entries that have nothing to do with the library, one per root, go in before the
    // snapshot. A removal that takes too much then shows up as a difference in the text, which an
    // empty store could not reveal.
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

    // Removing the interfaces separately first lets the test see the state between the two steps.
    // It also means UnregisterTypeLibrary below has to cope with interface keys that are already
    // gone.
    UnregisterInterfaces();
    // The loop covers the private classes too; they had no key to begin with, so the check holds
    // for each row.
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
    // Just the events key is written here, so the key for the row's primary interface is absent
    // when UnregisterInterfaces reaches this class. The events key has to survive that.
    const VrmlClassEntry& row = *FindVrmlClass("SFBool");
    const std::string events = "Interface\\" + FormatGuid(row.eventsDiid);
    ASSERT_TRUE(
        Registry::SetString(RegistryRoot::ClassesRoot, events, "Name", "DVrmlSFBoolEvents"));
    UnregisterInterfaces();
    EXPECT_TRUE(Registry::KeyExists(RegistryRoot::ClassesRoot, events));
}

// A class's type information as a tool reads it: what it names and the interfaces it lists.
struct ReadClass {
    GUID guid;
    TYPEKIND kind = TKIND_DISPATCH;
    std::string name;
    std::string docString;
    struct Listed {
        IID iid;
        int32_t flags = 0;
        std::string name;
        size_t methods = 0;
    };
    std::vector<Listed> interfaces;
};

// Copies everything into plain values, so the result stays usable after the type information is
// released. The checks are EXPECT rather than ASSERT because a fatal gtest assertion needs a
// function returning void; a failed call is therefore recorded and reading goes on.
ReadClass Read(ITypeInfo& info)
{
    ReadClass read;
    const TYPEATTR* attributes = nullptr;
    EXPECT_EQ(info.GetTypeAttr(&attributes), S_OK);
    read.guid = attributes->guid;
    read.kind = attributes->typekind;
    BSTR name = nullptr;
    BSTR docString = nullptr;
    EXPECT_EQ(info.GetDocumentation(MEMBERID_NIL, &name, &docString), S_OK);
    read.name = BstrToString(name);
    read.docString = BstrToString(docString);
    // The caller owns the strings GetDocumentation returns, so they are freed once copied. The
    // name variable is then reused for each interface in the loop.
    SysFreeString(name);
    SysFreeString(docString);
    for (uint32_t i = 0; i < attributes->cImplTypes; ++i) {
        ReadClass::Listed listed;
        HREFTYPE reference = 0;
        ITypeInfo* implemented = nullptr;
        EXPECT_EQ(info.GetImplTypeFlags(i, &listed.flags), S_OK);
        // An implemented interface is reached in two steps: its index gives a reference, and the
        // reference gives the type information.
        EXPECT_EQ(info.GetRefTypeOfImplType(i, &reference), S_OK);
        EXPECT_EQ(info.GetRefTypeInfo(reference, &implemented), S_OK);
        // A failed lookup has already been reported above; skipping the entry avoids a null
        // dereference and leaves the list shorter than the caller expects.
        if (!implemented)
            continue;
        const RefPtr<ITypeInfo> held = RefPtr<ITypeInfo>::Adopt(implemented);
        const TYPEATTR* interfaceAttributes = nullptr;
        EXPECT_EQ(held->GetTypeAttr(&interfaceAttributes), S_OK);
        listed.iid = interfaceAttributes->guid;
        EXPECT_EQ(held->GetDocumentation(MEMBERID_NIL, &name, nullptr), S_OK);
        listed.name = BstrToString(name);
        SysFreeString(name);
        listed.methods = test::ListMethods(*held).size();
        read.interfaces.push_back(listed);
    }
    int32_t flags = 0;
    // Valid indexes run from 0 to cImplTypes - 1, so asking for cImplTypes itself must fail. With
    // two interfaces, 0 and 1 answer and 2 does not.
    EXPECT_EQ(info.GetImplTypeFlags(attributes->cImplTypes, &flags), TYPE_E_ELEMENTNOTFOUND);
    return read;
}

// An object's class information comes from the registered library, loaded for each call: the
// load's failure while the library is not registered, the class with its interfaces once it is.
TEST_F(VrmlRegistrationTest, ObjectsNameTheirClassThroughTheRegisteredLibrary)
{
    const VrmlClassEntry& row = *FindVrmlClass("SFFloat");
    IUnknown* made = row.creator(nullptr);
    ASSERT_NE(made, nullptr);
    // Adopt takes over the reference the creator returned, without adding another.
    const RefPtr<IUnknown> object = RefPtr<IUnknown>::Adopt(made);
    const RefPtr<IVrmlSFFloat> primary = QueryAs<IVrmlSFFloat>(object.Get());
    const RefPtr<IProvideClassInfo> provider = QueryAs<IProvideClassInfo>(primary.Get());
    ASSERT_NE(provider, nullptr);
    // The object's start answers, and names the same object.
    EXPECT_EQ(static_cast<void*>(provider.Get()), dynamic_cast<void*>(primary.Get()));
    // COM identity: asking any interface of one object for IUnknown must give the same pointer.
    EXPECT_EQ(QueryAs<IUnknown>(provider.Get()), object);

    // A non-null marker that is not a real object. It shows that a failing call sets the output to
    // null instead of leaving it untouched.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(provider->GetClassInfo(&info), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(provider->GetClassInfo(nullptr), E_POINTER);

    RegisterTypeLibrary();
    ASSERT_EQ(provider->GetClassInfo(&info), S_OK);
    ASSERT_NE(info, nullptr);
    // The adopted reference lasts until the end of this statement, so info must not be used
    // afterwards, while read holds its own copies.
    const ReadClass read = Read(*RefPtr<ITypeInfo>::Adopt(info));
    EXPECT_EQ(read.guid, row.clsid);
    EXPECT_EQ(read.kind, TKIND_COCLASS);
    EXPECT_EQ(read.name, "VrmlSFFloat");
    EXPECT_EQ(read.docString, "VrmlSFFloat Object");
    ASSERT_EQ(read.interfaces.size(), 2u);
    EXPECT_EQ(read.interfaces[0].iid, IVrmlSFFloat::kIid);
    EXPECT_EQ(read.interfaces[0].flags, IMPLTYPEFLAG_FDEFAULT);
    // GetType, Advise, Unadvise, Clone, ToString, GetValue, SetValue.
    EXPECT_EQ(read.interfaces[0].methods, 7u);
    EXPECT_EQ(read.interfaces[1].iid, row.eventsDiid);
    EXPECT_EQ(read.interfaces[1].flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    EXPECT_EQ(read.interfaces[1].name, "DVrmlSFFloatEvents");
    EXPECT_EQ(read.interfaces[1].methods, 0u);

    UnregisterTypeLibrary();
    // The object was created before registration and outlives it, yet its answer follows the
    // registry's current state. Here info still holds the pointer released earlier, so the null
    // below proves that the call overwrote it.
    EXPECT_EQ(provider->GetClassInfo(&info), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(info, nullptr);
}

// Every class the library describes, by its row: its primary interface as the default, the
// browser's and the node's further interfaces in their order, the events as the default source.
TEST_F(VrmlRegistrationTest, TheRegisteredLibraryDescribesEveryClassOfTheTable)
{
    ITypeLib* loaded = nullptr;
    EXPECT_EQ(LoadRegisteredTypeLibrary(1, &loaded), TYPE_E_LIBNOTREGISTERED);
    RegisterTypeLibrary();
    // The library is now registered as 1.0, so a request for 2 still fails.
    EXPECT_EQ(LoadRegisteredTypeLibrary(2, &loaded), TYPE_E_LIBNOTREGISTERED);
    ASSERT_EQ(LoadRegisteredTypeLibrary(1, &loaded), S_OK);
    const RefPtr<ITypeLib> library = RefPtr<ITypeLib>::Adopt(loaded);

    const std::vector<IID> browserInterfaces { IVrmlBrowser::kIid, IVrmlViewport::kIid,
        IVrmlSimulationControl::kIid, IVrmlCamera::kIid, IVrmlRenderControl::kIid, IVrmlUI::kIid,
        IVrmlPicker::kIid, IVrmlObjectFactory::kIid };
    const std::vector<IID> nodeInterfaces { IVrmlNode::kIid, IVrmlNodeInfo::kIid,
        IVrmlNodeUserData::kIid, IVrmlNodeTransform::kIid };
    // Counts the classes checked, so that rows wrongly skipped as private cannot let the test pass
    // unnoticed.
    size_t described = 0;
    for (const VrmlClassEntry& entry : GetVrmlClassTable()) {
        SCOPED_TRACE(entry.name);
        ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
        const HRESULT result = library->GetTypeInfoOfGuid(entry.clsid, &info);
        if (IsPrivateVrmlClass(entry)) {
            EXPECT_EQ(result, TYPE_E_ELEMENTNOTFOUND);
            EXPECT_EQ(info, nullptr);
            continue;
        }
        ASSERT_EQ(result, S_OK);
        ++described;
        const ReadClass read = Read(*RefPtr<ITypeInfo>::Adopt(info));
        EXPECT_EQ(read.guid, entry.clsid);
        EXPECT_EQ(read.name, "Vrml" + std::string(entry.name));
        // The expected list is the primary interface, or the longer list for Browser and Node,
        // followed by the events interface. Browser thus has 8 + 1 = 9 entries: index 0 is the
        // default, 1 to 7 carry no flags, and 8 is the default source. Node has 4 + 1 = 5.
        std::vector<IID> expected { entry.primaryIid };
        if (entry.name == "Browser")
            expected = browserInterfaces;
        if (entry.name == "Node")
            expected = nodeInterfaces;
        expected.push_back(entry.eventsDiid);
        ASSERT_EQ(read.interfaces.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(read.interfaces[i].iid, expected[i]) << i;
            const bool last = i + 1 == expected.size();
            EXPECT_EQ(read.interfaces[i].flags,
                i == 0 ? IMPLTYPEFLAG_FDEFAULT
                       : (last ? IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE : 0))
                << i;
            // The dual interfaces list their members, inherited ones included; the events none.
            EXPECT_EQ(read.interfaces[i].methods > 0, !last) << i;
        }
    }
    // Three rows of the table are private and were skipped above.
    EXPECT_EQ(described, kVrmlClassCount - 3);

    // The library's interfaces by IID, and nothing it does not describe.
    ITypeInfo* info = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IVrmlNodeTransform::kIid, &info), S_OK);
    const ReadClass transform = Read(*RefPtr<ITypeInfo>::Adopt(info));
    // A dual interface looked up by its IID is presented as its dispatch side, hence this kind.
    EXPECT_EQ(transform.kind, TKIND_DISPATCH);
    EXPECT_EQ(transform.name, "IVrmlNodeTransform");
    EXPECT_EQ(library->GetTypeInfoOfGuid(IVrmlProxy::kIid, &info), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(library->GetTypeInfoOfGuid(IID_IDispatch, &info), TYPE_E_ELEMENTNOTFOUND);
}

} // namespace
} // namespace orbisk
