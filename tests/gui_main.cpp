// The GUI tests run in one application object, as the program does, on Qt's
// offscreen platform unless another is asked for, with Qt's own dialogs so
// that the tests can drive them.
#include "application.h"

#include <gtest/gtest.h>

namespace {

QtMessageHandler QtsOwnHandler = nullptr;

// The offscreen platform warns each time a window's size limits change, which
// says nothing about the program and buries the lines that do.
void DropOffscreenNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message != QLatin1String("This plugin does not support propagateSizeHints()"))
        QtsOwnHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    QtsOwnHandler = qInstallMessageHandler(DropOffscreenNoise);
    // Test discovery runs this program without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    TApplication application(TESMORA_APP_ID);
    Application->SetTitle(QStringLiteral("Tesmora v0.1"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
