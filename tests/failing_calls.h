// Makes the system calls of the file layer fail on demand, ends the
// process with a signal right after one, or does something else just
// before one. The test program
// is linked with the linker's --wrap for each call in WRAPPED_CALLS (a list
// its build gives, separated by commas: every call a save makes), so each
// such call goes through here; while no failure is armed, it goes straight
// on to the system.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

// call is a name of WRAPPED_CALLS, or "openat O_TMPFILE" for the opens of
// unnamed files alone (as a file system without them answers).
struct TFailure {
    std::string call;
    int nth;              // counted from 1, from when the failures were armed
    bool later = false;   // every call after the nth fails too
    int error = 5;        // EIO
    int signal = 0;       // when set, the call is made, then this is raised
    // When set, runs just before the call, which is then made: another
    // program's step at that moment. The calls it makes are not counted.
    std::function<void()> before = {};
};

// Arms the failures for as long as it lives, counting calls from zero.
class TFailingCalls {
public:
    explicit TFailingCalls(std::initializer_list<TFailure> failures);
    ~TFailingCalls();
    TFailingCalls(const TFailingCalls&) = delete;
    TFailingCalls& operator=(const TFailingCalls&) = delete;

    // How many times call was made since the failures were armed.
    int Made(const std::string& call) const;
};
