// The main block: the command line, the application object, its title, the
// one window, the loop.
#include "application.h"
#include "command_line.h"
#include "u_Tesmora.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    // Help, the version and a refused command line are answered before any
    // window opens, and need no display.
    const TCommandLine command = ReadCommandLine(argc, argv);
    if (command.exitCode) {
        std::fputs(qUtf8Printable(command.output), stdout);
        std::fputs(qUtf8Printable(command.error), stderr);
        return *command.exitCode;
    }
    // A file-size limit then fails a save's write with "Disk full", which the
    // save recovers from, instead of ending the program halfway through it.
    std::signal(SIGXFSZ, SIG_IGN);
    TApplication application(TESMORA_APP_ID);
    Application->SetTitle(QStringLiteral("Tesmora v" TESMORA_VERSION));
    Application->CreateForm(Form1);
    if (command.file)
        Application->AtStart([name = *command.file] { Form1->LoadFile(name); });
    return Application->Run();
}
