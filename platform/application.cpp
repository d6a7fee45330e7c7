#include "application.h"

#include "message_box.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <functional>

TApplication* Application = nullptr;

namespace {
char programName[] = "tesmora";
}

TApplication::TApplication(const char* desktopFileName)
    : argv_{programName, nullptr}, qt_(new QApplication(argc_, argv_)) {
    QGuiApplication::setDesktopFileName(QString::fromUtf8(desktopFileName));
    // Qt's own texts (the file dialogs, the boxes' buttons, the edit boxes'
    // menus) in the desktop's languages, LANGUAGE's list first, as the
    // platform's dialogs speak; the program's own texts are in no catalogue,
    // so they stay as they are in every language.
    auto* qtTexts = new QTranslator(qt_);
    if (qtTexts->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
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

namespace {

// Runs work once, when the loop is next idle after the widget's first paint.
class TAfterFirstPaint : public QObject {
public:
    TAfterFirstPaint(QWidget* widget, std::function<void()> work) : QObject(widget), work_(std::move(work)) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                work_();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> work_;
};

}  // namespace

void TApplication::SetIcon(const QString& themeName, const QStringList& rasters) {
    QIcon own;
    for (const QString& raster : rasters)
        own.addFile(raster);
    QApplication::setWindowIcon(own);
    iconName_ = themeName;
}

int TApplication::Run() {
    mainForm_->show();
    // The theme's icon, where it has one it can draw, replaces the window's
    // own; looked up once the window is drawn, as the lookup walks every
    // folder of the theme.
    new TAfterFirstPaint(mainForm_.get(), [name = iconName_] {
        if (const QIcon themed = QIcon::fromTheme(name); !themed.pixmap(64).isNull())
            QApplication::setWindowIcon(themed);
    });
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
    MakeProgramBox(box);
    box.exec();
}
