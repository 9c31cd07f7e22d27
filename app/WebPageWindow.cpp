/*
 * Fetches web pages and the program's own files and shows them as rich text, with a history, an
 * address box and command buttons. Typed addresses and followed links pass AllowedWebAddress and
 * reach WebView::Start, which drops the running load, then reads a local file at once or asks the
 * network and goes on in Finished. Both paths end in Show, which stores title and address before
 * it calls the window back. m_reply is the one load in progress; Busy is derived from it, and the
 * window's timer polls Busy to set the title.
 */
#include "app/WebPageWindow.h"

#include "app/ContentPath.h"
#include "app/MainWindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

namespace orbisk::app {

namespace {

// A page larger than this is cut: the window is a small reader, not a download tool.
constexpr qint64 kMaxPageBytes = 8 * 1024 * 1024;

// Both paths are made canonical, so links and ".." are resolved before the comparison. A file that
// does not exist has an empty canonical path and is refused. The added slash keeps a sibling out:
// with the root /a/data, /a/data2/x.htm does not match.
bool IsProgramFile(const QString& path)
{
    const QString root = QFileInfo(ProgramFolder()).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && !file.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

} // namespace

QUrl AllowedWebAddress(const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    // The text host/a.htm parses as a relative path without a scheme, so it is parsed again with
    // http in front, which makes "host" the host. Text starting with a slash is taken as a file
    // path instead.
    QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.scheme().isEmpty() && !text.startsWith(QLatin1Char('/')))
        url = QUrl(QStringLiteral("http://") + text, QUrl::StrictMode);
    if (text.startsWith(QLatin1Char('/')))
        url = QUrl::fromLocalFile(text);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty())
        return url;
    // A path such as //server/x becomes a file address with a host, which this refuses before the
    // disk is looked at.
    if (scheme == QLatin1String("file") && url.host().isEmpty() && IsProgramFile(url.toLocalFile()))
        return url;
    return {};
}

WebView::WebView(QWidget* parent)
    : QTextBrowser(parent)
    , m_network(new QNetworkAccessManager(this))
{
    // With links open, a click reaches doSetSource, where the address is checked; external links
    // stay off so that none is handed to the desktop's browser.
    setOpenLinks(true);
    setOpenExternalLinks(false);
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

// The reply is a child of m_network and would be deleted only after this view's own members are
// gone, so its signals are cut here first.
WebView::~WebView()
{
    Stop();
}

bool WebView::Navigate(const QString& address)
{
    const QUrl url = AllowedWebAddress(address);
    if (url.isEmpty())
        return false;
    Start(url, true);
    return true;
}

// The position moves before the load starts and the history itself stays as it is, so the entries
// ahead remain for GoForward.
bool WebView::GoBack()
{
    if (m_current <= 0)
        return false;
    --m_current;
    Start(m_history[m_current], false);
    return true;
}

bool WebView::GoForward()
{
    if (m_current < 0 || m_current + 1 >= static_cast<int>(m_history.size()))
        return false;
    ++m_current;
    Start(m_history[m_current], false);
    return true;
}

bool WebView::Refresh()
{
    if (m_current < 0)
        return false;
    Start(m_history[m_current], false);
    return true;
}

void WebView::Stop()
{
    if (!m_reply)
        return;
    // abort() can emit finished at once. Clearing m_reply and disconnecting first keeps Finished
    // from running for a stopped load, so that load adds no history entry and calls no callback.
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void WebView::Start(const QUrl& url, bool addToHistory)
{
    Stop();
    // A local file is read within this call: m_reply stays null, Busy stays false, and the
    // callbacks have run when Start returns. A file that cannot be opened is shown as an empty
    // body.
    if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        QByteArray body;
        if (file.open(QIODevice::ReadOnly))
            body = file.read(kMaxPageBytes);
        const QString type = QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name();
        if (addToHistory) {
            // Entries after the current one are dropped before the new one is added. With three
            // entries and m_current at 0, resize leaves one, push_back makes two, and m_current
            // becomes 1. In an empty history, -1 + 1 gives size 0, and the new entry gets index 0.
            m_history.resize(static_cast<size_t>(m_current + 1));
            m_history.push_back(url);
            m_current = static_cast<int>(m_history.size()) - 1;
        }
        Show(url, body, type);
        return;
    }
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(10);
    request.setTransferTimeout(30000);
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    // Past 8 MiB the load is aborted while it is still m_reply, so its finished signal goes
    // through Finished, not silently away as in Stop.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > kMaxPageBytes && reply == m_reply)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, addToHistory] { Finished(reply, addToHistory); });
}

void WebView::Finished(QNetworkReply* reply, bool addToHistory)
{
    if (reply != m_reply)
        return;
    // Cleared before Show, so that the callbacks already see Busy as false.
    m_reply = nullptr;
    reply->deleteLater();
    const QUrl url = reply->url();
    // Only the schemes the window opens may come back from a redirect.
    if (AllowedWebAddress(url.toString()).isEmpty())
        return;
    QByteArray body = reply->read(kMaxPageBytes);
    QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // A server's own error page has a body and is shown as it came; only an error without a body
    // gets this page. Host and error text are escaped because they are placed in HTML, and the
    // host becomes the title.
    if (reply->error() != QNetworkReply::NoError && body.isEmpty()) {
        body = QStringLiteral("<html><head><title>%1</title></head><body><p>%2</p></body></html>")
                   .arg(url.host().toHtmlEscaped(), reply->errorString().toHtmlEscaped())
                   .toUtf8();
        type = QStringLiteral("text/html");
    }
    if (addToHistory) {
        m_history.resize(static_cast<size_t>(m_current + 1));
        m_history.push_back(url);
        m_current = static_cast<int>(m_history.size()) - 1;
    }
    Show(url, body, type);
}

void WebView::Show(const QUrl& url, const QByteArray& body, const QString& contentType)
{
    // The base address is set before the text, because loadResource resolves picture addresses
    // against it while the page is laid out.
    document()->setBaseUrl(url);
    if (contentType.contains(QLatin1String("html")))
        setHtml(QString::fromUtf8(body));
    else if (contentType.startsWith(QLatin1String("text/")))
        setPlainText(QString::fromUtf8(body));
    else
        setHtml(QStringLiteral("<p>This page cannot be shown here.</p>"));
    m_locationUrl = url.toString();
    // Plain text and pages without a title take their address as their name.
    m_locationName = documentTitle().isEmpty() ? m_locationUrl : documentTitle();
    if (onNavigateComplete)
        onNavigateComplete(m_locationUrl);
    if (onDownloadComplete)
        onDownloadComplete();
}

void WebView::doSetSource(const QUrl& name, QTextDocument::ResourceType)
{
    // A followed link: resolved against the page, opened only when the window may open it.
    const QUrl target = document()->baseUrl().resolved(name);
    const QUrl url
        = AllowedWebAddress(target.isLocalFile() ? target.toLocalFile() : target.toString());
    if (!url.isEmpty())
        Start(url, true);
}

QVariant WebView::loadResource(int type, const QUrl& name)
{
    // Pictures of the program's own pages are shown; nothing else is fetched for a page.
    const QUrl target = document()->baseUrl().resolved(name);
    if (type == QTextDocument::ImageResource && target.isLocalFile()
        && IsProgramFile(target.toLocalFile()))
        return QTextBrowser::loadResource(type, target);
    return {};
}

FrmBrowser::FrmBrowser()
    : Form(QStringLiteral("frmBrowser"), FormFrame::Sizable)
{
    // Form_Unload frees the window with deleteLater, so Qt must not delete it at closing as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    SetClientSize(9480, 7410);
}

void FrmBrowser::CreateControls()
{
    m_frmTop = new QFrame(Client());
    m_frmTop->setObjectName(QStringLiteral("frmTop"));
    Move(m_frmTop, 120, 0, 5535, 1095);
    m_browser = new WebView(Client());
    m_browser->setObjectName(QStringLiteral("brwWebBrowser"));
    Move(m_browser, 120, 1320, 5520, 3735);
    m_browser->onNavigateComplete = [this](const QString&) { brwWebBrowser_NavigateComplete(); };
    m_browser->onDownloadComplete = [this] { brwWebBrowser_DownloadComplete(); };
    struct ButtonDesign {
        const char* name;
        const char* caption;
        double left;
        void (FrmBrowser::*click)();
    };
    // Each left edge is 1080 after the last and each button 975 wide, which leaves gaps of 105;
    // the last button ends at 4560 + 975 = 5535. The buttons are made after m_frmTop, their
    // sibling, and so lie above it.
    static constexpr ButtonDesign kButtons[] = {
        { "cmdBack", "Back", 240, &FrmBrowser::cmdBack_Click },
        { "cmdForward", "Forward", 1320, &FrmBrowser::cmdForward_Click },
        { "cmdStop", "Stop", 2400, &FrmBrowser::cmdStop_Click },
        { "cmdRefresh", "Reload", 3480, &FrmBrowser::cmdRefresh_Click },
        { "cmdHome", "Home", 4560, &FrmBrowser::cmdHome_Click },
    };
    QWidget* previous = m_browser;
    for (const ButtonDesign& design : kButtons) {
        auto* button = new QPushButton(QString::fromLatin1(design.caption), Client());
        button->setObjectName(QString::fromLatin1(design.name));
        Move(button, design.left, 240, 975, 255);
        const auto click = design.click;
        QObject::connect(button, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
        setTabOrder(previous, button);
        previous = button;
    }
    m_cboAddress = new QComboBox(Client());
    m_cboAddress->setObjectName(QStringLiteral("cboAddress"));
    m_cboAddress->setEditable(true);
    // Enter adds nothing to the list by itself; entries come from Form_Load and
    // brwWebBrowser_NavigateComplete. The line edit used below exists only once the box is
    // editable.
    m_cboAddress->setInsertPolicy(QComboBox::NoInsert);
    m_cboAddress->setEditText(QStringLiteral("Combo1"));
    Move(m_cboAddress, 240, 600, 5295, 315);
    QObject::connect(
        m_cboAddress, &QComboBox::activated, this, [this](int) { cboAddress_Click(); });
    m_cboAddress->lineEdit()->installEventFilter(this);
    setTabOrder(previous, m_cboAddress);
    m_timer = new QTimer(Client());
    m_timer->setInterval(5);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { timTimer_Timer(); });
}

// StartingAddress must be set before the window loads; when it is empty, no page is opened.
void FrmBrowser::Form_Load()
{
    setVisible(true);
    Form_Resize();
    if (StartingAddress.isEmpty())
        return;
    m_cboAddress->setEditText(StartingAddress);
    m_cboAddress->addItem(m_cboAddress->currentText());
    m_timer->start();
    (void)m_browser->Navigate(StartingAddress);
}

void FrmBrowser::Form_Resize()
{
    if (!m_browser)
        return;
    // Below the smallest size the rule gives, the controls keep a width and height of 0.
    const double w = ScaleWidth();
    const double h = ScaleHeight();
    // For a scale area of 9480 by 7410 the view becomes 9280 wide and 6060 high, and the address
    // box 9080 wide.
    Move(m_frmTop, 120, 0, std::max(0.0, w - 200), 1095);
    Move(m_cboAddress, 240, 600, std::max(0.0, w - 400), 315);
    Move(m_browser, 120, 1320, std::max(0.0, w - 200), std::max(0.0, h - 1350));
}

void FrmBrowser::Form_Unload()
{
    if (m_browser)
        m_browser->Stop();
    // A web page window is made anew at each opening; a closed one is freed.
    if (!IsModal())
        deleteLater();
}

bool FrmBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (m_cboAddress && watched == m_cboAddress->lineEdit() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            cboAddress_Click();
            // The key is consumed here, so the line edit does not handle it too.
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

void FrmBrowser::cmdBack_Click()
{
    m_timer->start();
    (void)m_browser->GoBack();
}

void FrmBrowser::cmdForward_Click()
{
    m_timer->start();
    (void)m_browser->GoForward();
}

void FrmBrowser::cmdStop_Click()
{
    // Stop calls no callback, so the title of the page still shown is put back here.
    m_timer->start();
    m_browser->Stop();
    setWindowTitle(m_browser->LocationName());
}

void FrmBrowser::cmdRefresh_Click()
{
    m_timer->start();
    (void)m_browser->Refresh();
}

void FrmBrowser::cmdHome_Click()
{
    m_timer->start();
    (void)m_browser->Navigate(
        QString::fromLatin1(kHomePageAddress).remove(QStringLiteral("https://")));
}

void FrmBrowser::cboAddress_Click()
{
    if (m_ignoreSelection)
        return;
    m_timer->start();
    (void)m_browser->Navigate(m_cboAddress->currentText());
}

// Each command starts this timer even if nothing is loaded; the first tick that finds the view
// idle stops it and restores the title.
void FrmBrowser::timTimer_Timer()
{
    if (!m_browser->Busy()) {
        m_timer->stop();
        setWindowTitle(m_browser->LocationName());
    } else {
        setWindowTitle(QStringLiteral("Working..."));
    }
}

void FrmBrowser::brwWebBrowser_NavigateComplete()
{
    setWindowTitle(m_browser->LocationName());
    const QString location = m_browser->LocationURL();
    const int found = m_cboAddress->findText(location, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // cboAddress_Click returns at once while this is set, so rebuilding the list cannot start
    // another navigation.
    m_ignoreSelection = true;
    // A visited address moves to the front without a duplicate: A, B, C becomes C, A, B after a
    // visit to C. A typed address that differs from the final one keeps its own entry.
    if (found >= 0)
        m_cboAddress->removeItem(found);
    m_cboAddress->insertItem(0, location);
    m_cboAddress->setCurrentIndex(0);
    m_ignoreSelection = false;
}

void FrmBrowser::brwWebBrowser_DownloadComplete()
{
    setWindowTitle(m_browser->LocationName());
}

} // namespace orbisk::app
