#pragma once

#include <QColor>

class QPalette;
class QWidget;

// The few colours the windows name; fixed ones are plain RGB, the system ones come from the
// palette (see Colors.cpp).
namespace vcl {
inline const QColor clRed{0xFF, 0x00, 0x00};
inline const QColor clBlue{0x00, 0x00, 0xFF};
inline const QColor clBlack{0x00, 0x00, 0x00};
QColor clWindowText();
QColor clBtnFace();
QColor clBackground();  // the desktop's colour: the system's on Windows, a stand-in elsewhere

// The palette the windows were laid out on: a light face and black text, against which the
// colours above read as they are named. Given to the application, it stands whatever the
// desktop's theme (a dark one turns the face dark and the blue and red unreadable); Windows keeps
// its own, which the system colours are.
void UseDesignedPalette();

// The font colour of a control's caption: the text of labels and buttons alike.
QColor FontColor(const QWidget* control);
void SetFontColor(QWidget* control, const QColor& color);
}  // namespace vcl
