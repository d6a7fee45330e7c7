// The main block: the command line, then the shell's work or the window.
#include "command_line.h"
#include "shell_commands.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <string_view>

namespace {

// The window, and Qt with it, is loaded only when it is wanted: help, the
// version and packing from the shell start as a small tool does, with no
// display and none of Qt's libraries. Qt's functions are bound as they are
// first called, as in a program linked to Qt: binding them all up front
// would delay the window's first paint. The module is the one installed or
// built beside this program, whatever LD_LIBRARY_PATH says.
int RunWindow(const char* file) {
#ifndef TESMORA_WINDOW_MODULE
    (void)file;
    std::fputs("tesmora: this tesmora is built without its window (tesmora --pack FILE packs without it)\n", stderr);
    return 1;
#else
    void* window = ::dlopen(TESMORA_WINDOW_MODULE, RTLD_LAZY | RTLD_LOCAL);
    auto* run = window ? reinterpret_cast<int (*)(const char*)>(::dlsym(window, "TesmoraWindow")) : nullptr;
    if (!run) {
        // The loader names the module as asked for; the user needs the folder
        // it stands for.
        std::string said = ::dlerror();
        constexpr std::string_view origin = "$ORIGIN";
        char program[PATH_MAX];
        if (said.starts_with(origin) && ::realpath("/proc/self/exe", program))
            said.replace(0, origin.size(), std::string_view(program).substr(0, std::string_view(program).rfind('/')));
        std::fprintf(stderr, "tesmora: the window can't be opened: %s (tesmora --pack FILE packs without it)\n",
                     said.c_str());
        return 1;
    }
    return run(file);
#endif
}

// Whether Qt would look for a display and find none: no X or Wayland
// display is named, and no platform of Qt's own (offscreen, a frame buffer)
// is asked for.
bool NoDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string_view asked = platform ? platform : "";
    const bool needsOne = asked.empty() || asked.starts_with("xcb") || asked.starts_with("wayland");
    return needsOne && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    const TCommandLine command = ReadCommandLine(argc, argv);
    if (command.exitCode) {
        std::fputs(command.output.c_str(), stdout);
        std::fputs(command.error.c_str(), stderr);
        // Help or a version that could not be written is not an answer.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "tesmora: stdout: %s\n", std::strerror(errno));
            return 1;
        }
        return *command.exitCode;
    }
    // A file-size limit then fails a save's write with "Disk full", which the
    // save recovers from, instead of ending the program halfway through it.
    std::signal(SIGXFSZ, SIG_IGN);
    if (command.mode != TMode::Window)
        return RunShellCommands(command);
    if (NoDisplay()) {
        std::fputs("tesmora: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "to pack without one: tesmora --pack FILE\n",
                   stderr);
        return 1;
    }
    return RunWindow(command.files.empty() ? nullptr : command.files.front().c_str());
}
