#include "ui/Colors.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

#include <memory>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace vcl {

QColor clWindowText() {
    return QApplication::palette().color(QPalette::WindowText);
}
QColor clBtnFace() {
    return QApplication::palette().color(QPalette::Button);
}
QColor clBackground() {
#ifdef Q_OS_WIN
    const COLORREF desktop = GetSysColor(COLOR_BACKGROUND);
    return QColor(GetRValue(desktop), GetGValue(desktop), GetBValue(desktop));
#else
    // Other systems have no desktop colour to ask for; this is Windows' own default blue.
    return QColor(0x3A, 0x6E, 0xA5);
#endif
}

void UseDesignedPalette() {
#ifndef Q_OS_WIN
    // Fusion's own palette is the one Qt gives where the desktop sets none; a palette set on the
    // application also drops the theme's palettes for buttons, labels and text boxes.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    if (fusion == nullptr) {
        return;
    }
    const QPalette light = fusion->standardPalette();
    QApplication::setPalette(light);
    QToolTip::setPalette(light);
#endif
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
