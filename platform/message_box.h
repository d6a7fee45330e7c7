#pragma once

#include <QString>

class QMessageBox;

// Shows text in a box with the given caption, one OK button and no icon, and
// waits until it is dismissed. The box has no owner window and blocks
// nothing: the main window stays usable, and a command chosen meanwhile runs
// to its end inside this call.
void ShowMessageBox(const QString& text, const QString& caption);

// Makes a box the program's own: left to right in every language, as its
// texts are the program's, and wide enough to hold its whole title, which a
// window manager cuts where its title bar can't hold it beside the frame's
// icon and buttons.
void MakeProgramBox(QMessageBox& box);
