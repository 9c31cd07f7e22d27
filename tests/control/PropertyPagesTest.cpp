/*
 * Tests the control's two property pages, both directly as C++ objects and the way a host reaches
 * them, through the module's class factories and IPropertyPage. A test gives a page its objects,
 * which fills the fields, changes some fields, calls Apply and reads the control back.
 * RecordingControl stands between page and control where a test must know which properties were
 * put. On the host's route the fields exist only between Activate and Deactivate, so edits and
 * Apply have to fall between those two calls.
 */
#include "control/PropertyPages.h"

#include "ControlTestSupport.h"
#include "control/OrbiskModule.h"
#include "control/ui/UIOptions.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComModule.h"
#include "platform/com/ComQuery.h"
#include "tests/eai/HostObjects.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orbisk::control::test {
namespace {

using PropertyPagesTest = ControlTest;

// A late-bound object with no properties at all.
class EmptyDispatch final : public ComObject<WithoutLateBinding<IDispatch>> { };

// The page of a class id, made through the module's class factory as a host makes it.
RefPtr<IPropertyPage> MakePage(const CLSID& clsid)
{
    IClassFactory* factory = nullptr;
    EXPECT_EQ(
        DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // EXPECT_EQ only records a failure and lets the function go on, so this check is what keeps a
    // failed lookup from being called through. The caller gets a null page and has to assert on
    // it.
    if (!factory)
        return nullptr;
    void* page = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, &page), S_OK);
    // The page has its own life once it is made, so the factory can go before the page is used.
    factory->Release();
    // CreateInstance hands over a reference already counted for the caller. Adopt takes that one
    // over without adding another, so the page goes when the last RefPtr does.
    return RefPtr<IPropertyPage>::Adopt(static_cast<IPropertyPage*>(page));
}

// The control as a page reaches it, recording the properties the page puts.
class RecordingControl final : public ComObject<IDispatch> {
public:
    explicit RecordingControl(COrbiskCtrl& control)
        : m_control(control)
    {
    }
    // Forwards the lookup and keeps the name under its id, because Invoke is given only the
    // number. Lookups of several names at once are forwarded but not kept.
    HRESULT GetIDsOfNames(
        const IID& iid, char16_t** names, uint32_t count, LCID locale, DISPID* ids) override
    {
        const HRESULT result = m_control.GetIDsOfNames(iid, names, count, locale, ids);
        if (Succeeded(result) && count == 1)
            m_names[ids[0]] = BstrToString(names[0]);
        return result;
    }
    HRESULT Invoke(DISPID id, const IID& iid, LCID locale, uint16_t flags, DISPPARAMS* params,
        VARIANT* result, EXCEPINFO* exception, uint32_t* argumentError) override
    {
        // Recorded before the call is forwarded, so a put counts even when the control refuses it.
        // An id that was never looked up through this object is recorded as an empty string,
        // because operator[] inserts one.
        if (flags & DISPATCH_PROPERTYPUT)
            puts.push_back(m_names[id]);
        return m_control.Invoke(id, iid, locale, flags, params, result, exception, argumentError);
    }

    std::vector<std::string> puts;

private:
    // A plain reference that does not keep the control alive, so the control must outlive this
    // object.
    COrbiskCtrl& m_control;
    std::map<DISPID, std::string> m_names;
};

// Finds a field by its control id, which is the widget's object name in decimal: 101 is looked up
// as "101". The search covers the whole tree below the sheet. A missing name or a widget of
// another type gives null, which is reported with the id but still returned.
template <typename T> T* Field(QWidget* sheet, int id)
{
    T* field = sheet->findChild<T*>(QString::number(id));
    EXPECT_NE(field, nullptr) << id;
    return field;
}

TEST_F(PropertyPagesTest, TheDisplayPageEditsTheDrawingOptionsThroughTheirSetters)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    // Flat shading and dithering are set before the page reads the control. Dithering is off in a
    // new control, so a checked box can only come from that reading.
    control->SetGraphicsMode(FLATSHADING);
    (void)control->put_Dithering(VARIANT_TRUE);
    CDisplayPage page;
    page.SetObjects({ control.Get() });
    // The combo box index is compared with the enumerator itself, so the entries of the box must
    // keep the order of the enumeration.
    EXPECT_EQ(page.GetGraphicsMode()->currentIndex(), FLATSHADING);
    EXPECT_EQ(page.GetGraphicsModeWhenMoving()->currentIndex(), NOCHANGE);
    EXPECT_TRUE(page.GetCheck("Dithering")->isChecked());
    EXPECT_TRUE(page.GetCheck("HeadlightOn")->isChecked());
    EXPECT_FALSE(page.GetCheck("FullColor")->isChecked());

    // This is the index the box already has, so it is no edit, and the quality when moving must
    // still be 3 (NOCHANGE) after Apply.
    page.GetGraphicsModeWhenMoving()->setCurrentIndex(NOCHANGE);
    page.GetGraphicsMode()->setCurrentIndex(WIREFRAME);
    page.GetCheck("HeadlightOn")->setChecked(false);
    page.GetCheck("HighQualityText")->setChecked(true);
    // Cleared after the setup, so that the modified mark checked below can only come from Apply.
    control->SetModifiedFlag(false);
    EXPECT_EQ(page.Apply(), S_OK);
    EXPECT_EQ(control->GetOptions().GetRenderQuality(), 0);
    EXPECT_EQ(control->GetOptions().GetRenderQualityWhenMoving(), 3);
    EXPECT_EQ(control->GetOptions().GetHeadlight(), 0);
    EXPECT_EQ(control->GetOptions().GetHighQualityText(), 1);
    EXPECT_TRUE(control->IsModified());
    EXPECT_EQ(page.GetCaption(), "Display");
}

// SetObjects fills the edit from the control and Apply sends the edited text back. No file is made
// for either address; only the text is compared.
TEST_F(PropertyPagesTest, TheGeneralPageEditsTheWorld)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    control->SetWorld("file:///worlds/first.wrl");
    COrbiskPropPage page;
    page.SetObjects({ control.Get() });
    EXPECT_EQ(page.GetWorldEdit()->text(), "file:///worlds/first.wrl");
    page.GetWorldEdit()->setText("file:///worlds/second.wrl");
    EXPECT_EQ(page.Apply(), S_OK);
    EXPECT_EQ(control->GetWorld(), "file:///worlds/second.wrl");
    EXPECT_EQ(page.GetCaption(), "General");
}

// A host's property sheet: it takes the page ids from the control, makes each page through the
// module, shows it in the sheet's window for the control and applies what the user changed.
TEST_F(PropertyPagesTest, AHostMakesEachPageThroughTheModuleAndShowsItForTheControl)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    control->SetWorld("file:///worlds/first.wrl");
    control->SetGraphicsMode(FLATSHADING);
    QWidget sheet;
    sheet.resize(600, 400);
    // A child widget counts as visible only while its parents are, so the sheet must be shown for
    // the isVisible checks below to mean anything.
    sheet.show();
    // One expected page. The rows stand in the order of the control's page ids, edit runs while
    // the page is active, and applied checks the control after Apply.
    struct PageCase {
        std::string title;
        // Checks that the fields show the control, then edits them.
        std::function<void(QWidget* sheet)> edit;
        std::function<void()> applied;
    };
    const PageCase cases[] = {
        { "General",
            [](QWidget* sheet) {
                auto* world = Field<QLineEdit>(sheet, 101);
                EXPECT_EQ(world->text(), "file:///worlds/first.wrl");
                world->setText("file:///worlds/second.wrl");
            },
            [&] { EXPECT_EQ(control->GetWorld(), "file:///worlds/second.wrl"); } },
        { "Display",
            [](QWidget* sheet) {
                auto* still = Field<QComboBox>(sheet, 1024);
                EXPECT_EQ(still->currentIndex(), FLATSHADING);
                still->setCurrentIndex(WIREFRAME);
                auto* dithering = Field<QCheckBox>(sheet, 1014);
                EXPECT_FALSE(dithering->isChecked());
                dithering->setChecked(true);
            },
            [&] {
                EXPECT_EQ(control->GetGraphicsMode(), WIREFRAME);
                EXPECT_EQ(control->GetOptions().GetDithering(), 1);
            } },
    };
    const std::span<const CLSID> ids = control->GetPropPageIDs();
    // The loop picks the case by the position of the id, so a different number of pages has to end
    // the test here.
    ASSERT_EQ(ids.size(), std::size(cases));
    for (size_t i = 0; i < ids.size(); ++i) {
        const PageCase& c = cases[i];
        SCOPED_TRACE(c.title);
        RefPtr<IPropertyPage> page = MakePage(ids[i]);
        ASSERT_NE(page, nullptr);
        PROPPAGEINFO info;
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        EXPECT_EQ(BstrToString(info.title), c.title);
        // The title is a BSTR allocated for the caller, who has to free it.
        SysFreeString(info.title);
        IUnknown* objects[] = { static_cast<IDispatch*>(control.Get()) };
        ASSERT_EQ(page->SetObjects(1, objects), S_OK);

        // RECT holds edges, not a size, so right and bottom are the offsets 10 and 20 plus the
        // page's own width and height. The QRect below states the same place as position and size.
        ASSERT_EQ(page->Activate(&sheet, RECT { 10, 20, 10 + info.width, 20 + info.height }), S_OK);
        // An active page refuses a second Activate, and the geometry checked below shows that the
        // empty rectangle of the refused call has not moved it.
        EXPECT_EQ(page->Activate(&sheet, RECT {}), E_UNEXPECTED);
        auto* window = sheet.findChild<COlePropertyPage*>();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->geometry(), QRect(10, 20, info.width, info.height));
        c.edit(&sheet);
        // Hiding is not deactivating: the window and its fields stay, so the Apply that follows
        // still has the edits to write.
        EXPECT_EQ(page->Show(false), S_OK);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(page->Apply(), S_OK);
        c.applied();

        EXPECT_EQ(page->Deactivate(), S_OK);
        // No events are processed before this search, so Deactivate itself must have taken the
        // window out of the sheet. The next round relies on it too, since its own search could
        // otherwise find the old window.
        EXPECT_EQ(sheet.findChild<COlePropertyPage*>(), nullptr);
        EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
        EXPECT_EQ(page->Show(true), E_UNEXPECTED);
        // Without its window the page has no fields to write from.
        EXPECT_EQ(page->Apply(), E_UNEXPECTED);
        // A null array is accepted when the count is 0. With a count of 1 it is answered with
        // E_POINTER, as a later test checks.
        EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    }
}

// What the world's Counter script has counted; -1 when it cannot be read.
int32_t CountedByTheWorld(COrbiskCtrl& control)
{
    IVrmlBrowser* browser = nullptr;
    if (Failed(control.GetBrowser(&browser)))
        return -1;
    // Both pointers start as null, so the releases below can tell which of them were obtained.
    IVrmlNode* counter = nullptr;
    IVrmlConstField* count = nullptr;
    int32_t value = -1;
    // The chain stops at the first failure and leaves value at -1, and whatever was obtained by
    // then is still released below.
    if (Succeeded(browser->GetNode(orbisk::test::Text("Counter"), &counter))
        && Succeeded(counter->GetEventOut(orbisk::test::Text("count_changed"), &count)))
        (void)QueryAs<IVrmlConstSFInt32>(count)->GetValue(&value);
    if (count)
        count->Release();
    if (counter)
        counter->Release();
    browser->Release();
    return value;
}

// Apply writes only the fields changed since the page read the control: an unchanged page
// neither loads the world again (its script keeps its count) nor marks the control modified.
TEST_F(PropertyPagesTest, ApplyWritesOnlyTheChangedFields)
{
    // The script keeps its count in a field of the loaded scene, so the count tells whether the
    // world was loaded again: it stays at 3 as long as the scene does and is 0 in a new one.
    const std::filesystem::path world = m_directory / "counter.wrl";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the control is given the world.
    std::ofstream(world) << R"(#VRML V2.0 utf8
DEF Counter Script {
  eventIn SFInt32 add
  field SFInt32 count 0
  eventOut SFInt32 count_changed
  url "vrmlscript: function add(n) { count = count + n; count_changed = count; }"
}
)";
    QWidget container;
    RefPtr<COrbiskCtrl> control = MakeControl();
    control->CreateControlWindow(&container, QRect(0, 0, 160, 120));
    control->SetWorld("file://" + world.string());
    {
        IVrmlBrowser* browser = nullptr;
        ASSERT_EQ(control->GetBrowser(&browser), S_OK);
        IVrmlNode* counter = nullptr;
        ASSERT_EQ(browser->GetNode(orbisk::test::Text("Counter"), &counter), S_OK);
        IVrmlField* add = nullptr;
        ASSERT_EQ(counter->GetEventIn(orbisk::test::Text("add"), &add), S_OK);
        EXPECT_EQ(QueryAs<IVrmlSFInt32>(add)->SetValue(3), S_OK);
        add->Release();
        counter->Release();
        browser->Release();
    }
    // The event need not have reached the script when SetValue returns, so the count is polled.
    // Without a count of 3 the checks for reloading would prove nothing.
    ASSERT_TRUE(RunUntil([&] { return CountedByTheWorld(*control) == 3; }));

    // Declared after the control and before the pages. Locals go in reverse order, so the pages
    // are destroyed first and the test's reference to the control is dropped last.
    RefPtr<RecordingControl> recording(new RecordingControl(*control));
    COrbiskPropPage general;
    CDisplayPage display;
    general.SetObjects({ recording.Get() });
    display.SetObjects({ recording.Get() });
    // Cleared once both pages have read the control, so a mark found below could only come from
    // the two Apply calls.
    control->SetModifiedFlag(false);
    EXPECT_EQ(general.Apply(), S_OK);
    EXPECT_EQ(display.Apply(), S_OK);
    EXPECT_EQ(recording->puts, std::vector<std::string> {});
    EXPECT_FALSE(control->IsModified());
    // A reload, even of the same address, would have put the count back to 0.
    EXPECT_EQ(CountedByTheWorld(*control), 3);

    struct Case {
        std::string property;
        COlePropertyPage* page;
        std::function<void()> edit;
    };
    const Case cases[] = {
        { "HeadlightOn", &display, [&] { display.GetCheck("HeadlightOn")->setChecked(false); } },
        { "GraphicsModeWhenMoving", &display,
            [&] { display.GetGraphicsModeWhenMoving()->setCurrentIndex(WIREFRAME); } },
        { "World", &general,
            [&] { general.GetWorldEdit()->setText(QString::fromStdString(world.string())); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        // The pages are not given their objects again between rounds. The HeadlightOn put must
        // therefore not turn up again in the GraphicsModeWhenMoving round, which uses the same
        // page.
        recording->puts.clear();
        c.edit();
        EXPECT_EQ(c.page->Apply(), S_OK);
        EXPECT_EQ(recording->puts, std::vector<std::string> { c.property });
        // Written once: the page now shows what the control holds.
        EXPECT_EQ(c.page->Apply(), S_OK);
        EXPECT_EQ(recording->puts, std::vector<std::string> { c.property });
    }
    EXPECT_EQ(control->GetOptions().GetHeadlight(), 0);
    EXPECT_EQ(control->GetGraphicsModeWhenMoving(), WIREFRAME);
    // The world given anew loads anew: its script starts counting again.
    EXPECT_EQ(CountedByTheWorld(*control), 0);
    control->DestroyControlWindow();
}

// Every object handed to a page is written; a property one of them lacks is answered, not
// passed over in silence, and an object that is not late-bound is refused.
TEST_F(PropertyPagesTest, APageWritesEveryObjectAndAnswersTheFirstFailure)
{
    RefPtr<COrbiskCtrl> first = MakeControl();
    RefPtr<COrbiskCtrl> second = MakeControl();
    RefPtr<EmptyDispatch> empty(new EmptyDispatch());
    RefPtr<IPropertyPage> page = MakePage(CLSID_DisplayPage);
    ASSERT_NE(page, nullptr);
    // The page serves as the object without IDispatch. It stands second, after a good one, so a
    // single unfit object must refuse the whole array.
    IUnknown* notLateBound[] = { static_cast<IDispatch*>(first.Get()), page.Get() };
    EXPECT_EQ(page->SetObjects(2, notLateBound), E_NOINTERFACE);
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);

    // The object without properties stands last, so its failure must not hide that both controls
    // were written before it.
    IUnknown* objects[] = { static_cast<IDispatch*>(first.Get()),
        static_cast<IDispatch*>(second.Get()), empty.Get() };
    ASSERT_EQ(page->SetObjects(3, objects), S_OK);
    QWidget sheet;
    // The sheet is not shown and the rectangle is empty, yet the fields exist and can be edited.
    ASSERT_EQ(page->Activate(&sheet, RECT {}), S_OK);
    auto* fullColor = Field<QCheckBox>(&sheet, 1009);
    EXPECT_FALSE(fullColor->isChecked());
    fullColor->setChecked(true);
    // EmptyDispatch knows no names, so the lookup of the property fails there and Apply passes
    // that answer on to the host.
    EXPECT_EQ(page->Apply(), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(first->GetOptions().GetFullColor(), 1);
    EXPECT_EQ(second->GetOptions().GetFullColor(), 1);
}

// The module's pages and its server locks keep it loaded; its class factories serve nothing
// else.
TEST_F(PropertyPagesTest, ThePagesAndServerLocksKeepTheModuleLoaded)
{
    // Other objects may be alive already, so the test measures against this count. With 0 the
    // module may be unloaded when the test holds nothing (S_OK); with more it may not (S_FALSE).
    const int32_t before = ComModule::LiveObjects();
    const HRESULT idle = before == 0 ? S_OK : S_FALSE;
    EXPECT_EQ(DllCanUnloadNow(), idle);
    for (const CLSID& clsid : { CLSID_OrbiskPropPage, CLSID_DisplayPage }) {
        RefPtr<IPropertyPage> page = MakePage(clsid);
        ASSERT_NE(page, nullptr);
        // Exactly one more: the page counts, and the factory released inside MakePage has left
        // nothing behind.
        EXPECT_EQ(ComModule::LiveObjects(), before + 1);
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
        page = nullptr;
        EXPECT_EQ(DllCanUnloadNow(), idle);
    }

    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        DllGetClassObject(CLSID_DisplayPage, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    // The lock belongs to the module, not to the factory it was taken through. It holds after this
    // factory is released, and the factory of the other class can undo it.
    ASSERT_EQ(factory->LockServer(true), S_OK);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(DllGetClassObject(
                  CLSID_OrbiskPropPage, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    ASSERT_EQ(factory->LockServer(false), S_OK);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), idle);

    const CLSID unknown = MakeGuid("00000000-0000-0000-0000-000000000001");
    // The variable still holds the address of the released factory, so the null check below proves
    // that a refused class id clears the output.
    EXPECT_EQ(DllGetClassObject(unknown, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
}

} // namespace
} // namespace orbisk::control::test
