#include "message_box.h"

#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

void MakeProgramBox(QMessageBox& box) {
    box.setLayoutDirection(Qt::LeftToRight);
    // Title bars draw in a bold font, often larger than the box's; the room
    // left beside it is the frame's icon and buttons, each about a line high.
    QFont title = box.font();
    title.setBold(true);
    const QFontMetrics metrics(title);
    const int width = metrics.horizontalAdvance(box.windowTitle()) * 6 / 5 + 6 * metrics.height();
    auto* grid = static_cast<QGridLayout*>(box.layout());
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

void ShowMessageBox(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    // exec() would make the box application-modal; a local loop keeps it not.
    box.setWindowModality(Qt::NonModal);
    // A box left open must not keep the program alive once the window closes.
    box.setAttribute(Qt::WA_QuitOnClose, false);
    MakeProgramBox(box);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
}
