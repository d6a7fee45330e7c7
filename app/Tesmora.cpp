// The main block: the application object, its title, the one window, the loop.
#include "application.h"
#include "u_Tesmora.h"

int main() {
    TApplication application(TESMORA_APP_ID);
    Application->SetTitle(QStringLiteral("Tesmora v0.1"));
    Application->CreateForm(Form1);
    return Application->Run();
}
