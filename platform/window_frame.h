// The frame a window draws for itself where the desktop leaves that to the
// application, as Wayland does: a title bar with the whole caption and the
// border icons the layout asks for, minimize and close, and a border that
// resizes the window. There is no maximize, neither a button nor a double
// click. It lies under the window's controls, in the margins it gives them.
#pragma once

#include <QWidget>

class QToolButton;

class TWindowFrame : public QWidget {
public:
    explicit TWindowFrame(QWidget* window);

    // Whether the window must draw its frame itself: under Wayland, where the
    // compositor does not offer to draw it (GNOME, Weston). Where it offers
    // (the xdg-decoration protocol: KDE Plasma, sway...), Qt asks it to.
    static bool Wanted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    Qt::Edges EdgesAt(QPointF point) const;
    QRect Bar() const;

    QToolButton* minimize_;
    QToolButton* close_;
};
