#include "control/PropertyPages.h"

#include "ControlTestSupport.h"
#include "control/ui/UIOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace orbisk::control::test {
namespace {

using PropertyPagesTest = ControlTest;

TEST_F(PropertyPagesTest, TheDisplayPageEditsTheDrawingOptionsThroughTheirSetters)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    control->SetGraphicsMode(FLATSHADING);
    (void)control->put_Dithering(VARIANT_TRUE);
    CDisplayPage page;
    page.SetControl(control.Get());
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
    page.Apply();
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
    page.SetControl(control.Get());
    EXPECT_EQ(page.GetWorldEdit()->text(), "file:///worlds/first.wrl");
    page.GetWorldEdit()->setText("file:///worlds/second.wrl");
    page.Apply();
    EXPECT_EQ(control->GetWorld(), "file:///worlds/second.wrl");
    EXPECT_EQ(page.GetCaption(), "General");
    EXPECT_EQ(control->GetPropPageIDs().size(), 2u);
}

} // namespace
} // namespace orbisk::control::test
