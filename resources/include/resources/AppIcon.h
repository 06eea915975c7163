#pragma once

#include <QIcon>

// The application's icon, which every window without one of its own shows: each size drawn for
// its size rather than scaled from the largest. Its images are read when a window system first
// asks for one (the icon's sizes are known without them): Qt reads every image of an icon as it
// is added, some 3 to 4 ms of the start, where the offscreen and Wayland platforms never ask for
// one and Windows asks for two sizes. X11 asks for them all as a window is first made.
QIcon ApplicationIcon();
