// Starts a program under X and prints how long it took until its first window
// was first painted, and its resident memory just after.
// Usage: x_first_paint PROGRAM [ARG...]   (prints "first_paint_ms=N rss_kib=N")
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string key; status >> key;) {
        long value = 0;
        if (key == "VmRSS:" && status >> value)
            return value;
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = argc >= 2 ? XOpenDisplay(nullptr) : nullptr;
    int damageEvent = 0, damageError = 0;
    if (!display || !XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "usage: x_first_paint PROGRAM [ARG...], with DISPLAY on a server with DAMAGE\n");
        return 2;
    }
    // Watch every window the program creates; drawing into one before it is
    // mapped shows nothing, so the first damage reported is the first paint.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    alarm(20);  // a program that never paints must not hang the benchmark

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == CreateNotify)
            XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
        else if (event.type == damageEvent + XDamageNotify)
            break;
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the first frame settle
    const long rss = ResidentKiB(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(display);
    std::printf("first_paint_ms=%.1f rss_kib=%ld\n", elapsed.count(), rss);
    return 0;
}
