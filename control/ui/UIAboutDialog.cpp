#include "control/ui/UIAboutDialog.h"

#include "control/ui/UIDialogUnits.h"
#include "control/ui/UIStrings.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace orbisk::control {

namespace {

// The picture at the top left: the product's mark on a night-blue ground.
QPixmap AboutPicture(QSize size)
{
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient ground(0, 0, 0, size.height());
    ground.setColorAt(0, QColor(10, 20, 70));
    ground.setColorAt(1, QColor(40, 80, 160));
    painter.fillRect(picture.rect(), ground);
    painter.setRenderHint(QPainter::Antialiasing);
    int diameter = size.height() * 3 / 5;
    QRect globe((size.width() - diameter) / 2, size.height() / 8, diameter, diameter);
    QRadialGradient shine(globe.center() - QPoint(diameter / 5, diameter / 5), diameter * 0.7);
    shine.setColorAt(0, QColor(255, 240, 170));
    shine.setColorAt(1, QColor(220, 120, 20));
    painter.setBrush(shine);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(globe);
    painter.setPen(QPen(QColor(255, 255, 255, 160), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(globe.adjusted(-diameter / 5, diameter / 3, diameter / 5, -diameter / 3));
    painter.setPen(Qt::white);
    QFont font = DialogFont();
    font.setPointSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, globe.bottom() + 2, size.width(), size.height() - globe.bottom() - 2),
        Qt::AlignCenter, QStringLiteral("Orbisk"));
    return picture;
}

void PostToRunningEngine(BrowserKey host, const std::string& url, NavigationParameters parameters)
{
    UIComponent::PostIfRunning([&](UIComponent& ui) {
        ui.Post<UIRequest::NavigateUrl>(
            host, url, std::move(parameters), NavigationSource::Control);
    });
}

} // namespace

UIAboutDialog::UIAboutDialog(BrowserKey host, QWidget* parent)
    : QDialog(parent)
    , m_host(host)
    , m_navigate(PostToRunningEngine)
{
    setWindowTitle(QStringLiteral("About Verandel Orbisk"));
    setFont(DialogFont());
    setFixedSize(DialogUnitsToPixels(265, 170));
    auto at = [](int x, int y, int w, int h) {
        QSize origin = DialogUnitsToPixels(x, y);
        QSize size = DialogUnitsToPixels(w, h);
        return QRect(origin.width(), origin.height(), size.width(), size.height());
    };

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("ABOUT"));
    QRect pictureRect = at(7, 7, 100, 100);
    picture->setGeometry(pictureRect);
    picture->setPixmap(AboutPicture(pictureRect.size()));

    auto* productName = new QLabel(QStringLiteral("Verandel Orbisk for Developers"), this);
    productName->setObjectName(QStringLiteral("productName"));
    QFont bold = DialogFont();
    bold.setBold(true);
    productName->setFont(bold);
    productName->setGeometry(at(115, 10, 143, 10));
    auto* versionLabel = new QLabel(QStringLiteral("Version"), this);
    versionLabel->setGeometry(at(115, 24, 30, 10));
    auto* version = new QLabel(QStringLiteral("2.1"), this);
    version->setObjectName(QStringLiteral("version"));
    version->setGeometry(at(147, 24, 100, 10));
    auto* legal = new QLabel(QStringLiteral("A VRML 2.0 browser with VRML 1.0 support.\n\n"
                                            "Copyright \u00A9 Verandel. All rights reserved."),
        this);
    legal->setObjectName(QStringLiteral("legalNotice"));
    legal->setWordWrap(true);
    legal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    legal->setGeometry(at(115, 40, 143, 50));

    m_homePageButton = new QPushButton(QStringLiteral("Home page..."), this);
    m_homePageButton->setObjectName(QStringLiteral("homePageButton"));
    m_homePageButton->setAutoDefault(false);
    m_homePageButton->setGeometry(at(115, 94, 70, 14));
    connect(m_homePageButton, &QPushButton::clicked, this, &UIAboutDialog::OnLogoButton);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    ok->setGeometry(at(106, 144, 54, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ok->setFocus();
}

void UIAboutDialog::OnLogoButton()
{
    if (m_navigate)
        m_navigate(m_host, LoadUIString(kStrHomePageUrl), NavigationParameters { "target=_blank" });
}

} // namespace orbisk::control
