// Signals that wait while a step must not be cut.
#pragma once

namespace files {

// While it lives, SIGINT, SIGTERM and SIGHUP wait; one that came meanwhile
// then ends the program. A mask would hold them in this thread only.
class THeldSignals {
public:
    THeldSignals();
    ~THeldSignals();
    THeldSignals(const THeldSignals&) = delete;
    THeldSignals& operator=(const THeldSignals&) = delete;
};

}  // namespace files
