#include "form.h"

#include "window_frame.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

TForm::TForm() {
    // The layout was drawn for "MS Sans Serif" at 11 pixels; where that face
    // is not installed, the desktop's own font stands in at that size. (Asked
    // for by name, a missing face has fontconfig sort every font on the
    // machine for a stand-in before the window can show.)
    const QString face = QStringLiteral("MS Sans Serif");
    QFont font = QFontDatabase::families().contains(face) ? QFont(face) : QGuiApplication::font();
    font.setPixelSize(11);
    setFont(font);
    // The window's texts are the program's, left to right in every language;
    // the dialogs it opens, windows of their own, follow the desktop's.
    setLayoutDirection(Qt::LeftToRight);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

// Under Wayland a desktop may leave the frame to the application, and Qt's
// own then shows a maximize button and has no room left for the whole
// caption in a window this narrow: the window draws its own, inside its
// outer size. The window system's window does not exist yet, so the flags
// take effect.
void TForm::setVisible(bool visible) {
    if (visible && !(windowFlags() & Qt::FramelessWindowHint) && TWindowFrame::Wanted()) {
        // Qt takes a frameless window with border icons for a framed one.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        new TWindowFrame(this);
    }
    QMainWindow::setVisible(visible);
}

void TForm::showEvent(QShowEvent* event) {
    if (!outer_.isValid()) {
        outer_ = size();
        // Its menus are windows of their own, which would take the
        // desktop's direction.
        for (QMenu* menu : findChildren<QMenu*>())
            menu->setLayoutDirection(Qt::LeftToRight);
        FitLabels();
        // The frame as far as it is known yet: on X11 none until the window
        // manager has framed the window.
        PlaceAtScreenCentre(QMarginsF(windowHandle()->frameMargins()));
        WatchFrameExtents();
    }
    QMainWindow::showEvent(event);
}

// An X11 window manager frames the window after it is shown, and says how
// wide the frame is in a property of the window. (Qt's offscreen platform has
// the X11 interface too, with no connection.)
void TForm::WatchFrameExtents() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    x11_ = x11->connection();
    static constexpr char name[] = "_NET_FRAME_EXTENTS";
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(x11_, false, sizeof name - 1, name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(x11_, cookie, nullptr), &std::free);
    if (reply) {
        extents_ = reply->atom;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

// The border resizes the window, but nothing maximizes it: where the desktop
// offers to all the same, the window goes straight back to its normal size.
void TForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
        setWindowState(windowState() & ~Qt::WindowMaximized);
}

// The first frame the window manager gives the window: Qt's own idea of it
// is not reliable while the window is being framed. Later changes of frame
// (a theme, a maximize) leave the size alone, which may be the user's by then.
bool TForm::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (eventType != "xcb_generic_event_t" || (event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (change->window != winId() || change->atom != extents_ || change->state != XCB_PROPERTY_NEW_VALUE)
        return false;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(x11_, false, change->window, extents_, XCB_ATOM_CARDINAL, 0, 4);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(x11_, cookie, nullptr), &std::free);
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 16) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        // Left, right, top, bottom, in the screen's pixels, which a scale
        // factor makes more than the window's.
        const auto* side = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        PlaceAtScreenCentre(QMarginsF(side[0], side[2], side[1], side[3]) / devicePixelRatio());
    }
    return false;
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
// time until every label ends LabelGap pixels or more before the control
// beside it, so that its text never touches that control's outline.
void TForm::FitLabels() {
    constexpr int LabelGap = 3;
    const QList<QLabel*> labels = findChildren<QLabel*>();
    auto fits = [&] {
        return std::all_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->x() + label->sizeHint().width() + LabelGap <= RoomEnd(label);
        });
    };
    for (QFont smaller = font(); !fits() && smaller.pixelSize() > 8;) {
        smaller.setPixelSize(smaller.pixelSize() - 1);
        setFont(smaller);
    }
    for (QLabel* label : labels)
        label->resize(label->sizeHint().width(), label->height());
}

namespace {

// The frame the stored layout was drawn for: 4-pixel borders under a
// 19-pixel caption. A thicker frame does not take its excess from the
// layout: the outer size grows by it.
constexpr QMargins DesignFrame(4, 23, 4, 4);

}  // namespace

// The stored size is the outer one, frame included, and the window stands at
// the centre of the desktop. Where the desktop places windows itself, as
// under Wayland, the place takes no effect.
void TForm::PlaceAtScreenCentre(QMarginsF frame) {
    const QSizeF client = QSizeF(outer_).shrunkBy(frame).expandedTo(QSizeF(outer_).shrunkBy(QMarginsF(DesignFrame)));
    const QSizeF outer = client.grownBy(frame);
    const QRectF desktop = screen()->availableGeometry();
    const QPointF corner = desktop.topLeft() + QPointF(std::floor((desktop.width() - outer.width()) / 2),
                                                       std::floor((desktop.height() - outer.height()) / 2));
    setGeometry(QRectF(corner, outer).marginsRemoved(frame).toRect());
}
