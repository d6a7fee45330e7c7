/*
 * Decides once per process which packer and which reader run, then sends every call through that
 * choice. Two tables pair each path with a test of the processor; Chosen searches a table, and
 * function-local statics keep what it finds, so a change to the environment after the first use
 * has no effect. PackRuns works on WorkArea, UnpackRuns on its arguments alone.
 */
#include "packing.h"

#include "pack_blocks.h"

#include <cstdlib>
#include <cstring>

TWorkArea WorkArea{};

std::int32_t PackWords(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst) {
    return PackBlocks<WordBlock>(src, n, dst);
}

namespace {

// What each path needs of the processor.
bool Always() { return true; }
#if defined(__x86_64__)
// POPCNT has a processor flag of its own and is tested apart: PutCompacted advances its output by
// a popcount.
bool HasSsse3() { return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"); }
// BMI, BMI2 and POPCNT: the bit arithmetic of the AVX2 and AVX-512 paths.
bool HasBmi() {
    return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
bool HasAvx2() { return __builtin_cpu_supports("avx2") && HasBmi(); }
bool HasAvx512() {
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && HasBmi();
}
#endif

}  // namespace

std::span<const PackPath> PackPaths() {
    // Order matters: Chosen searches from the back, so faster paths go later, and the first entry
    // must run everywhere. Static storage keeps the returned span valid.
    static constexpr PackPath paths[] = {
        {"plain", PackPlain, Always},
        {"words", PackWords, Always},
#if defined(__x86_64__)
        {"ssse3", PackSsse3, HasSsse3},
        {"avx2", PackAvx2, HasAvx2},
        {"avx512", PackAvx512, HasAvx512},
#endif
#if defined(__aarch64__)
        {"neon", PackNeon, Always},
#endif
    };
    return paths;
}

std::span<const UnpackPath> UnpackPaths() {
    static constexpr UnpackPath paths[] = {
        {"plain", UnpackPlain, Always},
#if defined(__x86_64__)
        {"ssse3", UnpackSsse3, HasSsse3},
        {"avx2", UnpackAvx2, HasAvx2},
        {"avx512", UnpackAvx512, HasAvx512},
#endif
#if defined(__aarch64__)
        {"neon", UnpackNeon, Always},
#endif
    };
    return paths;
}

namespace {

// The path the environment's variable names, where it runs here; else the
// fastest of paths that this processor runs.
template <class Path>
const Path& Chosen(std::span<const Path> paths, const char* variable) {
    // A name that is unknown, or whose path cannot run here, falls through to the automatic choice
    // without an error.
    if (const char* wanted = std::getenv(variable))
        for (const Path& path : paths)
            if (std::strcmp(path.name, wanted) == 0 && path.runsHere())
                return path;
    // With AVX2 and BMI but no VBMI2, for example, "avx512" is passed over and "avx2" taken.
    for (auto path = paths.rbegin(); path != paths.rend(); ++path)
        if (path->runsHere())
            return *path;
    return paths.front();
}

const PackPath& ChosenPackPath() {
    // The reference stays valid because it points into the static table, not into the temporary
    // span.
    static const PackPath& path = Chosen(PackPaths(), "TESMORA_PACK_PATH");
    return path;
}

const UnpackPath& ChosenUnpackPath() {
    static const UnpackPath& path = Chosen(UnpackPaths(), "TESMORA_UNPACK_PATH");
    return path;
}

}  // namespace

const char* PackRunsPath() { return ChosenPackPath().name; }

const char* UnpackRunsPath() { return ChosenUnpackPath().name; }

void PackRuns() {
    static const PackFunction pack = ChosenPackPath().pack;
    const std::int32_t n = WorkArea.SourceSize;
    // A refused file leaves a size that SourceBuffer does not hold: pack nothing.
    WorkArea.PackedSize = (n >= 0 && n <= MaxSourceSize) ? pack(WorkArea.SourceBuffer, n, WorkArea.PackedBuffer) : 0;
}

TUnpacked UnpackRuns(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out) {
    // Initialised on the first call only, even when threads race to it; later calls go straight
    // through the pointer.
    static const UnpackFunction unpack = ChosenUnpackPath().unpack;
    return unpack(stream, length, out);
}
