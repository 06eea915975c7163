#pragma once

#include <QFont>
#include <QString>

namespace vcl {

// "MS Sans Serif" of height -11: 11 pixels from the top of its accents to the bottom of its
// descenders, whatever the fallback that stands in for it. Where it is not installed, and once
// InstallFontFallback has run, the font names that fallback itself.
QFont DialogFont();

// Makes "MS Sans Serif", which the windows were designed in, resolve to the installed face
// closest to it, and has the dialog font name that face where "MS Sans Serif" is missing. Called
// once by the application object before any window exists.
void InstallFontFallback();

// The font a caption is set in within `room` pixels: `font` itself when the caption fits, else
// the largest smaller size of it that fits (down to a legible minimum).
QFont FittingFont(const QFont& font, const QString& caption, int room);

}  // namespace vcl
