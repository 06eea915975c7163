#include "ui/Colors.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace vcl {

QColor clWindowText() {
    return QApplication::palette().color(QPalette::WindowText);
}
QColor clBtnFace() {
    return QApplication::palette().color(QPalette::Button);
}
QColor clBackground() {
    return QColor(0x3A, 0x6E, 0xA5);
}

QColor FontColor(const QWidget* control) {
    return control->palette().color(QPalette::ButtonText);
}

void SetFontColor(QWidget* control, const QColor& color) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    control->setPalette(palette);
}

}  // namespace vcl
