#pragma once

// What a screen reader learns of the windows: the main window and the viewer are frames, About
// a dialog, and the viewer's plain-text box a read-only text whose contents it can read out.
// Installed once by the application object, before any window exists.
namespace vcl {
void InstallAccessibility();
}
