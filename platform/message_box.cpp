#include "message_box.h"

#include <QEventLoop>
#include <QMessageBox>

void ShowMessageBox(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    // exec() would make the box application-modal; a local loop keeps it not.
    box.setWindowModality(Qt::NonModal);
    // A box left open must not keep the program alive once the window closes.
    box.setAttribute(Qt::WA_QuitOnClose, false);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
}
