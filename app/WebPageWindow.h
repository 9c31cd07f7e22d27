#pragma once

#include "app/Forms.h"

#include <QTextBrowser>
#include <QUrl>

#include <functional>
#include <vector>

class QComboBox;
class QFrame;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;

namespace orbisk::app {

// Whether the web page window may open an address: http and https, and the program's own pages
// (files below the program folder). An address without a scheme is taken as http.
QUrl AllowedWebAddress(const QString& address);

// A rich-text view of web pages fetched by a network loader: navigation with a history, Busy,
// the page's title and address, and a notice when a navigation has completed. UI thread.
class WebView final : public QTextBrowser {
public:
    explicit WebView(QWidget* parent);
    ~WebView() override;

    // False when the address is not one the window opens.
    bool Navigate(const QString& address);
    bool GoBack();
    bool GoForward();
    bool Refresh();
    void Stop();
    bool Busy() const { return m_reply != nullptr; }
    QString LocationName() const { return m_locationName; }
    QString LocationURL() const { return m_locationUrl; }

    std::function<void(const QString& url)> onNavigateComplete;
    std::function<void()> onDownloadComplete;

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void Start(const QUrl& url, bool addToHistory);
    void Finished(QNetworkReply* reply, bool addToHistory);
    void Show(const QUrl& url, const QByteArray& body, const QString& contentType);

    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_reply = nullptr;
    std::vector<QUrl> m_history;
    int m_current = -1;
    QString m_locationName;
    QString m_locationUrl;
};

// The web page window: created anew at every opening, freed when it closes.
class FrmBrowser final : public Form {
public:
    FrmBrowser();

    QString StartingAddress;

    WebView* Browser() const { return m_browser; }
    QComboBox* Address() const { return m_cboAddress; }
    QTimer* BusyTimer() const { return m_timer; }

    void cmdBack_Click();
    void cmdForward_Click();
    void cmdStop_Click();
    void cmdRefresh_Click();
    void cmdHome_Click();
    void cboAddress_Click();
    void timTimer_Timer();
    void brwWebBrowser_NavigateComplete();
    void brwWebBrowser_DownloadComplete();

protected:
    void CreateControls() override;
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WebView* m_browser = nullptr;
    QComboBox* m_cboAddress = nullptr;
    QFrame* m_frmTop = nullptr;
    QTimer* m_timer = nullptr;
    bool m_ignoreSelection = false;
};

} // namespace orbisk::app
