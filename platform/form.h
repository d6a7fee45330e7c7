// The base of our windows: a main window that takes the font, the label
// sizing, the outer size, the centring and the border icons its stored layout
// asks for.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QMainWindow>

struct xcb_connection_t;

class TForm : public QMainWindow, private QAbstractNativeEventFilter {
public:
    TForm();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void FitLabels();
    // frame: the window manager's, in the window's pixels.
    void PlaceAtScreenCentre(QMarginsF frame);
    void WatchFrameExtents();

    QSize outer_;                      // the size the layout asks for, frame included; set when first shown
    xcb_connection_t* x11_ = nullptr;  // the X11 display, where the window is on one
    std::uint32_t extents_ = 0;        // its atom of a window's frame extents
};
