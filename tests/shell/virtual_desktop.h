// A virtual display with a window manager, for test programs that need what only a real desktop does to
// a window: a frame with a title bar added after the window is made, maximising and restoring by the
// window manager. Xvfb and openbox are started before the program's QApplication and ended with the
// program; where either is missing the program runs on the offscreen platform.
#pragma once

#include <QString>

// Makes the test program start on the virtual desktop; call during static initialisation.
bool UseVirtualDesktop();

// Empty when the virtual desktop runs and its window manager frames windows; else why not (for a
// skipped test).
QString VirtualDesktopUnavailable();
