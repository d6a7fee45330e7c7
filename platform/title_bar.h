// The title bar a window draws for itself where the desktop leaves that to
// the application, as Wayland does: the caption, whole, and the border icons
// the layout asks for, minimize and close. There is no maximize, neither a
// button nor a double click.
#pragma once

#include <QWidget>

class QToolButton;

class TTitleBar : public QWidget {
public:
    static constexpr int Height = 22;

    explicit TTitleBar(QWidget* window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QToolButton* minimize_;
    QToolButton* close_;
};
