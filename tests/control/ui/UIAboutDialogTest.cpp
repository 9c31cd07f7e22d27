/*
 * Drives the about box as a user would and checks what comes of it. Rendered pictures are compared
 * pixel by pixel with the embedded resources, clicks on the home-page button are caught by a
 * recording navigator, and key presses are sent while the box runs modally. Each test builds its
 * own dialog, so no state passes between them.
 */
#include "control/ui/UIAboutDialog.h"

#include "UITestSupport.h"
#include "control/view/ViewImages.h"
#include "platform/sys/ProductInfo.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace orbisk::control {
namespace {

// One call of the navigator, kept so that the arguments can be checked after the clicks.
struct Navigation {
    BrowserKey key;
    std::string url;
    NavigationParameters parameters;
};

// Whether the part of a window's picture at rect shows exactly the image.
bool Shows(const QImage& window, const QRect& rect, const QImage& expected)
{
    if (rect.size() != expected.size())
        return false;
    // QImage equality also fails on differing formats, so both sides are brought to RGB32 before
    // they are compared.
    const QImage part = window.copy(rect).convertToFormat(QImage::Format_RGB32);
    return part == expected.convertToFormat(QImage::Format_RGB32);
}

// What the box shows: the generated ABOUT picture, the product's name and version, and the
// home-page button with its up picture, its down picture while pressed.
TEST(UIAboutDialogTest, ShowsTheGeneratedPicturesAndTheProductsVersion)
{
    UIAboutDialog about(nullptr, nullptr);
    about.show();
    QImage aboutPicture, up, down;
    ASSERT_TRUE(LoadPngResource(aboutPicture, "ABOUT"));
    ASSERT_TRUE(LoadPngResource(up, "HOMEPAGEU"));
    ASSERT_TRUE(LoadPngResource(down, "HOMEPAGED"));
    // If the two pictures were equal, the checks around the press below could not tell the
    // button's states apart.
    ASSERT_NE(up, down);
    auto* picture = about.findChild<QLabel*>("ABOUT");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(Shows(about.grab().toImage(), picture->geometry(), aboutPicture));

    QAbstractButton* button = about.GetHomePageButton();
    EXPECT_TRUE(Shows(about.grab().toImage(), button->geometry(), up));
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(Shows(about.grab().toImage(), button->geometry(), down));
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(Shows(about.grab().toImage(), button->geometry(), up));

    // The literal pins the version beside the constant, so a new version has to be entered here
    // too.
    EXPECT_EQ(about.findChild<QLabel*>("version")->text(), "2.1.0.378");
    EXPECT_EQ(about.findChild<QLabel*>("version")->text(), kProductVersion);
    EXPECT_EQ(about.findChild<QLabel*>("productName")->text(), "Verandel Orbisk for Developers");
    test::SaveScreenshot(&about, "about");
}

TEST(UIAboutDialogTest, TheHomePageButtonAsksForANewWindowEachTime)
{
    // Only the address of this variable matters: it is the key that the dialog must hand back to
    // the navigator.
    int host = 0;
    UIAboutDialog about(&host, nullptr);
    std::vector<Navigation> posted;
    about.SetNavigator([&](BrowserKey key, const std::string& url, NavigationParameters p) {
        posted.push_back({ key, url, std::move(p) });
    });
    about.show();
    QAbstractButton* button = about.GetHomePageButton();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_EQ(posted.size(), 2u);
    // The second click is the one examined, which shows that the first did not use up the key, the
    // address or the parameters.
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
    for (const Case& c :
        { Case { Qt::Key_Return, QDialog::Accepted }, { Qt::Key_Escape, QDialog::Rejected } }) {
        UIAboutDialog about(nullptr, nullptr);
        // This has to be set up before exec(), which does not return until the box is closed by
        // the key sent here.
        test::WithNextModal([&](QWidget* modal) {
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
            // The key goes to the focused child when there is one, as a typed key would; Qt passes
            // it on to the parent if the child ignores it.
            QApplication::sendEvent(modal->focusWidget() ? modal->focusWidget() : modal, &press);
        });
        EXPECT_EQ(about.exec(), c.result);
    }
}

} // namespace
} // namespace orbisk::control
