// The main block: the command line, then the shell's work or the window.
#include "command_line.h"
#include "shell_commands.h"

#include <csignal>
#include <cstdio>
#include <dlfcn.h>

namespace {

// The window, and Qt with it, is loaded only when it is wanted: help, the
// version and packing from the shell start as a small tool does, with no
// display and none of Qt's libraries. Qt's functions are bound as they are
// first called, as in a program linked to Qt: binding them all up front
// would delay the window's first paint.
int RunWindow(const char* file) {
    void* window = ::dlopen("tesmora-window.so", RTLD_LAZY | RTLD_LOCAL);
    auto* run = window ? reinterpret_cast<int (*)(const char*)>(::dlsym(window, "TesmoraWindow")) : nullptr;
    if (!run) {
        std::fprintf(stderr, "tesmora: the window can't be opened: %s\n", ::dlerror());
        return 1;
    }
    return run(file);
}

}  // namespace

int main(int argc, char** argv) {
    const TCommandLine command = ReadCommandLine(argc, argv);
    if (command.exitCode) {
        std::fputs(command.output.c_str(), stdout);
        std::fputs(command.error.c_str(), stderr);
        return *command.exitCode;
    }
    // A file-size limit then fails a save's write with "Disk full", which the
    // save recovers from, instead of ending the program halfway through it.
    std::signal(SIGXFSZ, SIG_IGN);
    if (command.mode != TMode::Window)
        return RunShellCommands(command);
    return RunWindow(command.files.empty() ? nullptr : command.files.front().c_str());
}
