// What a screen reader meets in a box that only shows text: read-only text,
// neither editable nor focusable. (Qt's own face of a line edit calls it
// editable whatever it is.)
#pragma once

class QLineEdit;

// Makes the box read-only and not focusable, and gives it that face, also
// where Qt made it one already.
void ShowAsReadOnlyText(QLineEdit* box);
