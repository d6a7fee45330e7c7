// The base of our windows: a main window that takes the font, the label
// sizing, the outer size, the centring and the border icons its stored layout
// asks for.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QMainWindow>

class TForm : public QMainWindow, private QAbstractNativeEventFilter {
public:
    TForm();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void FitLabels();
    void PlaceAtScreenCentre(QMargins frame);

    bool shown_ = false;
    QSize outer_;                 // the size the layout asks for, frame included
    std::uint32_t extents_ = 0;   // the X11 atom of a window's frame extents, once watched
};
