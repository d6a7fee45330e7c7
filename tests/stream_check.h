// An independent reader of packed streams, shared by the tests and the fuzz
// target. Besides decoding, it checks every rule the encoder must follow;
// together they leave exactly one valid stream for each source, so a stream
// that passes and decodes to its source is the right one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StreamCheck {
    std::vector<std::uint8_t> decoded;
    std::string fault;  // empty when the stream follows every rule
};

inline StreamCheck CheckStream(const std::uint8_t* stream, std::size_t length) {
    StreamCheck result;
    auto fail = [&](std::size_t at, const char* what) {
        result.fault = "byte " + std::to_string(at) + ": " + what;
        return result;
    };
    int lastRun = 0;          // length of the run before, 0 at the start
    std::uint8_t lastValue = 0;
    for (std::size_t i = 0; i < length;) {
        const std::size_t start = i;
        int run = 1;
        if (stream[i] >= 0xC0) {
            run = stream[i] & 0x3F;
            if (run == 0)
                return fail(i, "count byte 0xC0");
            if (++i == length)
                return fail(start, "count byte without a value");
        }
        const std::uint8_t value = stream[i++];
        const bool last = i == length;
        if (last && stream[start] < 0xC0)
            return fail(start, "stream ends on a literal");
        if (!last && run == 1 && stream[start] >= 0xC0 && value < 0xC0)
            return fail(start, "pair for a lone byte that fits a literal");
        if (lastRun != 0 && lastRun < 63 && value == lastValue)
            return fail(start, "run continues a run shorter than 63");
        result.decoded.insert(result.decoded.end(), run, value);
        lastRun = run;
        lastValue = value;
    }
    if (length > 2 * result.decoded.size())
        return fail(0, "longer than twice its source");
    return result;
}
