#include "announcement.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// Its accessible face: a notification named by the text. Screen readers
// speak a notification that starts to show, whether or not it has the focus.
class TAnnouncementAccessible : public QAccessibleWidget {
public:
    explicit TAnnouncementAccessible(TAnnouncement* announcement)
        : QAccessibleWidget(announcement, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? static_cast<const TAnnouncement*>(widget())->Text()
                                         : QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* AnnouncementFactory(const QString&, QObject* object) {
    auto* announcement = dynamic_cast<TAnnouncement*>(object);
    return announcement ? new TAnnouncementAccessible(announcement) : nullptr;
}

}  // namespace

TAnnouncement::TAnnouncement(QWidget* window) : QWidget(window) {
    // Once for the process: Qt asks each factory for every object's face.
    [[maybe_unused]] static const bool installed = [] {
        QAccessible::installFactory(AnnouncementFactory);
        return true;
    }();
    hide();
}

void TAnnouncement::Say(const QString& text) {
    text_ = text;
    // A reader that keeps names learns the new one before it is told to
    // speak it.
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
