// The base of our windows: a main window that takes the font, the label
// sizing, the outer size and the centring its stored layout asks for.
#pragma once

#include <QMainWindow>

class TForm : public QMainWindow {
public:
    TForm();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FitLabels();
    void FitFrame();

    bool shown_ = false;
    QSize outer_;          // the outer size the layout asks for
    QSize frame_{0, 0};    // the frame that size was last fitted to
    bool userSized_ = false;
};
