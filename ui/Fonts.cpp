#include "ui/Fonts.h"

void InstallFontFallback() {}
