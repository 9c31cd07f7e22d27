#include "control/ui/UIAboutDialog.h"

#include "UITestSupport.h"

#include <QKeyEvent>
#include <QPushButton>
#include <gtest/gtest.h>

namespace orbisk::control {
namespace {

struct Navigation {
    BrowserKey key;
    std::string url;
    NavigationParameters parameters;
};

TEST(UIAboutDialogTest, TheHomePageButtonAsksForANewWindowEachTime)
{
    int host = 0;
    UIAboutDialog about(&host, nullptr);
    std::vector<Navigation> posted;
    about.SetNavigator([&](BrowserKey key, const std::string& url, NavigationParameters p) {
        posted.push_back({ key, url, std::move(p) });
    });
    about.show();
    test::SaveScreenshot(&about, "about");
    about.GetHomePageButton()->click();
    about.GetHomePageButton()->click();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].key, &host);
    EXPECT_TRUE(posted[1].url.starts_with("https://"));
    EXPECT_EQ(posted[1].parameters, NavigationParameters { "target=_blank" });
    EXPECT_TRUE(about.isVisible());
}

TEST(UIAboutDialogTest, EnterAcceptsAndEscapeCancels)
{
    struct Case {
        Qt::Key key;
        int result;
    };
    for (const Case& c : { Case { Qt::Key_Return, QDialog::Accepted }, { Qt::Key_Escape, QDialog::Rejected } }) {
        UIAboutDialog about(nullptr, nullptr);
        test::WithNextModal([&](QWidget* modal) {
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
            QApplication::sendEvent(modal->focusWidget() ? modal->focusWidget() : modal, &press);
        });
        EXPECT_EQ(about.exec(), c.result);
    }
}

} // namespace
} // namespace orbisk::control
