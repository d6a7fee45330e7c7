// What a screen reader says when figures change away from the focus: the
// text of a notification that the window holds and never shows.
#pragma once

#include <QString>
#include <QWidget>

class TAnnouncement : public QWidget {
public:
    explicit TAnnouncement(QWidget* window);

    // Has a screen reader say text at once, as it says a desktop
    // notification, wherever the focus is; nothing on screen changes.
    void Say(const QString& text);
    const QString& Text() const { return text_; }

private:
    QString text_;
};
