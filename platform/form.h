// The base of our windows: a main window that takes the font, the label
// sizing, the outer size and the centring its stored layout asks for.
#pragma once

#include <QMainWindow>

class TForm : public QMainWindow {
public:
    TForm();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FitLabels();
    void PlaceAtScreenCentre();

    bool shown_ = false;
};
