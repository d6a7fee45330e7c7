// The yardstick for start-up: a bare Qt Widgets main window with one menu.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Exit"), &app, &QApplication::quit);
    window.resize(200, 181);
    window.show();
    return QApplication::exec();
}
