#include "title_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

namespace {

// The buttons' glyphs, drawn in the caption's colour: the style's own title
// bar icons are dark, and hard to see on the bar.
enum class Glyph { Minimize, Close };

QToolButton* MakeButton(QWidget* bar, Glyph glyph, const QString& tip) {
    QPixmap pixmap(10, 10);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(bar->palette().color(QPalette::HighlightedText), 1.5));
    if (glyph == Glyph::Close) {
        painter.drawLine(QPointF(1.5, 1.5), QPointF(8.5, 8.5));
        painter.drawLine(QPointF(8.5, 1.5), QPointF(1.5, 8.5));
    } else {
        painter.drawLine(QPointF(1, 8.5), QPointF(9, 8.5));
    }
    auto* button = new QToolButton(bar);
    button->setIcon(pixmap);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // The keyboard stays with the window's own controls.
    button->setFocusPolicy(Qt::NoFocus);
    button->resize(TTitleBar::Height - 2, TTitleBar::Height - 2);
    return button;
}

}  // namespace

TTitleBar::TTitleBar(QWidget* window)
    : QWidget(window),
      minimize_(MakeButton(this, Glyph::Minimize, tr("Minimize"))),
      close_(MakeButton(this, Glyph::Close, tr("Close"))) {
    connect(minimize_, &QToolButton::clicked, window, &QWidget::showMinimized);
    connect(close_, &QToolButton::clicked, window, &QWidget::close);
    QFont caption = font();
    caption.setBold(true);
    setFont(caption);
}

void TTitleBar::resizeEvent(QResizeEvent*) {
    close_->move(width() - close_->width() - 1, 1);
    minimize_->move(close_->x() - minimize_->width(), 1);
}

// The caption centred in the room the buttons leave, in the colours of a
// selection while the window has the keyboard.
void TTitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool active = window()->isActiveWindow();
    painter.fillRect(rect(), palette().color(active ? QPalette::Highlight : QPalette::Mid));
    painter.setPen(palette().color(active ? QPalette::HighlightedText : QPalette::Light));
    const QRect room(4, 0, minimize_->x() - 8, height());
    painter.drawText(room, Qt::AlignCenter,
                     fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, room.width()));
}

// A press on the bar moves the window, as the desktop's own bars do.
void TTitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        window()->windowHandle()->startSystemMove();
}
