#include "window_frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

#include <wayland-client.h>

#include <cstring>

namespace {

// Whether the compositor lists the xdg-decoration protocol among its
// globals, asked on a connection of our own to the display Qt uses: Qt 6.4
// tells it through no public interface.
bool CompositorOffersFrames() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                *static_cast<bool*>(data) = true;
        },
        [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}

// The width of the border, which the pointer takes to resize the window, and
// the height of the title bar inside it.
constexpr int Border = 3, BarHeight = 22;

// The buttons' glyphs, drawn in the caption's colour: the style's own title
// bar icons are dark, and hard to see on the bar.
enum class Glyph { Minimize, Close };

QToolButton* MakeButton(QWidget* frame, Glyph glyph, const QString& tip) {
    QPixmap pixmap(10, 10);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(frame->palette().color(QPalette::HighlightedText), 1.5));
    if (glyph == Glyph::Close) {
        painter.drawLine(QPointF(1.5, 1.5), QPointF(8.5, 8.5));
        painter.drawLine(QPointF(8.5, 1.5), QPointF(1.5, 8.5));
    } else {
        painter.drawLine(QPointF(1, 8.5), QPointF(9, 8.5));
    }
    auto* button = new QToolButton(frame);
    button->setIcon(pixmap);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // The keyboard stays with the window's own controls.
    button->setFocusPolicy(Qt::NoFocus);
    button->resize(BarHeight - 2, BarHeight - 2);
    return button;
}

}  // namespace

bool TWindowFrame::Wanted() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && !CompositorOffersFrames();
}

TWindowFrame::TWindowFrame(QWidget* window)
    : QWidget(window),
      minimize_(MakeButton(this, Glyph::Minimize, tr("Minimize"))),
      close_(MakeButton(this, Glyph::Close, tr("Close"))) {
    connect(minimize_, &QToolButton::clicked, window, &QWidget::showMinimized);
    connect(close_, &QToolButton::clicked, window, &QWidget::close);
    QFont caption = font();
    caption.setBold(true);
    setFont(caption);
    setMouseTracking(true);
    window->setContentsMargins(Border, Border + BarHeight, Border, Border);
    window->installEventFilter(this);
    lower();
}

// The frame follows the window's size, and shows whether it is active and
// what its caption is.
bool TWindowFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            resize(parentWidget()->size());
            close_->move(width() - Border - close_->width() - 1, Border + 1);
            minimize_->move(close_->x() - minimize_->width(), Border + 1);
        } else if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowTitleChange) {
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

QRect TWindowFrame::Bar() const { return QRect(Border, Border, width() - 2 * Border, BarHeight); }

// The outline, and the bar with the caption centred in the room the buttons
// leave, in the colours of a selection while the window has the keyboard.
void TWindowFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const bool active = window()->isActiveWindow();
    painter.fillRect(Bar(), palette().color(active ? QPalette::Highlight : QPalette::Mid));
    painter.setPen(palette().color(active ? QPalette::HighlightedText : QPalette::Light));
    const QRect room = Bar().adjusted(4, 0, minimize_->x() - Bar().right() - 4, 0);
    painter.drawText(room, Qt::AlignCenter,
                     fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, room.width()));
}

// The edges of the border that the point is on.
Qt::Edges TWindowFrame::EdgesAt(QPointF point) const {
    Qt::Edges edges;
    if (point.x() < Border)
        edges |= Qt::LeftEdge;
    if (point.x() >= width() - Border)
        edges |= Qt::RightEdge;
    if (point.y() < Border)
        edges |= Qt::TopEdge;
    if (point.y() >= height() - Border)
        edges |= Qt::BottomEdge;
    return edges;
}

// A press on the border resizes the window, one on the bar moves it, as the
// desktop's own frames do.
void TWindowFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (const Qt::Edges edges = EdgesAt(event->position()))
        window()->windowHandle()->startSystemResize(edges);
    else if (Bar().contains(event->position().toPoint()))
        window()->windowHandle()->startSystemMove();
}

// Over the border the pointer shows which way it resizes.
void TWindowFrame::mouseMoveEvent(QMouseEvent* event) {
    const Qt::Edges edges = EdgesAt(event->position());
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    if ((left && top) || (right && bottom))
        setCursor(Qt::SizeFDiagCursor);
    else if ((right && top) || (left && bottom))
        setCursor(Qt::SizeBDiagCursor);
    else if (left || right)
        setCursor(Qt::SizeHorCursor);
    else if (top || bottom)
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
}
