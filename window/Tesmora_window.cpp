// The window's start, loaded by the main block when the window is wanted:
// the application object, its title, the one window, the loop.
#include "application.h"
#include "u_Tesmora.h"

extern "C" __attribute__((visibility("default"))) int TesmoraWindow(const char* file) {
    TApplication application(TESMORA_APP_ID);
    Application->SetTitle(QStringLiteral("Tesmora v" TESMORA_VERSION));
    Application->CreateForm(Form1);
    if (file)
        Application->AtStart([name = QByteArray(file)] { Form1->LoadFile(name); });
    return Application->Run();
}
