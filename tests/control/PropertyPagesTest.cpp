#include "control/PropertyPages.h"

#include "ControlTestSupport.h"
#include "control/OrbiskModule.h"
#include "control/ui/UIOptions.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComModule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <functional>
#include <string>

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
    if (!factory)
        return nullptr;
    void* page = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, &page), S_OK);
    factory->Release();
    return RefPtr<IPropertyPage>::Adopt(static_cast<IPropertyPage*>(page));
}

template <typename T> T* Field(QWidget* sheet, int id)
{
    T* field = sheet->findChild<T*>(QString::number(id));
    EXPECT_NE(field, nullptr) << id;
    return field;
}

TEST_F(PropertyPagesTest, TheDisplayPageEditsTheDrawingOptionsThroughTheirSetters)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    control->SetGraphicsMode(FLATSHADING);
    (void)control->put_Dithering(VARIANT_TRUE);
    CDisplayPage page;
    page.SetObjects({ control.Get() });
    EXPECT_EQ(page.GetGraphicsMode()->currentIndex(), FLATSHADING);
    EXPECT_EQ(page.GetGraphicsModeWhenMoving()->currentIndex(), NOCHANGE);
    EXPECT_TRUE(page.GetCheck("Dithering")->isChecked());
    EXPECT_TRUE(page.GetCheck("HeadlightOn")->isChecked());
    EXPECT_FALSE(page.GetCheck("FullColor")->isChecked());

    page.GetGraphicsModeWhenMoving()->setCurrentIndex(NOCHANGE);
    page.GetGraphicsMode()->setCurrentIndex(WIREFRAME);
    page.GetCheck("HeadlightOn")->setChecked(false);
    page.GetCheck("HighQualityText")->setChecked(true);
    control->SetModifiedFlag(false);
    EXPECT_EQ(page.Apply(), S_OK);
    EXPECT_EQ(control->GetOptions().GetRenderQuality(), 0);
    EXPECT_EQ(control->GetOptions().GetRenderQualityWhenMoving(), 3);
    EXPECT_EQ(control->GetOptions().GetHeadlight(), 0);
    EXPECT_EQ(control->GetOptions().GetHighQualityText(), 1);
    EXPECT_TRUE(control->IsModified());
    EXPECT_EQ(page.GetCaption(), "Display");
}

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
    sheet.show();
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
    ASSERT_EQ(ids.size(), std::size(cases));
    for (size_t i = 0; i < ids.size(); ++i) {
        const PageCase& c = cases[i];
        SCOPED_TRACE(c.title);
        RefPtr<IPropertyPage> page = MakePage(ids[i]);
        ASSERT_NE(page, nullptr);
        PROPPAGEINFO info;
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        EXPECT_EQ(BstrToString(info.title), c.title);
        SysFreeString(info.title);
        IUnknown* objects[] = { static_cast<IDispatch*>(control.Get()) };
        ASSERT_EQ(page->SetObjects(1, objects), S_OK);

        ASSERT_EQ(page->Activate(&sheet, RECT { 10, 20, 10 + info.width, 20 + info.height }), S_OK);
        EXPECT_EQ(page->Activate(&sheet, RECT {}), E_UNEXPECTED);
        auto* window = sheet.findChild<COlePropertyPage*>();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->geometry(), QRect(10, 20, info.width, info.height));
        c.edit(&sheet);
        EXPECT_EQ(page->Show(false), S_OK);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(page->Apply(), S_OK);
        c.applied();

        EXPECT_EQ(page->Deactivate(), S_OK);
        EXPECT_EQ(sheet.findChild<COlePropertyPage*>(), nullptr);
        EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
        EXPECT_EQ(page->Show(true), E_UNEXPECTED);
        // Without a window there is nothing to write.
        EXPECT_EQ(page->Apply(), S_OK);
        EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    }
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
    IUnknown* notLateBound[] = { static_cast<IDispatch*>(first.Get()), page.Get() };
    EXPECT_EQ(page->SetObjects(2, notLateBound), E_NOINTERFACE);
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);

    IUnknown* objects[] = { static_cast<IDispatch*>(first.Get()),
        static_cast<IDispatch*>(second.Get()), empty.Get() };
    ASSERT_EQ(page->SetObjects(3, objects), S_OK);
    QWidget sheet;
    ASSERT_EQ(page->Activate(&sheet, RECT {}), S_OK);
    auto* fullColor = Field<QCheckBox>(&sheet, 1009);
    EXPECT_FALSE(fullColor->isChecked());
    fullColor->setChecked(true);
    EXPECT_EQ(page->Apply(), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(first->GetOptions().GetFullColor(), 1);
    EXPECT_EQ(second->GetOptions().GetFullColor(), 1);
}

// The module's pages and its server locks keep it loaded; its class factories serve nothing
// else.
TEST_F(PropertyPagesTest, ThePagesAndServerLocksKeepTheModuleLoaded)
{
    const int32_t before = ComModule::LiveObjects();
    const HRESULT idle = before == 0 ? S_OK : S_FALSE;
    EXPECT_EQ(DllCanUnloadNow(), idle);
    for (const CLSID& clsid : { CLSID_OrbiskPropPage, CLSID_DisplayPage }) {
        RefPtr<IPropertyPage> page = MakePage(clsid);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(ComModule::LiveObjects(), before + 1);
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
        page = nullptr;
        EXPECT_EQ(DllCanUnloadNow(), idle);
    }

    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        DllGetClassObject(CLSID_DisplayPage, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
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
    EXPECT_EQ(DllGetClassObject(unknown, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
}

} // namespace
} // namespace orbisk::control::test
