// The window's start, loaded by the main block when the window is wanted:
// the application object, its title, the one window, the loop.
#include "application.h"
#include "displays.h"
#include "u_Tesmora.h"

#include <cstdio>

extern "C" __attribute__((visibility("default"))) int TesmoraWindow(const char* file) {
    if (const std::string tried = DisplaysNotAnswering(); !tried.empty()) {
        std::fprintf(stderr,
                     "tesmora: no display answers to open the window on (%s); to pack without one: "
                     "tesmora --pack FILE\n",
                     tried.c_str());
        return 1;
    }
    TApplication application(TESMORA_APP_ID);
    Application->SetTitle(QStringLiteral("Tesmora v" TESMORA_VERSION));
    QStringList rasters;
    for (const int size : {32, 64, 128})
        rasters << QStringLiteral(":/icons/" TESMORA_APP_ID "-%1.png").arg(size);
    Application->SetIcon(QStringLiteral(TESMORA_APP_ID), rasters);
    Application->CreateForm(Form1);
    if (file)
        Application->AtStart([name = QByteArray(file)] { Form1->OpenFile(name); });
    return Application->Run();
}
