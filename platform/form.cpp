#include "form.h"

#include <QLabel>
#include <QScreen>

#include <algorithm>

TForm::TForm() {
    // The layout was drawn for "MS Sans Serif" at 11 pixels; where that is
    // missing, the desktop's sans-serif font stands in.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

void TForm::showEvent(QShowEvent* event) {
    if (!shown_) {
        shown_ = true;
        FitLabels();
        PlaceAtScreenCentre();
    }
    QMainWindow::showEvent(event);
}

namespace {

// Where the room for a label ends: at the nearest control to its right on the
// same line, else at the edge of its parent.
int RoomEnd(const QLabel* label) {
    int end = label->parentWidget()->width();
    for (const QWidget* other : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const bool sameLine = other->y() < label->y() + label->height() && label->y() < other->y() + other->height();
        if (other != label && sameLine && other->x() > label->x())
            end = std::min(end, other->x());
    }
    return end;
}

}  // namespace

// Labels take the width of their text, as the designer's labels do. A desktop
// font wider than the one the layout was drawn for steps down a pixel at a
// time until every label ends before the control beside it.
void TForm::FitLabels() {
    const QList<QLabel*> labels = findChildren<QLabel*>();
    auto fits = [&] {
        return std::all_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->x() + label->sizeHint().width() <= RoomEnd(label);
        });
    };
    for (QFont smaller = font(); !fits() && smaller.pixelSize() > 8;) {
        smaller.setPixelSize(smaller.pixelSize() - 1);
        setFont(smaller);
    }
    for (QLabel* label : labels)
        label->resize(label->sizeHint().width(), label->height());
}

// The stored size is the outer one, frame included; the frame is known only
// once the window system has the window, which is now.
void TForm::PlaceAtScreenCentre() {
    const QSize outer = size();
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(outer - frame);
    const QRect desktop = screen()->availableGeometry();
    move(desktop.center() - QPoint(outer.width() / 2, outer.height() / 2));
}
