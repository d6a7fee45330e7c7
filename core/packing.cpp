#include "packing.h"

#include "pack_blocks.h"

#include <cstring>

TWorkArea WorkArea{};

// Each pass of the loop takes one whole run src[i .. i+count) of equal bytes,
// at most MaxRun long, and writes it; every run but the last is a literal when
// it is one byte below CountByte.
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

std::int32_t PackWords(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst) {
    return PackBlocks<WordBlock>(src, n, dst);
}

std::span<const PackPath> PackPaths() {
    static constexpr PackPath paths[] = {
        {"plain", PackPlain, [] { return true; }},
        {"words", PackWords, [] { return true; }},
#if defined(__x86_64__)
        {"ssse3", PackSsse3, [] { return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"); }},
        {"avx2", PackAvx2,
         [] {
             return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                    __builtin_cpu_supports("popcnt");
         }},
        {"avx512", PackAvx512,
         [] {
             return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                    __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
                    __builtin_cpu_supports("popcnt");
         }},
#endif
#if defined(__aarch64__)
        {"neon", PackNeon, [] { return true; }},
#endif
    };
    return paths;
}

// Each pass takes one literal, or one count byte and its value; size counts
// what out holds so far, and is checked before a run is written, not after.
TUnpacked UnpackRuns(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out) {
    std::int32_t size = 0;
    bool literal = false;  // the last run read was a literal
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t at = i;
        int count = 1;
        if (stream[i] >= CountByte) {
            count = stream[i] & MaxRun;
            if (count == 0)
                return {TUnpackFault::CountByteC0, at, size};
            if (++i == length)
                return {TUnpackFault::NoValue, at, size};
        }
        if (count > MaxSourceSize - size)
            return {TUnpackFault::TooLong, at, size};
        literal = stream[at] < CountByte;
        std::memset(out + size, stream[i++], count);
        size += count;
    }
    return {literal ? TUnpackFault::EndsInRun : TUnpackFault::None, length, size};
}

namespace {

// The fastest path this processor runs, chosen once.
PackFunction FastestPath() {
    const std::span<const PackPath> paths = PackPaths();
    for (auto path = paths.rbegin(); path != paths.rend(); ++path)
        if (path->runsHere())
            return path->pack;
    return PackPlain;
}

}  // namespace

void PackRuns() {
    static const PackFunction pack = FastestPath();
    const std::int32_t n = WorkArea.SourceSize;
    // A refused file leaves a size that SourceBuffer does not hold: pack nothing.
    WorkArea.PackedSize = (n >= 0 && n <= MaxSourceSize) ? pack(WorkArea.SourceBuffer, n, WorkArea.PackedBuffer) : 0;
}
