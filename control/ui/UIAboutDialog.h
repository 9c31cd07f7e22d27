#pragma once

#include "core/ErrorReporter.h"
#include "runtime/AnchorNavigation.h"

#include <QDialog>
#include <functional>
#include <string>

class QPushButton;

namespace orbisk::control {

// The viewer's modal About box; its home-page button opens the maker's site in a new browser
// window through the UI-side component. UI thread only.
class UIAboutDialog : public QDialog {
public:
    // Where a navigation request goes: the UI-side component of the running engine unless a test
    // says otherwise.
    using Navigator
        = std::function<void(BrowserKey, const std::string& url, NavigationParameters)>;

    UIAboutDialog(BrowserKey host, QWidget* parent);

    void OnLogoButton();
    void SetNavigator(Navigator navigator) { m_navigate = std::move(navigator); }
    QPushButton* GetHomePageButton() const { return m_homePageButton; }

private:
    BrowserKey m_host;
    QPushButton* m_homePageButton;
    Navigator m_navigate;
};

} // namespace orbisk::control
