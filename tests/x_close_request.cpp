// Asks a window to close as a window manager would, with WM_DELETE_WINDOW.
// Usage: x_close_request WINDOW-ID
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    Display* display = argc == 2 ? XOpenDisplay(nullptr) : nullptr;
    if (!display) {
        std::fprintf(stderr, "usage: x_close_request WINDOW-ID, with DISPLAY set\n");
        return 2;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    // Base 0 lets the window id be given in decimal or, with a leading 0x, in hexadecimal.
    event.xclient.window = std::strtoul(argv[1], nullptr, 0);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. It may still
    // be queued here; XCloseDisplay flushes it before the program ends.
    const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
