#pragma once

#include <QString>

class QMessageBox;

// Shows text in a box with the given caption, one OK button and no icon, and
// waits until it is dismissed. The box has no owner window and blocks
// nothing: the main window stays usable, and a command chosen meanwhile runs
// to its end inside this call.
void ShowMessageBox(const QString& text, const QString& caption);

// Widens a box to hold its whole title: a window manager cuts a title that
// its title bar can't hold, beside the frame's icon and buttons.
void FitTitle(QMessageBox& box);
