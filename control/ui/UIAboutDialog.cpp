/*
 * Builds the About box by hand and turns a click on its picture button into a navigation request.
 * There is no layout: the constructor places each child at dialog-unit coordinates converted to
 * pixels, while pictures keep their own pixel size. The click runs through OnLogoButton to
 * m_navigate, which by default posts a NavigateUrl request to the browser's port, so the
 * navigation itself does not happen in the dialog. The child widgets belong to the dialog as their
 * Qt parent and go with it.
 */
#include "control/ui/UIAboutDialog.h"

#include "control/ui/UIDialogUnits.h"
#include "control/ui/UIStrings.h"
#include "control/view/ViewImages.h"
#include "platform/sys/ProductInfo.h"
#include "runtime/BrowserPort.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace orbisk::control {

namespace {

// The home-page button: the generated up and down pictures, nothing drawn over them.
class BitmapButton final : public QAbstractButton {
public:
    BitmapButton(QImage up, QImage down, QWidget* parent)
        : QAbstractButton(parent)
        , m_up(std::move(up))
        , m_down(std::move(down))
    {
        setCursor(Qt::PointingHandCursor);
    }
    // The up picture alone decides the size, so pressing the button never changes its geometry.
    QSize sizeHint() const override { return m_up.size(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Drawn unscaled from the top-left corner; a down picture larger than the up one would be
        // clipped at the widget's edge.
        const QImage& look = isDown() ? m_down : m_up;
        painter.drawImage(QRect(QPoint(0, 0), look.size()), look);
    }

private:
    QImage m_up;
    QImage m_down;
};

QImage Resource(std::string_view name)
{
    QImage image;
    if (!LoadPngResource(image, name)) {
        // The pictures are compiled in; without one the box still opens, with a blank space.
        image = QImage(16, 16, QImage::Format_RGB32);
        image.fill(Qt::white);
    }
    return image;
}

} // namespace

UIAboutDialog::UIAboutDialog(BrowserKey host, QWidget* parent, BrowserPort* port)
    : QDialog(parent)
    , m_host(host)
{
    // A null port leaves m_navigate empty, which OnLogoButton tests for.
    if (port) {
        // The lambda holds a reference of its own, so the port outlives the caller's pointer for
        // as long as this navigator is kept.
        m_navigate = [port = RefPtr<BrowserPort>(port)](BrowserKey browserKey,
                         const std::string& url, NavigationParameters parameters) {
            port->Post<UIRequest::NavigateUrl>(
                browserKey, url, std::move(parameters), NavigationSource::Control);
        };
    }
    setWindowTitle(QStringLiteral("About Verandel Orbisk"));
    setFont(DialogFont());
    // The size is fixed because the children below have fixed places and would not follow a
    // resize. The text column starts at 115 and is 143 wide, so it ends at 258 and leaves the same
    // margin of 7 units that the picture has on the left.
    setFixedSize(DialogUnitsToPixels(265, 170));
    auto at = [](int x, int y, int w, int h) {
        QSize origin = DialogUnitsToPixels(x, y);
        QSize size = DialogUnitsToPixels(w, h);
        return QRect(origin.width(), origin.height(), size.width(), size.height());
    };

    const QImage about = Resource("ABOUT");
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("ABOUT"));
    // Only the corner comes from dialog units; the size is the image's own, so the picture is not
    // stretched when the dialog font changes the unit.
    picture->setGeometry(QRect(at(7, 7, 0, 0).topLeft(), about.size()));
    picture->setPixmap(QPixmap::fromImage(about));

    auto* productName = new QLabel(
        QString::fromUtf8(kProductMaker) + QLatin1Char(' ') + QString::fromUtf8(kProductName),
        this);
    productName->setObjectName(QStringLiteral("productName"));
    QFont bold = DialogFont();
    bold.setBold(true);
    productName->setFont(bold);
    productName->setGeometry(at(115, 10, 143, 10));
    auto* versionLabel = new QLabel(QStringLiteral("Version"), this);
    versionLabel->setGeometry(at(115, 24, 30, 10));
    auto* version = new QLabel(QString::fromUtf8(kProductVersion), this);
    version->setObjectName(QStringLiteral("version"));
    version->setGeometry(at(147, 24, 100, 10));
    auto* legal = new QLabel(QStringLiteral("A VRML 2.0 browser with VRML 1.0 support.\n\n")
            + QString::fromUtf8(kProductLegalNotice) + QLatin1Char('.'),
        this);
    legal->setObjectName(QStringLiteral("legalNotice"));
    legal->setWordWrap(true);
    legal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    legal->setGeometry(at(115, 40, 143, 50));

    const QImage up = Resource("HOMEPAGEU");
    m_homePageButton = new BitmapButton(up, Resource("HOMEPAGED"), this);
    m_homePageButton->setObjectName(QStringLiteral("homePageButton"));
    m_homePageButton->setToolTip(QStringLiteral("Home page"));
    m_homePageButton->setGeometry(QRect(at(115, 94, 0, 0).topLeft(), up.size()));
    connect(m_homePageButton, &QAbstractButton::clicked, this, &UIAboutDialog::OnLogoButton);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    ok->setGeometry(at(106, 144, 54, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ok->setFocus();
}

void UIAboutDialog::OnLogoButton()
{
    // Calling an empty std::function would throw, so without a navigator the click does nothing.
    // The box stays open after a request.
    if (m_navigate)
        m_navigate(m_host, LoadUIString(kStrHomePageUrl), NavigationParameters { "target=_blank" });
}

} // namespace orbisk::control
