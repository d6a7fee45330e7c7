// Whether a display answers where Qt would open the window, asked before Qt
// is: Qt aborts the program when none does.
#pragma once

#include <string>

// Empty when a display Qt would use answers, or Qt is asked for a platform
// of its own (offscreen, a frame buffer); else the displays tried, in Qt's
// order: "Wayland's wayland-9, X's :76" ("X's default" where DISPLAY is
// unset).
std::string DisplaysNotAnswering();
