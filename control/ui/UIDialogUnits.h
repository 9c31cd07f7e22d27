#pragma once

#include <QFont>
#include <QSize>

namespace orbisk::control {

// The font the viewer's dialogs are drawn in: 8 points of "MS Sans Serif", which fontconfig maps
// to an installed sans-serif face.
QFont DialogFont();

// Dialog units of a dialog in that font, in pixels: a quarter of the average character width
// across, an eighth of the character height down.
QSize DialogUnitsToPixels(int width, int height);

} // namespace orbisk::control
