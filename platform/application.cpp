#include "application.h"

#include <QMessageBox>

TApplication* Application = nullptr;

namespace {
char programName[] = "tesmora";
}

TApplication::TApplication(const char* desktopFileName)
    : argv_{programName, nullptr}, qt_(argc_, argv_) {
    QGuiApplication::setDesktopFileName(QString::fromUtf8(desktopFileName));
    Application = this;
}

TApplication::~TApplication() {
    mainForm_.reset();
    Application = nullptr;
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
