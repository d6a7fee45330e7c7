// Sends a window the messages a window manager sends it.
//   close: WM_DELETE_WINDOW, as a window manager's close button does.
//   ping:  _NET_WM_PING, twice, each time waiting (at most ten seconds) for
//          the program's answer: a round trip through the program, which
//          answers once it has taken every event sent before. The first
//          answer can come before the input events of the same batch reach
//          the widgets; the second comes after they have.
// Usage: x_message WINDOW-ID close|ping
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Send(Display* display, Window window, const char* protocol, long stamp) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, protocol, False));
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Waits for the program's answer to the ping stamped `stamp`: the same
// message, sent to the root window.
bool Answered(Display* display, long stamp) {
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == ping &&
                event.xclient.data.l[1] == stamp)
                return true;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, 100);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = argc == 3 ? XOpenDisplay(nullptr) : nullptr;
    const bool close = display && std::strcmp(argv[2], "close") == 0;
    const bool ping = display && std::strcmp(argv[2], "ping") == 0;
    if (!close && !ping) {
        std::fprintf(stderr, "usage: x_message WINDOW-ID close|ping, with DISPLAY set\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    if (close) {
        Send(display, window, "WM_DELETE_WINDOW", CurrentTime);
        XCloseDisplay(display);
        return 0;
    }
    // The answer goes to the root window, to those who listen to its
    // structure there.
    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);
    for (long stamp : {1L, 2L}) {
        Send(display, window, "_NET_WM_PING", stamp);
        if (!Answered(display, stamp)) {
            std::fprintf(stderr, "x_message: window %s did not answer a ping within 10 s\n", argv[1]);
            return 1;
        }
    }
    XCloseDisplay(display);
    return 0;
}
