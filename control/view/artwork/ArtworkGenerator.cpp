// Draws the pictures of the view window and the dashboard and writes them as PNG bytes into one
// C++ source, the module's image resources: button strips, flyout labels, bar backgrounds, splash
// images, cursors and the About box's pictures. Run at build time on the offscreen platform.

#include "control/view/ViewArtwork.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace orbisk::control;

namespace {

// The palette: a dark slate bar, light icons, one blue accent.
const QColor kBarTop(58, 68, 82);
const QColor kBarBottom(34, 40, 49);
const QColor kIcon(226, 232, 240);
const QColor kIconHover(255, 255, 255);
const QColor kIconDisabled(112, 120, 132);
const QColor kAccent(64, 156, 255);
const QColor kAccentDark(31, 104, 196);
const QColor kLabelPaper(255, 250, 222);
const QColor kLabelInk(40, 40, 40);

enum Look { Normal, Pressed, Hovered, Disabled };

QFont SmallFont(qreal pixels, bool bold = false)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(std::max(6, int(std::lround(pixels))));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

void FillBar(QPainter& p, const QRectF& rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, kBarTop);
    gradient.setColorAt(1, kBarBottom);
    p.fillRect(rect, gradient);
}

QPainterPath ArrowHead(QPointF tip, qreal angle, qreal size)
{
    QPainterPath path;
    const qreal spread = 0.5;
    path.moveTo(tip);
    path.lineTo(tip - QPointF(std::cos(angle - spread), std::sin(angle - spread)) * size);
    path.lineTo(tip - QPointF(std::cos(angle + spread), std::sin(angle + spread)) * size);
    path.closeSubpath();
    return path;
}

// Draws a pictogram in the square box with the pen colour given; strokes scale with the box.
void DrawPicture(QPainter& p, const std::string& picture, const QRectF& box, const QColor& colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    const qreal w = std::max(1.2, s / 9);
    QPen pen(colour, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto at = [&](qreal x, qreal y) { return c + QPointF(x * s / 2, y * s / 2); };
    if (picture == "walk") {
        // A walking figure.
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(at(0.08, -0.72), s * 0.12, s * 0.12);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(at(0.02, -0.45), at(-0.12, 0.15));
        p.drawLine(at(-0.12, 0.15), at(0.3, 0.45));
        p.drawLine(at(0.3, 0.45), at(0.28, 0.9));
        p.drawLine(at(-0.12, 0.15), at(-0.45, 0.88));
        p.drawLine(at(0.0, -0.3), at(0.42, -0.05));
        p.drawLine(at(0.0, -0.3), at(-0.42, 0.0));
    } else if (picture == "pan") {
        // Four arrows out of the centre.
        for (int i = 0; i < 4; ++i) {
            const qreal a = i * M_PI / 2;
            const QPointF d(std::cos(a), std::sin(a));
            p.drawLine(c + d * s * 0.08, c + d * s * 0.36);
            p.setBrush(colour);
            p.drawPath(ArrowHead(c + d * s * 0.48, a, s * 0.2));
            p.setBrush(Qt::NoBrush);
        }
    } else if (picture == "turn") {
        // An arc around a vertical axis, arrow to the right.
        const QRectF ellipse(at(-0.8, -0.35), QSizeF(s * 0.8, s * 0.35));
        p.drawArc(ellipse, 200 * 16, 300 * 16);
        p.drawLine(at(0, -0.8), at(0, 0.8));
        p.setBrush(colour);
        const qreal a = (200 + 300) * M_PI / 180;
        const QPointF tip(c.x() + std::cos(a) * s * 0.4, c.y() - std::sin(a) * s * 0.175);
        p.drawPath(ArrowHead(tip + QPointF(s * 0.06, 0), 0.35, s * 0.22));
    } else if (picture == "roll") {
        // A tilted horizon inside a circular arrow.
        p.drawArc(QRectF(at(-0.78, -0.78), QSizeF(s * 0.78, s * 0.78)), 120 * 16, 280 * 16);
        p.setBrush(colour);
        const qreal a = 40 * M_PI / 180;
        p.drawPath(
            ArrowHead(QPointF(c.x() + std::cos(a) * s * 0.39, c.y() - std::sin(a) * s * 0.39),
                -M_PI / 2 - 0.4, s * 0.22));
        p.setBrush(Qt::NoBrush);
        p.drawLine(at(-0.42, 0.2), at(0.42, -0.2));
    } else if (picture == "goto") {
        // A target.
        p.drawEllipse(QRectF(at(-0.7, -0.7), QSizeF(s * 0.7, s * 0.7)));
        p.drawEllipse(QRectF(at(-0.3, -0.3), QSizeF(s * 0.3, s * 0.3)));
        p.drawLine(at(0, -0.95), at(0, -0.55));
        p.drawLine(at(0, 0.55), at(0, 0.95));
        p.drawLine(at(-0.95, 0), at(-0.55, 0));
        p.drawLine(at(0.55, 0), at(0.95, 0));
    } else if (picture == "study") {
        // A cube with an orbit around it.
        QPen thin = pen;
        thin.setWidthF(w * 0.8);
        p.setPen(thin);
        const QPolygonF front({ at(-0.35, -0.15), at(0.2, -0.15), at(0.2, 0.4), at(-0.35, 0.4) });
        p.drawPolygon(front);
        p.drawLine(at(-0.35, -0.15), at(-0.1, -0.4));
        p.drawLine(at(0.2, -0.15), at(0.45, -0.4));
        p.drawLine(at(0.2, 0.4), at(0.45, 0.15));
        p.drawLine(at(-0.1, -0.4), at(0.45, -0.4));
        p.drawLine(at(0.45, -0.4), at(0.45, 0.15));
        p.setPen(pen);
        p.drawArc(QRectF(at(-0.95, -0.3), QSizeF(s * 0.95, s * 0.45)), 190 * 16, 160 * 16);
        p.setBrush(colour);
        p.drawPath(ArrowHead(at(0.9, 0.02), -0.5, s * 0.2));
    } else if (picture == "zoom") {
        // A magnifier with a minus.
        p.drawEllipse(QRectF(at(-0.7, -0.7), QSizeF(s * 0.56, s * 0.56)));
        QPen handle = pen;
        handle.setWidthF(w * 1.6);
        p.setPen(handle);
        p.drawLine(at(0.18, 0.18), at(0.75, 0.75));
        p.setPen(pen);
        p.drawLine(at(-0.45, -0.14), at(0.02, -0.14));
    } else if (picture == "straighten") {
        // A level horizon with an upright arrow.
        p.drawLine(at(-0.85, 0.45), at(0.85, 0.45));
        p.drawLine(at(0, 0.45), at(0, -0.4));
        p.setBrush(colour);
        p.drawPath(ArrowHead(at(0, -0.8), -M_PI / 2, s * 0.3));
    } else if (picture == "prev" || picture == "next") {
        const qreal dir = picture == "next" ? 1 : -1;
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(
            QPolygonF({ at(0.45 * dir, 0), at(-0.35 * dir, -0.5), at(-0.35 * dir, 0.5) }));
    } else if (picture == "views") {
        // A camera.
        p.drawRoundedRect(QRectF(at(-0.8, -0.45), QSizeF(s * 0.8, s * 0.5)), s * 0.08, s * 0.08);
        p.drawEllipse(QRectF(at(-0.22, -0.37), QSizeF(s * 0.22, s * 0.22)));
        p.drawLine(at(-0.45, -0.45), at(-0.3, -0.62));
        p.drawLine(at(-0.3, -0.62), at(0.1, -0.62));
        p.drawLine(at(0.1, -0.62), at(0.25, -0.45));
    } else if (picture == "restore") {
        // A counter-clockwise arrow back to the start.
        p.drawArc(QRectF(at(-0.7, -0.7), QSizeF(s * 0.7, s * 0.7)), 90 * 16, 270 * 16);
        p.setBrush(colour);
        p.drawPath(ArrowHead(at(-0.05, -0.7), M_PI, s * 0.28));
    } else if (picture == "arrow") {
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({ at(-0.9, -0.9), at(-0.9, 0.5), at(-0.55, 0.2), at(-0.3, 0.75),
            at(-0.1, 0.65), at(-0.35, 0.1), at(0.1, 0.1) }));
    } else if (picture == "anchor") {
        // A pointing hand: a finger up and a palm.
        p.setPen(QPen(Qt::white, std::max(1.0, s / 24)));
        p.setBrush(colour);
        QPainterPath hand;
        hand.addRoundedRect(QRectF(at(-0.2, -0.95), QSizeF(s * 0.2, s * 0.75)), s * 0.1, s * 0.1);
        hand.addRoundedRect(
            QRectF(at(-0.45, -0.25), QSizeF(s * 0.65, s * 0.6)), s * 0.12, s * 0.12);
        p.drawPath(hand.simplified());
    }
    p.restore();
}

// One look of a button: a rounded face, the pictogram, and in the full size a caption.
void DrawButtonLook(QPainter& p, const QRectF& cell, const std::string& picture,
    const char* caption, Look look, bool showCaption)
{
    FillBar(p, cell);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = cell.adjusted(1.5, 1.5, -1.5, -1.5);
    const qreal radius = std::min(face.width(), face.height()) * 0.18;
    if (look == Pressed) {
        QLinearGradient gradient(face.topLeft(), face.bottomLeft());
        gradient.setColorAt(0, kAccentDark);
        gradient.setColorAt(1, kAccent);
        p.setPen(QPen(kAccentDark.darker(130), 1));
        p.setBrush(gradient);
        p.drawRoundedRect(face, radius, radius);
    } else if (look == Hovered) {
        p.setPen(QPen(kAccent, 1));
        p.setBrush(QColor(255, 255, 255, 36));
        p.drawRoundedRect(face, radius, radius);
    }
    p.restore();
    const QColor colour = look == Disabled ? kIconDisabled : look == Hovered ? kIconHover : kIcon;
    QRectF iconBox = cell.adjusted(3, 3, -3, -3);
    const bool tall = cell.height() > cell.width();
    // A cell without room beside its pictogram shows the pictogram alone.
    if (!tall && cell.width() < 2 * cell.height())
        showCaption = false;
    if (showCaption) {
        const qreal captionSize = tall ? std::min(9.0, cell.width() / 3.4) : 10;
        QRectF captionBox;
        if (tall) {
            captionBox = QRectF(
                cell.left(), cell.bottom() - captionSize - 5, cell.width(), captionSize + 3);
            iconBox = QRectF(cell.left() + 3, cell.top() + 4, cell.width() - 6,
                captionBox.top() - cell.top() - 6);
        } else {
            iconBox = QRectF(cell.left() + 4, cell.top() + 4, cell.height() - 8, cell.height() - 8);
            captionBox = QRectF(
                iconBox.right() + 3, cell.top(), cell.right() - iconBox.right() - 5, cell.height());
        }
        p.setPen(colour);
        // The largest size up to the design's at which the caption fits its box.
        qreal size = captionSize;
        while (size > 6
            && QFontMetricsF(SmallFont(size, look == Pressed)).horizontalAdvance(caption)
                > captionBox.width())
            size -= 0.5;
        p.setFont(SmallFont(size, look == Pressed));
        p.drawText(captionBox, Qt::AlignCenter | Qt::TextSingleLine, caption);
    }
    const qreal side = std::min(iconBox.width(), iconBox.height());
    DrawPicture(p, picture,
        QRectF(iconBox.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), colour);
}

std::string PictureOf(const std::string& name)
{
    if (name == "WALK")
        return "walk";
    if (name == "PAN")
        return "pan";
    if (name == "TURN")
        return "turn";
    if (name == "ROLL")
        return "roll";
    if (name == "GOTO")
        return "goto";
    if (name == "STUDY")
        return "study";
    if (name == "ZOOM")
        return "zoom";
    if (name == "STRAIGHTEN")
        return "straighten";
    if (name == "VIEWPREV")
        return "prev";
    if (name == "VIEWNEXT")
        return "next";
    if (name == "VIEWTEXT")
        return "views";
    if (name == "RESTORE")
        return "restore";
    return "arrow";
}

// The logo: a sphere with a small moon whose orbit position is the frame's.
void DrawLogo(QPainter& p, const QRectF& cell, int frame, Look look, bool withName)
{
    FillBar(p, cell);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (look == Hovered || look == Pressed) {
        p.setPen(QPen(kAccent, 1));
        p.setBrush(look == Pressed ? QColor(64, 156, 255, 90) : QColor(255, 255, 255, 30));
        p.drawRoundedRect(cell.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }
    const qreal r = cell.height() * 0.28;
    const QPointF centre(cell.left() + cell.height() * 0.55, cell.center().y());
    QRadialGradient shade(centre - QPointF(r * 0.4, r * 0.4), r * 1.4);
    const bool dim = look == Disabled;
    shade.setColorAt(0, dim ? QColor(150, 150, 150) : QColor(140, 200, 255));
    shade.setColorAt(1, dim ? QColor(80, 80, 80) : kAccentDark);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(centre, r, r);
    const qreal angle = frame * 2 * M_PI / kLogoFrameCount;
    const QPointF moon = centre + QPointF(std::cos(angle) * r * 1.55, std::sin(angle) * r * 0.6);
    p.setBrush(dim ? kIconDisabled : QColor(255, 214, 90));
    p.drawEllipse(moon, r * 0.28, r * 0.28);
    if (withName) {
        p.setPen(dim ? kIconDisabled : kIcon);
        p.setFont(SmallFont(cell.height() * 0.42, true));
        p.drawText(QRectF(centre.x() + r * 1.9, cell.top(), cell.right() - centre.x() - r * 1.9,
                       cell.height()),
            Qt::AlignVCenter | Qt::AlignLeft, "orbisk");
    }
    p.restore();
}

QImage ButtonStrip(const ButtonArtwork& art, bool mini)
{
    const int width = mini ? art.miniWidth : art.fullWidth;
    const int height = mini ? art.miniHeight : art.fullHeight;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    const int cellWidth = width / 4;
    const std::string name = art.name;
    const bool logo = name == "LOGO";
    const int rows = logo ? kLogoFrameCount : 1;
    const int cellHeight = height / rows;
    for (int row = 0; row < rows; ++row) {
        for (int look = 0; look < 4; ++look) {
            const QRectF cell(look * cellWidth, row * cellHeight, cellWidth, cellHeight);
            p.setClipRect(cell);
            if (logo)
                DrawLogo(p, cell, row, Look(look), !mini);
            else
                DrawButtonLook(p, cell, PictureOf(name), art.label, Look(look), !mini);
        }
    }
    return image;
}

QImage FlyoutLabel(const ButtonArtwork& art, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBarBottom);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLabelInk, 1));
    p.setBrush(kLabelPaper);
    p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 3, 3);
    p.setPen(kLabelInk);
    const bool tall = height > width;
    if (tall) {
        // A tall label: the pictogram over the caption.
        const qreal side = width - 10;
        DrawPicture(p, PictureOf(art.name), QRectF((width - side) / 2, 4, side, side), kLabelInk);
        p.setFont(SmallFont(std::min(9.0, width / 3.6)));
        p.drawText(QRectF(1, side + 5, width - 2, height - side - 7),
            Qt::AlignCenter | Qt::TextWordWrap, art.label);
    } else {
        p.setFont(SmallFont(height * 0.62));
        p.drawText(
            QRectF(2, 0, width - 4, height), Qt::AlignCenter | Qt::TextSingleLine, art.label);
    }
    return image;
}

QImage Background(const PlainArtwork& art)
{
    const std::string name = art.name;
    QImage image(art.width, art.height, QImage::Format_RGB32);
    QPainter p(&image);
    const bool left = name.starts_with("TOOLBAR_LEFT") && name.find("CORNER") == std::string::npos;
    if (left) {
        // The left bar runs down: its shading runs across.
        QLinearGradient gradient(0, 0, art.width, 0);
        gradient.setColorAt(0, kBarTop);
        gradient.setColorAt(1, kBarBottom);
        p.fillRect(image.rect(), gradient);
        p.setPen(kBarTop.lighter(130));
        p.drawLine(0, 0, 0, art.height);
    } else {
        FillBar(p, image.rect());
        p.setPen(kBarTop.lighter(130));
        p.drawLine(0, 0, art.width, 0);
    }
    return image;
}

QImage Splash(const PlainArtwork& art)
{
    QImage image(art.width, art.height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, art.height);
    sky.setColorAt(0, QColor(20, 34, 58));
    sky.setColorAt(1, QColor(6, 10, 18));
    p.fillRect(image.rect(), sky);
    const qreal r = art.height * 0.2;
    const QPointF centre(art.width / 2.0, art.height * 0.38);
    QRadialGradient shade(centre - QPointF(r * 0.4, r * 0.4), r * 1.5);
    shade.setColorAt(0, QColor(150, 210, 255));
    shade.setColorAt(1, kAccentDark);
    p.setPen(QPen(QColor(255, 255, 255, 70), std::max(1.0, r / 14)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, r * 1.9, r * 0.55);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(centre, r, r);
    p.setBrush(QColor(255, 214, 90));
    p.drawEllipse(centre + QPointF(r * 1.55, r * 0.32), r * 0.2, r * 0.2);
    p.setPen(QColor(236, 242, 250));
    p.setFont(SmallFont(art.height * 0.17, true));
    p.drawText(
        QRectF(0, art.height * 0.62, art.width, art.height * 0.2), Qt::AlignCenter, "Orbisk");
    p.setPen(QColor(150, 170, 196));
    p.setFont(SmallFont(art.height * 0.075));
    p.drawText(QRectF(0, art.height * 0.82, art.width, art.height * 0.12), Qt::AlignCenter,
        "Loading the world...");
    return image;
}

QImage Cursor(const CursorArtwork& art)
{
    QImage image(kCursorSize, kCursorSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const std::string picture = art.picture;
    if (picture == "arrow" || picture == "anchor") {
        DrawPicture(
            p, picture, QRectF(0, 0, 26, 26).translated(picture == "anchor" ? 1 : 0, 0), Qt::black);
    } else {
        // A white halo under a black pictogram keeps it visible on any world.
        const QRectF box(5, 5, 22, 22);
        DrawPicture(p, picture, box.adjusted(-1, -1, 1, 1), QColor(255, 255, 255, 230));
        DrawPicture(p, picture, box, Qt::black);
    }
    if (art.ringed) {
        p.setPen(QPen(QColor(255, 255, 255, 230), 3.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setPen(QPen(QColor(220, 40, 40), 1.8));
        p.drawEllipse(QRectF(2, 2, 28, 28));
    }
    return image;
}

QImage AboutPicture()
{
    PlainArtwork art { "ABOUT", 96, 96 };
    QImage image(art.width, art.height, QImage::Format_RGB32);
    QPainter p(&image);
    DrawLogo(p, QRectF(0, 0, 96, 96), 3, Normal, false);
    return image;
}

QImage HomePageButton(bool down)
{
    QImage image(96, 24, QImage::Format_RGB32);
    QPainter p(&image);
    // The caption beside the pictogram, not over it.
    DrawButtonLook(p, QRectF(0, 0, 96, 24), "restore", "Home Page", down ? Pressed : Normal, true);
    return image;
}

// The 8-bit screens' variant: the same picture with a colour table.
QImage ToPalette(const QImage& image)
{
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

struct Entry {
    std::string name;
    QByteArray png;
};

void Add(std::vector<Entry>& entries, const std::string& name, const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    entries.push_back({ name, bytes });
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output.cpp> [<png folder>]\n", argv[0]);
        return 2;
    }
    std::vector<Entry> entries;
    for (const ButtonArtwork& art : kButtonArtwork) {
        const std::string name = art.name;
        for (bool mini : { false, true }) {
            const QImage strip = ButtonStrip(art, mini);
            const std::string base = name + (mini ? "_MINI" : "");
            Add(entries, base + "_24", strip);
            Add(entries, base + "_8", ToPalette(strip));
        }
        if (art.flyoutWidth > 0) {
            const QImage label = FlyoutLabel(art, art.flyoutWidth, art.flyoutHeight);
            Add(entries, name + "_FLYOUT_24", label);
            Add(entries, name + "_FLYOUT_8",
                ToPalette(FlyoutLabel(art, art.flyout8Width, art.flyout8Height)));
        }
    }
    for (const PlainArtwork& art : kPlainArtwork) {
        const std::string name = art.name;
        const QImage image = name.starts_with("SPLASH") ? Splash(art) : Background(art);
        Add(entries, name + "_24", image);
        Add(entries, name + "_8", ToPalette(image));
    }
    for (const CursorArtwork& art : kCursorArtwork)
        Add(entries, "CURSOR_" + std::to_string(art.id), Cursor(art));
    Add(entries, "ABOUT", AboutPicture());
    Add(entries, "HOMEPAGEU", HomePageButton(false));
    Add(entries, "HOMEPAGED", HomePageButton(true));

    if (argc >= 3) {
        for (const Entry& entry : entries) {
            QFile file(
                QString::fromUtf8(argv[2]) + "/" + QString::fromStdString(entry.name) + ".png");
            if (file.open(QIODevice::WriteOnly))
                file.write(entry.png);
        }
    }

    std::string source = "// Generated by the artwork generator: do not edit.\n"
                         "#include \"control/view/ViewArtworkData.h\"\n\n"
                         "#include <cstring>\n\nnamespace orbisk::control {\n\nnamespace {\n\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        source += "const unsigned char kImage" + std::to_string(i) + "[] = {";
        const QByteArray& png = entries[i].png;
        for (qsizetype b = 0; b < png.size(); ++b) {
            if (b % 24 == 0)
                source += "\n    ";
            source += std::to_string(int(uint8_t(png[b]))) + ",";
        }
        source += "\n};\n";
    }
    source += "\nstruct Named {\n    const char* name;\n    const unsigned char* data;\n"
              "    size_t size;\n};\n\nconst Named kImages[] = {\n";
    for (size_t i = 0; i < entries.size(); ++i)
        source += "    { \"" + entries[i].name + "\", kImage" + std::to_string(i)
            + ", sizeof(kImage" + std::to_string(i) + ") },\n";
    source += "};\n\n} // namespace\n\n"
              "std::span<const uint8_t> FindViewArtwork(std::string_view name)\n{\n"
              "    for (const Named& image : kImages) {\n"
              "        if (name == image.name)\n"
              "            return { image.data, image.size };\n"
              "    }\n    return {};\n}\n\n} // namespace orbisk::control\n";
    QFile out(QString::fromUtf8(argv[1]));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(source.data(), qsizetype(source.size()));
    return out.error() == QFile::NoError ? 0 : 1;
}
