#include "control/ui/UIDialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace orbisk::control {

QFont DialogFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QSize DialogUnitsToPixels(int width, int height)
{
    QFontMetrics metrics(DialogFont());
    // The width of the 52 letters, as the dialog manager measures its base unit.
    const QString letters
        = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    int baseY = metrics.height();
    return { width * baseX / 4, height * baseY / 8 };
}

} // namespace orbisk::control
