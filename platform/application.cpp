#include "application.h"

#include <QMessageBox>

TApplication* Application = nullptr;

namespace {
char programName[] = "tesmora";
}

TApplication::TApplication(const char* desktopFileName)
    : argv_{programName, nullptr}, qt_(new QApplication(argc_, argv_)) {
    QGuiApplication::setDesktopFileName(QString::fromUtf8(desktopFileName));
    Application = this;
}

TApplication::~TApplication() {
    mainForm_.reset();
    Application = nullptr;
    // Under Wayland, Qt's own teardown of its connection (Qt 6.4 to 6.8) can
    // wait for ever: it stops its two event threads in turn, and one may be
    // left in a read that waits for the other's read, which the main thread
    // prepared for it just before the loop ended and which is never cancelled
    // once that thread is told to stop. The window is gone by now, and the
    // end of the process closes the connection; the application object stays
    // reachable to its end, so a leak check still sees all else.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        delete qt_;
}

int TApplication::Run() {
    mainForm_->show();
    return QApplication::exec();
}

void TApplication::Terminate() { QApplication::quit(); }

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void TApplication::ShowException(std::exception_ptr error) {
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    QMessageBox box(QMessageBox::Critical, title_, ErrorBoxText(message), QMessageBox::Ok, mainForm_.get());
    box.exec();
}
