#include "held_signals.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace files {

namespace {

std::atomic<bool> holding{false};
std::atomic<int> pending{0};

// Ends the program as the signal asked. From the handler, the signal is
// blocked until it returns, and then does its default action.
void DieOf(int signal) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Runs in whichever thread the system picks: the pending signal is noted
// before holding is read, and the holder reads it after it stops holding,
// so one of the two always acts on it. The first signal is the one the
// program dies of, as a shell's loop expects of the first it sent.
void OnSignal(int signal) {
    int first = 0;
    pending.compare_exchange_strong(first, signal);
    if (!holding.load())
        DieOf(pending.load());
}

// The handler goes only where the signal does its default action; one that
// the program's parent ignores (nohup) stays ignored.
bool CatchSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was {};
        if (::sigaction(signal, nullptr, &was) != 0 || was.sa_handler != SIG_DFL)
            continue;
        struct sigaction catching {};
        catching.sa_handler = OnSignal;
        catching.sa_flags = SA_RESTART;
        ::sigemptyset(&catching.sa_mask);  // one handler at a time
        for (const int other : {SIGINT, SIGTERM, SIGHUP})
            ::sigaddset(&catching.sa_mask, other);
        ::sigaction(signal, &catching, nullptr);
    }
    return true;
}

}  // namespace

THeldSignals::THeldSignals() {
    [[maybe_unused]] static const bool caught = CatchSignals();
    holding.store(true);
}

THeldSignals::~THeldSignals() {
    holding.store(false);
    if (const int signal = pending.load())
        DieOf(signal);
}

}  // namespace files
