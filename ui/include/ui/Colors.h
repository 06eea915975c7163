#pragma once

#include <QColor>

class QWidget;

// The few colours the windows name; fixed ones are plain RGB, the system ones come from the
// palette (see Colors.cpp).
namespace vcl {
inline const QColor clRed{0xFF, 0x00, 0x00};
inline const QColor clBlue{0x00, 0x00, 0xFF};
inline const QColor clBlack{0x00, 0x00, 0x00};
QColor clWindowText();
QColor clBtnFace();
QColor clBackground();  // the desktop's colour

// The font colour of a control's caption: the text of labels and buttons alike.
QColor FontColor(const QWidget* control);
void SetFontColor(QWidget* control, const QColor& color);
}  // namespace vcl
