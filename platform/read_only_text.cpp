#include "read_only_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace {

class TReadOnlyText : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TReadOnlyText(QLineEdit* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this)
                                                  : QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = false;
        state.readOnly = true;
        state.focusable = false;
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? Box()->text() : QAccessibleWidget::text(kind);
    }

    // The text, whole, with no selection and no cursor to move.
    QString text(int start, int end) const override { return Box()->text().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(Box()->text().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    const QLineEdit* Box() const { return static_cast<const QLineEdit*>(widget()); }
};

// The mark of the boxes given this face; no other line edit, whatever it
// is made later, takes it.
constexpr char Mark[] = "tesmoraReadOnlyText";

QAccessibleInterface* ReadOnlyTextFactory(const QString&, QObject* object) {
    auto* box = qobject_cast<QLineEdit*>(object);
    return box && box->property(Mark).toBool() ? new TReadOnlyText(box) : nullptr;
}

}  // namespace

void ShowAsReadOnlyText(QLineEdit* box) {
    [[maybe_unused]] static const bool installed = [] {
        QAccessible::installFactory(ReadOnlyTextFactory);
        return true;
    }();
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    box->setProperty(Mark, true);
    // A face made while the box was still editable (its layout sets it up
    // first) is dropped: the next one asked for is this one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(box);
        made && !dynamic_cast<TReadOnlyText*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
