#pragma once

#include "core/ErrorReporter.h"
#include "runtime/AnchorNavigation.h"

#include <QDialog>

#include <functional>
#include <string>

class QAbstractButton;

namespace orbisk {
class BrowserPort;
}

namespace orbisk::control {

// The viewer's modal About box: the generated ABOUT picture, the product's name and version from
// the product information, and the home-page button (the generated HOMEPAGEU and HOMEPAGED
// pictures), which opens the maker's site in a new browser window through the UI-side component.
// UI thread only.
class UIAboutDialog : public QDialog {
public:
    // Where a navigation request goes: the UI-side component, through the browser's port, unless
    // a test says otherwise.
    using Navigator = std::function<void(BrowserKey, const std::string& url, NavigationParameters)>;

    // Without a port (nothing to reach) the button asks nothing.
    UIAboutDialog(BrowserKey host, QWidget* parent, BrowserPort* port = nullptr);

    void OnLogoButton();
    void SetNavigator(Navigator navigator) { m_navigate = std::move(navigator); }
    QAbstractButton* GetHomePageButton() const { return m_homePageButton; }

private:
    BrowserKey m_host;
    QAbstractButton* m_homePageButton;
    Navigator m_navigate;
};

} // namespace orbisk::control
