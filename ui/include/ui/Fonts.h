#pragma once

// Makes "MS Sans Serif", which the windows ask for, resolve to the installed face closest to it.
// Called once by the application object before any window exists.
void InstallFontFallback();
