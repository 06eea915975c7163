#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the main window and its controls stand, in pixels at 96 dots per inch: the window's
// client area and screen place, and each control's left, top, width and height in it. The
// window is built from these; its tests hold the figures of their own.
namespace unit1 {
inline constexpr QSize kClient{243, 133};
inline constexpr QPoint kPlace{362, 96};
inline constexpr QRect kButton1{8, 40, 57, 25};
inline constexpr QRect kButton2{72, 40, 57, 25};
inline constexpr QRect kBtnClose{128, 96, 105, 25};
inline constexpr QRect kBtnView{8, 8, 105, 25};
inline constexpr QRect kBtnAscii{128, 8, 105, 25};
inline constexpr QRect kBtnAbout{8, 96, 105, 25};
inline constexpr QRect kCheckBox1{136, 48, 97, 17};
inline constexpr QRect kProgressBar1{8, 72, 225, 16};
}  // namespace unit1
