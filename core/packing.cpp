#include "packing.h"

TWorkArea WorkArea{};

namespace {

constexpr std::uint8_t CountByte = 0xC0;  // also the first value a literal cannot take
constexpr int MaxRun = 63;                // what the six low bits of a count byte hold

// Packs src[0 .. n) into dst, which holds MaxPackedSize(n) bytes; returns the
// stream's length. Each pass of the loop takes one whole run src[i .. i+count)
// of equal bytes, at most MaxRun long, and writes it; every run but the last
// is a literal when it is one byte below CountByte.
std::int32_t PackPlain(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst) {
    std::uint8_t* out = dst;
    std::int32_t i = 0;
    while (i < n) {
        const std::uint8_t value = src[i];
        int count = 1;
        while (count < MaxRun && i + count < n && src[i + count] == value)
            ++count;
        i += count;
        // The last run is always a pair, so a stream ends on count byte and value.
        if (count > 1 || value >= CountByte || i == n)
            *out++ = static_cast<std::uint8_t>(CountByte | count);
        *out++ = value;
    }
    return static_cast<std::int32_t>(out - dst);
}

}  // namespace

void PackRuns() {
    const std::int32_t n = WorkArea.SourceSize;
    // A refused file leaves a size that SourceBuffer does not hold: pack nothing.
    WorkArea.PackedSize = (n >= 0 && n <= MaxSourceSize)
        ? PackPlain(WorkArea.SourceBuffer, n, WorkArea.PackedBuffer)
        : 0;
}
