// tindleblocks-art OUTDIR: draws every TindleBlocks picture with QPainter and writes it as a BMP
// file at the size and colour depth the program's windows expect: the buttons and their pressed
// forms, the volume slider, the activity pictures, the coloring-book pages, and the pictures that
// the windows show at rest (block, titles, logo, dart game, printer, cursor, icon).

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;

// The background of every window of the program; pictures blend into it.
const QColor kWindowRed(204, 0, 0);
const QColor kYellow(255, 214, 26);
const QColor kInk(20, 30, 115);
// Callers pick from these eight with an index taken modulo 8, written out as a number, so a colour
// added or removed here means changing them too. A step of 3 runs through all eight before one
// repeats; a step of 2 comes back to its first colour at the fifth picture.
const std::vector<QColor> kPalette
    = { QColor(237, 46, 46), QColor(255, 140, 26), QColor(255, 214, 26), QColor(64, 191, 77),
          QColor(51, 115, 242), QColor(153, 77, 217), QColor(255, 115, 179), QColor(26, 179, 179) };

QString g_root;
// Counts pictures that could not be written. Drawing goes on after a failure, and main turns a
// count above zero into exit code 1.
int g_failures = 0;

// Sizes are in pixels, so the layouts do not depend on a screen's resolution. The fraction is cut
// off: a balloon of radius 16 with one letter asks for 17.6 and gets 17. At least 1 must remain,
// as Qt rejects a pixel size of zero.
QFont Font(double pixelSize, bool bold = true)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setBold(bold);
    return font;
}

// Depth 24, 8, 4 (sixteen colours) or 1 (black lines on white).
void Save(const QImage& picture, const QString& relative, int depth)
{
    QImage out;
    switch (depth) {
    case 24:
        // Qt's BMP writer stores a 32-bit image with 24 bits a pixel, so dropping the alpha
        // channel here is enough.
        out = picture.convertToFormat(QImage::Format_RGB32);
        break;
    case 8:
        // Each pixel takes the nearest colour of the table instead of a dithered mix, which keeps
        // the flat window red and the flat sky free of speckles.
        out = picture.convertToFormat(
            QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
        break;
    case 4: {
        // A fixed palette of sixteen colours: the writer stores an eight-bit picture of at most
        // sixteen colours with four bits a pixel.
        QList<QRgb> table = { qRgb(0, 0, 0), qRgb(128, 0, 0), qRgb(0, 128, 0), qRgb(128, 128, 0),
            qRgb(0, 0, 128), qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0),
            qRgb(0, 0, 255), qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255) };
        // Takes the place of the dark red, so that the window's background has an exact entry and
        // the picture's edge does not show against the window.
        table[1] = kWindowRed.rgb();
        out = picture.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
        break;
    }
    case 1:
        out = picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        break;
    }
    const QString path = g_root + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    if (!out.save(path, "BMP")) {
        std::fprintf(stderr, "tindleblocks-art: cannot write %s\n", qPrintable(path));
        ++g_failures;
    }
}

// An opaque fill matters: the smoothed edges drawn later mix with this colour, and the BMP files
// keep no transparency that could do it afterwards.
QImage Canvas(int width, int height, const QColor& fill)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// Runs the drawing at once and ends the painter before returning, so the image is complete when
// the caller saves it, and a lambda may capture the caller's locals by reference.
void Draw(QImage& image, const std::function<void(QPainter&)>& paint)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter);
}

// Ten points 36 degrees apart, alternating between the full radius and the inner share of it. The
// first lies at -90 degrees, which is straight up because y grows downwards: with radius 20 it is
// 20 above the centre, and the next, at -54 degrees, is only 8.4 away from the centre.
QPainterPath StarPath(QPointF centre, double radius, double inner = 0.42)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double angle = -kPi / 2 + i * kPi / 5;
        const double r = (i % 2 ? inner : 1.0) * radius;
        const QPointF p(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

void PaintStar(QPainter& painter, QPointF centre, double radius)
{
    QRadialGradient shine(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.3);
    shine.setColorAt(0, QColor(255, 250, 190));
    shine.setColorAt(1, QColor(255, 200, 0));
    painter.setPen(QPen(QColor(190, 110, 0), std::max(1.0, radius / 10)));
    painter.setBrush(shine);
    painter.drawPath(StarPath(centre, radius));
}

void PaintRays(QPainter& painter, QPointF centre, double inner, double outer)
{
    painter.setPen(
        QPen(QColor(255, 245, 160), std::max(1.5, outer / 12), Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 12; ++i) {
        const double a = i * kPi / 6 + kPi / 12;
        painter.drawLine(
            QPointF(centre.x() + inner * std::cos(a), centre.y() + inner * std::sin(a)),
            QPointF(centre.x() + outer * std::cos(a), centre.y() + outer * std::sin(a)));
    }
}

// Leaves its font and pen set on the painter, so whatever is outlined after a caption needs a pen
// of its own. Other flags can move the text away from the centre.
void CentredText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
    const QColor& color, int flags = Qt::AlignCenter)
{
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, flags, text);
}

// A toy block seen from a little above and to the right, with a letter on each visible face.
void PaintBlock(QPainter& painter, const QRectF& box, const QString& front, const QColor& color,
    const QString& top = QString(), const QString& side = QString())
{
    // The slanted faces take 22 per cent of the width and the front gets the rest: a box 113 wide
    // gives a depth of 24.86 and a front 88.14 wide.
    const double depth = box.width() * 0.22;
    const QRectF face(box.left(), box.top() + depth, box.width() - depth, box.height() - depth);
    QPolygonF topFace({ face.topLeft(), QPointF(face.left() + depth, box.top()),
        QPointF(box.right(), box.top()), face.topRight() });
    QPolygonF sideFace({ face.topRight(), QPointF(box.right(), box.top()),
        QPointF(box.right(), box.bottom() - depth), face.bottomRight() });
    painter.setPen(QPen(color.darker(170), std::max(1.0, box.width() / 60)));
    painter.setBrush(color.lighter(135));
    painter.drawPolygon(topFace);
    painter.setBrush(color.darker(130));
    painter.drawPolygon(sideFace);
    QLinearGradient light(face.topLeft(), face.bottomRight());
    light.setColorAt(0, color.lighter(115));
    light.setColorAt(1, color);
    painter.setBrush(light);
    painter.drawRoundedRect(face, face.width() * 0.06, face.width() * 0.06);
    // Labels are dark on light colours and white on dark ones. qGray weighs the channels 11, 16
    // and 5 out of 32: the palette's yellow comes to 198 and gets ink, its blue comes to 112 and
    // gets white.
    const QColor label = qGray(color.rgb()) > 150 ? kInk : Qt::white;
    CentredText(painter, face, front, Font(face.height() * (front.size() > 1 ? 0.5 : 0.72)), label);
    if (!top.isEmpty()) {
        // The letter is drawn in an upright square about the origin, which is first moved to the
        // middle of the slanted face; scaling then flattens it around that point. Without the
        // restore, the side letter would be squashed and moved as well.
        painter.save();
        painter.translate(face.left() + face.width() / 2 + depth / 2, box.top() + depth / 2);
        painter.scale(1, 0.4);
        CentredText(painter,
            QRectF(-face.width() / 2, -face.width() / 2, face.width(), face.width()), top,
            Font(face.width() * 0.5), label);
        painter.restore();
    }
    if (!side.isEmpty()) {
        painter.save();
        painter.translate(face.right() + depth / 2, face.top() + face.height() / 2 - depth / 2);
        painter.scale(0.4, 1);
        CentredText(painter,
            QRectF(-face.height() / 2, -face.height() / 2, face.height(), face.height()), side,
            Font(face.height() * 0.5), label);
        painter.restore();
    }
}

void PaintBalloon(
    QPainter& painter, QPointF centre, double radius, const QColor& color, const QString& text)
{
    // The string is drawn first, so that the knot covers its upper end. It reaches 2.6 radii below
    // the centre, 41.6 pixels for a radius of 16, which is the room a caller has to leave.
    painter.setPen(QPen(QColor(230, 230, 230), 1.5));
    painter.drawLine(
        centre + QPointF(0, radius * 1.2), centre + QPointF(radius * 0.1, radius * 2.6));
    QRadialGradient shine(centre - QPointF(radius * 0.35, radius * 0.45), radius * 1.4);
    shine.setColorAt(0, color.lighter(170));
    shine.setColorAt(1, color);
    painter.setPen(QPen(color.darker(150), 1));
    painter.setBrush(shine);
    painter.drawEllipse(centre, radius, radius * 1.2);
    painter.drawPolygon(QPolygonF(
        { centre + QPointF(0, radius * 1.15), centre + QPointF(-radius * 0.15, radius * 1.35),
            centre + QPointF(radius * 0.15, radius * 1.35) }));
    CentredText(painter, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
        text, Font(radius * (text.size() > 1 ? 0.7 : 1.1)),
        qGray(color.rgb()) > 150 ? kInk : QColor(Qt::white));
}

void PaintBell(
    QPainter& painter, QPointF centre, double size, const QColor& color, const QString& text)
{
    // The outline runs from the crown down the left side, across the rim and up the right, whose
    // control points mirror the left's and must change with them.
    QPainterPath bell;
    bell.moveTo(centre + QPointF(-size * 0.15, -size * 0.5));
    bell.cubicTo(centre + QPointF(-size * 0.45, -size * 0.45),
        centre + QPointF(-size * 0.3, size * 0.2), centre + QPointF(-size * 0.55, size * 0.4));
    bell.lineTo(centre + QPointF(size * 0.55, size * 0.4));
    bell.cubicTo(centre + QPointF(size * 0.3, size * 0.2),
        centre + QPointF(size * 0.45, -size * 0.45), centre + QPointF(size * 0.15, -size * 0.5));
    bell.closeSubpath();
    painter.setBrush(QColor(240, 190, 40));
    painter.setPen(QPen(QColor(150, 100, 0), 1));
    // The clapper is drawn before the body, which hides all but the part below the rim: it spans
    // 0.35 to 0.55 of the size below the centre, and the rim lies at 0.4.
    painter.drawEllipse(centre + QPointF(0, size * 0.45), size * 0.1, size * 0.1);
    QLinearGradient shine(centre - QPointF(size * 0.5, 0), centre + QPointF(size * 0.5, 0));
    shine.setColorAt(0, color.lighter(150));
    shine.setColorAt(1, color.darker(115));
    painter.setPen(QPen(color.darker(160), 1.5));
    painter.setBrush(shine);
    painter.drawPath(bell);
    CentredText(painter, QRectF(centre.x() - size / 2, centre.y() - size * 0.3, size, size * 0.6),
        text, Font(size * 0.4), qGray(color.rgb()) > 150 ? kInk : QColor(Qt::white));
}

void PaintBoat(
    QPainter& painter, QPointF centre, double size, const QColor& color, const QString& text)
{
    painter.setPen(QPen(QColor(90, 50, 20), 1.5));
    painter.setBrush(QColor(160, 95, 40));
    painter.drawPolygon(QPolygonF({ centre + QPointF(-size * 0.55, size * 0.2),
        centre + QPointF(size * 0.55, size * 0.2), centre + QPointF(size * 0.4, size * 0.45),
        centre + QPointF(-size * 0.4, size * 0.45) }));
    painter.drawLine(centre + QPointF(0, size * 0.2), centre + QPointF(0, -size * 0.55));
    painter.setBrush(color);
    painter.setPen(QPen(color.darker(150), 1));
    const QPolygonF sail({ centre + QPointF(size * 0.04, -size * 0.55),
        centre + QPointF(size * 0.45, size * 0.12), centre + QPointF(size * 0.04, size * 0.12) });
    painter.drawPolygon(sail);
    CentredText(painter,
        QRectF(centre.x() + size * 0.04, centre.y() - size * 0.2, size * 0.3, size * 0.3), text,
        Font(size * 0.22), qGray(color.rgb()) > 150 ? kInk : QColor(Qt::white));
}

void PaintFlower(
    QPainter& painter, QPointF centre, double size, const QColor& color, const QString& text)
{
    painter.setPen(QPen(QColor(40, 140, 50), size * 0.06));
    painter.drawLine(centre, centre + QPointF(0, size));
    painter.setPen(QPen(color.darker(140), 1));
    painter.setBrush(color);
    // Six petals 60 degrees apart, their centres 0.28 of the size out and their radius 0.2, so
    // neighbours overlap and the flower reaches 0.48. Their inner ends, 0.08 from the centre,
    // vanish under the middle of radius 0.22.
    for (int i = 0; i < 6; ++i) {
        const double a = i * kPi / 3;
        painter.drawEllipse(centre + QPointF(size * 0.28 * std::cos(a), size * 0.28 * std::sin(a)),
            size * 0.2, size * 0.2);
    }
    painter.setBrush(kYellow);
    painter.drawEllipse(centre, size * 0.22, size * 0.22);
    CentredText(painter,
        QRectF(centre.x() - size * 0.2, centre.y() - size * 0.2, size * 0.4, size * 0.4), text,
        Font(size * 0.26), kInk);
}

// A flat sky for pictures of 256 colours, where a gradient would fall into bands.
void PaintSky(QPainter& painter, const QRectF& box, double horizon = 0.6, bool flat = false)
{
    // The horizon is a share of the box's height: 0.6 of a picture 257 high puts the sky above
    // 154.2 and the grass below. Scenes place their things by that line.
    QLinearGradient sky(box.topLeft(), QPointF(box.left(), box.top() + box.height() * horizon));
    sky.setColorAt(0, QColor(90, 158, 255));
    sky.setColorAt(1, QColor(235, 245, 255));
    const QRectF skyBox(box.left(), box.top(), box.width(), box.height() * horizon);
    if (flat)
        painter.fillRect(skyBox, QColor(150, 200, 255));
    else
        painter.fillRect(skyBox, sky);
    painter.fillRect(QRectF(box.left(), box.top() + box.height() * horizon, box.width(),
                         box.height() * (1 - horizon)),
        QColor(110, 200, 90));
}

// ---- Buttons ----

void Button(const QString& name, const QString& caption, bool pressed)
{
    QImage image = Canvas(96, 50, kWindowRed);
    Draw(image, [&](QPainter& painter) {
        // Pressed, the face moves one pixel right and two down and loses its shadow, which makes
        // it look pushed in. The right edge stays at 92 in both forms.
        const QRectF body = pressed ? QRectF(4, 5, 88, 42) : QRectF(3, 3, 89, 42);
        if (!pressed) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(120, 0, 0));
            painter.drawRoundedRect(body.translated(2, 3), 18, 18);
        }
        QLinearGradient fill(body.topLeft(), body.bottomLeft());
        fill.setColorAt(0, pressed ? QColor(255, 170, 60) : QColor(255, 240, 140));
        fill.setColorAt(1, pressed ? QColor(255, 120, 0) : QColor(255, 196, 0));
        painter.setPen(QPen(pressed ? QColor(255, 255, 255) : QColor(150, 80, 0), 2));
        painter.setBrush(fill);
        painter.drawRoundedRect(body, 18, 18);
        CentredText(painter, body, caption, Font(19), pressed ? QColor(Qt::white) : kInk);
    });
    // The pressed picture has the plain one's name with an H before the extension: btnPlay.bmp and
    // btnPlayH.bmp. Arrows and star buttons follow the same rule.
    Save(image, "Tindleblocks/bmps/" + name + (pressed ? "H" : "") + ".bmp", 24);
}

void Arrow(const QString& name, bool right, bool pressed)
{
    QImage image = Canvas(50, 50, kWindowRed);
    Draw(image, [&](QPainter& painter) {
        const QPointF centre = pressed ? QPointF(25.5, 26) : QPointF(24.5, 24.5);
        if (!pressed) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(120, 0, 0));
            painter.drawEllipse(centre + QPointF(1.5, 2), 21, 21);
        }
        QRadialGradient fill(centre - QPointF(6, 8), 28);
        fill.setColorAt(0, pressed ? QColor(180, 255, 160) : QColor(140, 230, 120));
        fill.setColorAt(1, pressed ? QColor(40, 190, 60) : QColor(30, 150, 50));
        painter.setPen(QPen(pressed ? QColor(255, 230, 0) : QColor(10, 90, 20), pressed ? 3 : 2));
        painter.setBrush(fill);
        painter.drawEllipse(centre, 21, 21);
        // Multiplies each x offset, so one list of points serves both arrows: the tip lies at +12
        // for the right one and at -12 for the left one.
        const double d = right ? 1 : -1;
        QPolygonF arrow({ centre + QPointF(-9 * d, -5), centre + QPointF(1 * d, -5),
            centre + QPointF(1 * d, -11), centre + QPointF(12 * d, 0), centre + QPointF(1 * d, 11),
            centre + QPointF(1 * d, 5), centre + QPointF(-9 * d, 5) });
        painter.setPen(QPen(QColor(10, 80, 20), 1.5));
        painter.setBrush(Qt::white);
        painter.drawPolygon(arrow);
    });
    Save(image, "Tindleblocks/bmps/" + name + (pressed ? "H" : "") + ".bmp", 24);
}

// The stars keep their place and size in both forms; only the rays tell a lit button from a plain
// one. A count other than 1 or 2 draws three stars.
void StarButton(const QString& name, int stars, bool lit)
{
    QImage image = Canvas(80, 60, kWindowRed);
    Draw(image, [&](QPainter& painter) {
        std::vector<QPointF> centres;
        double radius = 0;
        if (stars == 1) {
            centres = { { 40, 30 } };
            // Small enough for the rays to fit: they reach 1.55 times the radius, 29.45 pixels,
            // and the star's centre is 30 from the upper and the lower edge.
            radius = 19;
        } else if (stars == 2) {
            centres = { { 24, 32 }, { 56, 32 } };
            radius = 14;
        } else {
            centres = { { 16, 36 }, { 40, 24 }, { 64, 36 } };
            radius = 12;
        }
        if (lit) {
            for (QPointF c : centres)
                PaintRays(painter, c, radius * 1.05, radius * 1.55);
        }
        for (QPointF c : centres)
            PaintStar(painter, c, radius);
    });
    Save(image, "Tindleblocks/bmps/" + name + (lit ? "H" : "") + ".bmp", 24);
}

// One piece of the volume slider's track, 40 x 35; the knob marks the chosen level.
void SliderPiece(const QString& file, int piece, bool knob)
{
    QImage image = Canvas(40, 35, kWindowRed);
    Draw(image, [&](QPainter& painter) {
        QPainterPath track;
        // An end piece keeps its rounded end in the picture; elsewhere the track runs 10 pixels
        // past the edge, where its rounding is cut off, so that neighbouring pieces join without a
        // gap.
        const double left = piece == 0 ? 4 : -10;
        const double right = piece == 3 ? 36 : 50;
        track.addRoundedRect(QRectF(left, 13, right - left, 9), 4.5, 4.5);
        painter.setPen(QPen(QColor(110, 0, 0), 1.5));
        painter.setBrush(QColor(255, 235, 200));
        painter.drawPath(track);
        // Loudness grows from left to right: the track fills in yellow up to this piece.
        painter.setPen(Qt::NoPen);
        // The alpha rises by 50 a piece: 90, 140, 190 and 240 for pieces 0 to 3. A fifth piece
        // would pass the limit of 255.
        painter.setBrush(QColor(255, 200, 0, 90 + 50 * piece));
        // The fill stays two pixels inside a rounded end but runs to the very edge where another
        // piece follows: from 6 to 40 in piece 0, from 0 to 34 in piece 3.
        painter.drawRect(QRectF(
            std::max(left + 2, 0.0), 15, std::min(right - 2, 40.0) - std::max(left + 2, 0.0), 5));
        if (knob) {
            QRadialGradient fill(QPointF(17, 13), 16);
            fill.setColorAt(0, QColor(160, 200, 255));
            fill.setColorAt(1, QColor(30, 80, 220));
            painter.setPen(QPen(Qt::white, 2));
            painter.setBrush(fill);
            painter.drawEllipse(QPointF(20, 17.5), 11, 11);
        }
    });
    Save(image, "Tindleblocks/bmps/" + file, 24);
}

// ---- Activity pictures ----

struct Activity {
    QString folder;
    // Three digits kept as text, since the leading zeros belong to the file names, as in
    // imgLS003.bmp and txtLS003.bmp.
    QString number;
    QString title;
    QString instructions;
    // Paints the activity's own things after the sky and before the frame. It is called only once
    // the whole list is built, so it must hold copies of local strings, not references.
    std::function<void(QPainter&, const QRectF&)> scene;
};

void ActivityPictures(const Activity& activity)
{
    QImage preview = Canvas(369, 257, kWindowRed);
    Draw(preview, [&](QPainter& painter) {
        const QRectF box(0, 0, 369, 257);
        PaintSky(painter, box);
        activity.scene(painter, box);
        painter.setPen(QPen(kYellow, 5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), 12, 12);
    });
    Save(preview, activity.folder + "/imgLS" + activity.number + ".bmp", 24);

    QImage text = Canvas(217, 401, kWindowRed);
    Draw(text, [&](QPainter& painter) {
        const QRectF card(6, 6, 205, 389);
        painter.setPen(QPen(kYellow, 4));
        painter.setBrush(QColor(255, 250, 235));
        painter.drawRoundedRect(card, 16, 16);
        CentredText(painter, QRectF(14, 18, 189, 90), activity.title, Font(24), QColor(200, 20, 20),
            Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap);
        painter.setPen(QPen(QColor(255, 190, 0), 3));
        painter.drawLine(QPointF(40, 114), QPointF(177, 114));
        CentredText(painter, QRectF(18, 126, 181, 200), activity.instructions, Font(16, false),
            kInk, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
        PaintStar(painter, QPointF(60, 352), 16);
        PaintStar(painter, QPointF(108, 346), 20);
        PaintStar(painter, QPointF(156, 352), 16);
    });
    Save(text, activity.folder + "/txtLS" + activity.number + ".bmp", 24);
}

void AllActivities()
{
    const QString vowels = "AEIOU";
    std::vector<Activity> activities = {
        { "Tindleblocks/Wyn", "003", "The Letter Carousel",
            "Round and round go the letters! Click a letter and it tells you its name.",
            [](QPainter& p, const QRectF&) {
                p.setPen(QPen(QColor(150, 20, 20), 1.5));
                p.setBrush(QColor(235, 40, 40));
                p.drawPolygon(QPolygonF({ QPointF(184, 20), QPointF(320, 90), QPointF(48, 90) }));
                p.setBrush(QColor(255, 215, 30));
                p.drawRect(QRectF(178, 90, 12, 95));
                p.setBrush(QColor(255, 115, 180));
                p.drawEllipse(QRectF(40, 165, 290, 55));
                // Seven balloons in a shallow arc: the middle one stands at y 176 and each step
                // outwards raises it by 4, up to 164 at the ends.
                for (int i = 0; i < 7; ++i) {
                    const double x = 62 + i * 41;
                    PaintBalloon(p, QPointF(x, 176 + std::abs(i - 3) * -4), 16,
                        kPalette[(i * 3) % 8], QString(QChar('A' + i)));
                }
            } },
        { "Tindleblocks/Wyn", "004", "Big and Little Letters",
            "Every letter has a big and a little form. Click a block to hear the letter's name.",
            [](QPainter& p, const QRectF&) {
                const char* pairs[] = { "Aa", "Bb", "Cc", "Dd", "Ee", "Ff", "Gg", "Hh" };
                for (int i = 0; i < 8; ++i)
                    PaintBlock(p, QRectF(18 + (i % 4) * 86, 22 + (i / 4) * 110, 78, 78), pairs[i],
                        kPalette[(i * 3) % 8]);
            } },
        { "Tindleblocks/Vowels/Games", "005", "The Vowel Bells",
            "Ring a bell! Each bell sings the sound of its vowel: a, e, i, o, u.",
            [vowels](QPainter& p, const QRectF&) {
                // A bell is 1.1 times its size wide, 72.6 pixels, and the centres are 72 apart:
                // hanging every second one 24 lower keeps the rims from touching.
                for (int i = 0; i < 5; ++i)
                    PaintBell(p, QPointF(40 + i * 72, 100 + (i % 2) * 24), 66,
                        kPalette[(i * 2 + 2) % 8], vowels.mid(i, 1));
            } },
        { "Tindleblocks/Vowels/Games", "006", "The Vowel Boats",
            "Five little boats sail on the sea. Click a boat to hear its vowel.",
            [vowels](QPainter& p, const QRectF&) {
                // Painted before the boats, whose hulls then cross the water's edge: with size 70
                // the first hull runs from 164 to 181.5, and the sea starts at 170.
                p.fillRect(QRectF(0, 170, 369, 87), QColor(40, 110, 230));
                for (int i = 0; i < 5; ++i)
                    PaintBoat(p, QPointF(40 + i * 72, 150 + (i % 2) * 8), 70,
                        kPalette[(i * 2 + 2) % 8], vowels.mid(i, 1));
            } },
        { "Tindleblocks/Vowels/Games", "007", "The Vowel Flowers",
            "Click a flower and watch it grow while it says its vowel.",
            [vowels](QPainter& p, const QRectF&) {
                // The stems are as long as the size, so a flower at height 100 ends at 170, inside
                // the grass that begins at 154.2.
                for (int i = 0; i < 5; ++i)
                    PaintFlower(p, QPointF(40 + i * 72, 100 + (i % 2) * 20), 70,
                        kPalette[(i * 2 + 2) % 8], vowels.mid(i, 1));
            } },
    };
    const char consonants[] = "BDM";
    const char* titles[] = { "The B Sounds", "The D Sounds", "The M Sounds" };
    for (int c = 0; c < 3; ++c) {
        const QString consonant(QChar(consonants[c]));
        // Numbers go on from 007. Keeping the last three characters drops the surplus zero once
        // the number has two digits: 008 and 009 stay as they are, and 0010 becomes 010.
        activities.push_back(
            { "Tindleblocks/Phonemes/Games", QString("00%1").arg(8 + c).right(3), titles[c],
                "Put " + consonant + " with a vowel and you get a sound! Click a balloon to hear "
                    + consonant + "a, " + consonant.toLower() + "e, " + consonant.toLower() + "i, "
                    + consonant.toLower() + "o and " + consonant.toLower() + "u.",
                [consonant, vowels](QPainter& p, const QRectF&) {
                    PaintBlock(p, QRectF(152, 12, 64, 64), consonant, kPalette[0]);
                    for (int i = 0; i < 5; ++i)
                        PaintBalloon(p, QPointF(40 + i * 72, 130 + (i % 2) * 14), 28,
                            kPalette[(i * 2 + 1) % 8], consonant + vowels.mid(i, 1));
                } });
    }
    for (const Activity& activity : activities)
        ActivityPictures(activity);
}

// ---- Coloring book ----

// A page of outline letters, each with its word, for a child to colour in: black lines on white.
void ColoringPage(const QString& letters)
{
    // Indexed by the letter's distance from A, so the list needs all 26 entries in order and the
    // page's letters must be capitals from A to Z: Q is 16 places after A and gives queen.
    static const char* const kWords[26] = { "apple", "ball", "cat", "dog", "egg", "fish", "goat",
        "hat", "igloo", "jam", "kite", "lion", "moon", "nest", "owl", "pig", "queen", "rain", "sun",
        "tree", "umbrella", "van", "whale", "fox", "yo-yo", "zebra" };
    QImage image = Canvas(1300, 1000, Qt::white);
    Draw(image, [&](QPainter& painter) {
        painter.setPen(QPen(Qt::black, 5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(20, 20, 1260, 960), 40, 40);
        for (int i = 0; i < 14; ++i) {
            painter.setPen(QPen(Qt::black, 3));
            painter.drawPath(StarPath(QPointF(80 + i * 88.5, 62), 22));
            painter.drawPath(StarPath(QPointF(80 + i * 88.5, 938), 22));
        }
        const int count = static_cast<int>(letters.size());
        // Four letters make two rows of two, with cells 570 by 390; otherwise there is one row of
        // three, with cells 380 by 780. A group needs three or four letters to fill its page.
        const int columns = count == 4 ? 2 : 3;
        const int rows = count == 4 ? 2 : 1;
        const double cellWidth = 1140.0 / columns;
        const double cellHeight = 780.0 / rows;
        for (int i = 0; i < count; ++i) {
            const QChar letter = letters[i];
            const QRectF cell(80 + (i % columns) * cellWidth, 110 + (i / columns) * cellHeight,
                cellWidth, cellHeight);
            // As a path, the text can be traced with the pen and left empty inside; drawText would
            // fill the letters.
            QPainterPath outline;
            const QString pair = QString(letter) + letter.toLower();
            QFont big = Font(rows == 2 ? 250 : 210);
            QFontMetricsF metrics(big);
            const double width = metrics.horizontalAdvance(pair);
            // Leaves room for the word under the letters: in the upper row of two the baseline is
            // at 367.4 and the word's at 467.4, above the second row, which starts at 500.
            const double baseline = cell.top() + cell.height() * (rows == 2 ? 0.66 : 0.58);
            outline.addText(QPointF(cell.center().x() - width / 2, baseline), big, pair);
            painter.setPen(QPen(Qt::black, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(outline);
            QPainterPath word;
            const QString text = kWords[letter.unicode() - 'A'];
            // The word is printed solid, for reading; the letters above it are for colouring.
            QFont small = Font(rows == 2 ? 70 : 80, false);
            word.addText(
                QPointF(cell.center().x() - QFontMetricsF(small).horizontalAdvance(text) / 2,
                    baseline + (rows == 2 ? 100 : 150)),
                small, text);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawPath(word);
        }
    });
    Save(image, "Tindleblocks/Bmps/prnt" + letters + ".bmp", 1);
}

// ---- Pictures of the windows' design ----

void TitleBalls(const QString& file, const QString& word, int width, int height)
{
    QImage image = Canvas(width, height, kWindowRed);
    Draw(image, [&](QPainter& painter) {
        const double step = static_cast<double>(width) / word.size();
        // The smaller of the letter's share of the width and the height sets the ball's size, with
        // 2 pixels left free around it: BLOCKS on 321 by 60 has shares of 53.5 and a radius of
        // 24.75, while PHONEMES on 400 by 50 gets 23.
        const double radius = std::min(step, static_cast<double>(height)) / 2 - 2;
        for (int i = 0; i < word.size(); ++i) {
            const QPointF centre(step * (i + 0.5), height / 2.0);
            QRadialGradient shine(centre - QPointF(radius * 0.35, radius * 0.4), radius * 1.2);
            shine.setColorAt(0, QColor(110, 110, 110));
            shine.setColorAt(1, Qt::black);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shine);
            painter.drawEllipse(centre, radius, radius);
            CentredText(painter,
                QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                word.mid(i, 1), Font(radius * 1.25), Qt::white);
        }
    });
    Save(image, "Tindleblocks/design/" + file, 8);
}

void DesignPictures()
{
    QImage cube = Canvas(125, 125, kWindowRed);
    Draw(cube,
        [](QPainter& p) { PaintBlock(p, QRectF(6, 6, 113, 113), "A", kPalette[4], "B", "C"); });
    Save(cube, "Tindleblocks/design/imgCube.bmp", 24);

    const std::pair<QString, QString> groups[] = { { "ABCD", "A" }, { "EFGH", "E" },
        { "IJKL", "I" }, { "MNOP", "M" }, { "QRS", "Q" }, { "TUVW", "T" }, { "XYZ", "X" } };
    int index = 0;
    // The group's first three letters go on the front, top and side, so ABCD shows A, B and C, and
    // D appears only in the file's name.
    for (const auto& [group, front] : groups) {
        QImage block = Canvas(125, 125, kWindowRed);
        Draw(block, [&](QPainter& p) {
            PaintBlock(p, QRectF(6, 6, 113, 113), group.left(1), kPalette[(index * 3 + 1) % 8],
                group.mid(1, 1), group.mid(2, 1));
        });
        Save(block, "Tindleblocks/design/img" + group + ".bmp", 24);
        ++index;
    }

    TitleBalls("imgAlphabet.bmp", "BLOCKS", 321, 60);
    TitleBalls("imgVowels.bmp", "VOWELS", 350, 60);
    TitleBalls("imgTwo.bmp", "PHONEMES", 400, 50);

    QImage logo = Canvas(788, 60, kWindowRed);
    Draw(logo, [](QPainter& p) {
        const QString name = "TindleBlocks";
        // Blocks of 52 pixels stand 46 apart, so each covers a strip 6 wide of the one before. The
        // twelve end at 676, short of the right star, whose left tip is at about 685.
        for (int i = 0; i < name.size(); ++i)
            PaintBlock(p, QRectF(118 + i * 46, 4, 52, 52), name.mid(i, 1), kPalette[(i * 3) % 8]);
        PaintStar(p, QPointF(80, 30), 24);
        PaintStar(p, QPointF(708, 30), 24);
    });
    Save(logo, "Tindleblocks/design/imgLogo.bmp", 24);

    QImage dart = Canvas(369, 254, kWindowRed);
    Draw(dart, [](QPainter& p) {
        PaintSky(p, QRectF(0, 0, 369, 254), 0.6, true);
        const QString vowels = "AEIOU";
        // Under each balloon stands a dart: the shaft, then the point from 190 up to 176, then the
        // fins, in the balloon's colour, over the shaft's lower end. Both colours use the same
        // palette expression and have to change together.
        for (int i = 0; i < 5; ++i) {
            const double x = 40 + i * 72;
            PaintBalloon(
                p, QPointF(x, 60 + (i % 2) * 10), 26, kPalette[(i * 2 + 1) % 8], vowels.mid(i, 1));
            p.setPen(QPen(QColor(120, 120, 130), 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(x, 190), QPointF(x, 235));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(190, 190, 200));
            p.drawPolygon(QPolygonF({ QPointF(x - 6, 190), QPointF(x + 6, 190), QPointF(x, 176) }));
            p.setBrush(kPalette[(i * 2 + 1) % 8]);
            p.drawPolygon(QPolygonF({ QPointF(x, 222), QPointF(x - 9, 240), QPointF(x + 9, 240) }));
        }
        p.setPen(QPen(kYellow, 5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2.5, 2.5, 364, 249), 12, 12);
    });
    Save(dart, "Tindleblocks/design/imgDart.bmp", 8);

    QImage printer = Canvas(66, 58, kWindowRed);
    Draw(printer, [](QPainter& p) {
        // Hard edges keep the drawing to black, white, two greys and green, which are all in
        // Save's table of sixteen, so none is shifted on conversion.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(16, 4, 34, 20);
        p.setBrush(QColor(192, 192, 192));
        p.drawRect(4, 20, 58, 24);
        p.setBrush(QColor(128, 128, 128));
        p.drawRect(4, 40, 58, 8);
        p.setBrush(Qt::white);
        p.drawRect(14, 44, 38, 12);
        p.setPen(QPen(Qt::black, 1));
        for (int y = 47; y <= 53; y += 3)
            p.drawLine(18, y, 46, y);
        p.setBrush(QColor(0, 255, 0));
        p.drawRect(52, 26, 5, 4);
    });
    Save(printer, "Tindleblocks/design/imgPrinter.bmp", 4);

    QImage scale = Canvas(160, 16, kWindowRed);
    Draw(scale, [](QPainter& p) {
        // Draws around the picture's middle line at y 8. The size is the height of the cone's wide
        // end, and waves is the number of arcs, each 2.5 pixels further out than the last.
        auto speaker = [&p](double x, double size, int waves) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(x, 8 - size * 0.25, size * 0.35, size * 0.5));
            p.drawPolygon(QPolygonF({ QPointF(x + size * 0.3, 8 - size * 0.25),
                QPointF(x + size * 0.7, 8 - size / 2), QPointF(x + size * 0.7, 8 + size / 2),
                QPointF(x + size * 0.3, 8 + size * 0.25) }));
            p.setPen(QPen(Qt::white, 1.2));
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, from three o'clock and
            // counter-clockwise: these start 50 degrees below it and sweep 100, opening to the
            // right.
            for (int i = 1; i <= waves; ++i)
                p.drawArc(QRectF(x + size * 0.7 - 2.5 * i, 8 - 2.5 * i, 5.0 * i, 5.0 * i), -50 * 16,
                    100 * 16);
        };
        speaker(2, 8, 0);
        speaker(136, 15, 3);
    });
    Save(scale, "Tindleblocks/design/imgVolumeScale.bmp", 8);

    // The pointing hand over every clickable picture; its fingertip, the hot spot, is at 12, 1.
    QImage hand(32, 32, QImage::Format_ARGB32_Premultiplied);
    // The only picture here with a transparent background, so it is saved as PNG below and not
    // through Save.
    hand.fill(Qt::transparent);
    Draw(hand, [](QPainter& p) {
        QPainterPath path;
        path.moveTo(10, 3);
        // A quadratic curve gets halfway to its control point: from y 3 towards 0 it peaks at 1.5,
        // and half the 1.3 pen brings the edge to 0.85. Moving the path means moving the hot spot
        // too.
        path.quadTo(12, 0, 14, 3);
        path.lineTo(14, 13);
        path.quadTo(16, 10.5, 18, 13);
        path.quadTo(20, 11, 22, 14);
        path.quadTo(24, 12.5, 26, 15.5);
        path.lineTo(26, 23);
        path.quadTo(25, 29, 20, 30);
        path.lineTo(13, 30);
        path.quadTo(9, 28, 7, 24);
        path.lineTo(3, 17);
        path.quadTo(4, 14, 7, 16);
        path.lineTo(10, 19);
        path.closeSubpath();
        p.setPen(QPen(Qt::black, 1.3));
        p.setBrush(Qt::white);
        p.drawPath(path);
        p.drawLine(QPointF(18, 13.5), QPointF(18, 19));
        p.drawLine(QPointF(22, 14.5), QPointF(22, 19));
    });
    // The Save calls earlier in this function have already made the design folder, which the
    // direct save below does not do for itself, so it has to stay after them.
    const QString handPath = g_root + "/Tindleblocks/design/cursorHand.png";
    if (!hand.save(handPath, "PNG"))
        ++g_failures;

    QImage icon = Canvas(32, 32, Qt::white);
    Draw(icon, [](QPainter& p) {
        p.fillRect(0, 0, 32, 32, kWindowRed);
        // As with the printer, the shapes use only colours of the sixteen. Text smoothing stays
        // on, so the edge pixels of the letter are moved to the nearest entries when saved.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(255, 255, 0));
        p.drawPolygon(
            QPolygonF({ QPointF(3, 10), QPointF(10, 3), QPointF(29, 3), QPointF(22, 10) }));
        p.setBrush(QColor(0, 0, 255));
        p.drawPolygon(
            QPolygonF({ QPointF(22, 10), QPointF(29, 3), QPointF(29, 22), QPointF(22, 29) }));
        p.setBrush(QColor(0, 255, 255));
        p.drawRect(3, 10, 19, 19);
        p.setFont(Font(17));
        p.setPen(QColor(0, 0, 128));
        p.drawText(QRect(3, 10, 19, 19), Qt::AlignCenter, "A");
    });
    Save(icon, "Tindleblocks/design/iconTindleBlocks.bmp", 4);
}

} // namespace

// Exit codes: 2 for a wrong argument count, 1 when a picture could not be written, 0 when every
// one was.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tindleblocks-art OUTDIR\n");
        return 2;
    }
    // Fonts need a GUI application; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen while this object is built, so the variable above must be set
    // first. The object must also outlive all drawing, since the fonts depend on it.
    QGuiApplication application(argc, argv);
    g_root = QString::fromLocal8Bit(argv[1]);

    const std::pair<const char*, const char*> buttons[]
        = { { "btnPlay", "Play" }, { "btnClose", "Close" }, { "btnCancel", "Cancel" },
              { "btnExit", "Exit" }, { "btnPrint", "Print" } };
    for (const auto& [name, caption] : buttons) {
        Button(name, caption, false);
        Button(name, caption, true);
    }
    for (bool pressed : { false, true }) {
        Arrow("btnLeft", false, pressed);
        Arrow("btnRight", true, pressed);
        StarButton("btnOneStar", 1, pressed);
        StarButton("btnTwoStars", 2, pressed);
        StarButton("btnThreeStars", 3, pressed);
    }
    // The window names the lit pieces in two spellings; both files are written alike.
    SliderPiece("imgSliderLeft.bmp", 0, false);
    SliderPiece("imgSliderLefth.bmp", 0, true);
    // On a file system that ignores case this is the same file as the one before; the two calls
    // must therefore stay identical apart from the name.
    SliderPiece("imgSliderLeftH.bmp", 0, true);
    SliderPiece("imgSlider1.bmp", 1, false);
    SliderPiece("imgSlider1h.bmp", 1, true);
    SliderPiece("imgSlider2.bmp", 2, false);
    SliderPiece("imgSlider2h.bmp", 2, true);
    SliderPiece("imgSliderRight.bmp", 3, false);
    SliderPiece("imgSliderRighth.bmp", 3, true);
    SliderPiece("imgSliderRightH.bmp", 3, true);

    AllActivities();
    for (const char* letters : { "ABCD", "EFGH", "IJKL", "MNOP", "QRS", "TUVW", "XYZ" })
        ColoringPage(letters);
    DesignPictures();
    return g_failures ? 1 : 0;
}
