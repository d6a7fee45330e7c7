#include "displays.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include <xcb/xcb.h>

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The platforms Qt tries, in its order: the ones QT_QPA_PLATFORM lists;
// else Wayland where a Wayland session is named (after X under GNOME), X
// where DISPLAY is set, and X as the build's default.
std::vector<std::string> Platforms() {
    std::vector<std::string> order;
    if (const std::string asked = Env("QT_QPA_PLATFORM"); !asked.empty()) {
        for (std::size_t at = 0; at <= asked.size();) {
            const std::size_t end = std::min(asked.find(';', at), asked.size());
            const std::string entry = asked.substr(at, end - at);
            if (!entry.empty())
                order.push_back(entry.substr(0, entry.find(':')));
            at = end + 1;
        }
        return order;
    }
    const bool x = !Env("DISPLAY").empty();
    if (x)
        order.push_back("xcb");
    if (std::getenv("WAYLAND_DISPLAY") || Env("XDG_SESSION_TYPE") == "wayland") {
        std::string desktop = Env("XDG_CURRENT_DESKTOP") + Env("XDG_SESSION_DESKTOP");
        for (char& c : desktop)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        order.insert(desktop.find("gnome") != std::string::npos ? order.end() : order.begin(), "wayland");
    }
    if (!x)
        order.push_back("xcb");
    return order;
}

// Connects as Qt's plugin would, and lets go. Where an X server refuses
// the program, libxcb writes the server's reason to standard error itself:
// it is caught, for the program's one line.
bool Answers(const std::string& platform, std::string& reason) {
    if (platform == "xcb") {
        int said[2] = {-1, -1};
        const int stderrWas = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        const bool caught = stderrWas >= 0 && ::pipe2(said, O_CLOEXEC | O_NONBLOCK) == 0 &&
                            ::dup2(said[1], STDERR_FILENO) >= 0;
        xcb_connection_t* x = xcb_connect(nullptr, nullptr);
        const bool answers = !xcb_connection_has_error(x);
        xcb_disconnect(x);
        if (caught) {
            ::dup2(stderrWas, STDERR_FILENO);
            char text[512];
            const ssize_t length = ::read(said[0], text, sizeof text);
            reason.assign(text, length > 0 ? static_cast<std::size_t>(length) : 0);
            reason.erase(reason.find_last_not_of(" \n") + 1);
            std::replace(reason.begin(), reason.end(), '\n', ' ');
        }
        for (const int fd : {said[0], said[1], stderrWas})
            if (fd >= 0)
                ::close(fd);
        return answers;
    }
    // A socket handed down is the client's to use once: it is left to Qt.
    if (std::getenv("WAYLAND_SOCKET"))
        return true;
    wl_display* wayland = wl_display_connect(nullptr);
    if (wayland)
        wl_display_disconnect(wayland);
    return wayland != nullptr;
}

}  // namespace

std::string DisplaysNotAnswering() {
    std::string tried;
    for (const std::string& platform : Platforms()) {
        const bool x = platform == "xcb";
        if (!x && !platform.starts_with("wayland"))
            return {};  // one of Qt's own, which needs no display
        std::string reason;
        if (Answers(platform, reason))
            return {};
        // Each library's own default where no display is named.
        const std::string named = Env(x ? "DISPLAY" : "WAYLAND_DISPLAY");
        tried += (tried.empty() ? "" : ", ") + std::string(x ? "X's " : "Wayland's ") +
                 (!named.empty() ? named : x ? "default" : "wayland-0") + (reason.empty() ? "" : " (" + reason + ")");
    }
    return tried;
}
