// Inside the packing core: the ways PackRuns can pack and UnpackRuns can
// read, so that tests and benchmarks can run each of them. Every path gives
// exactly the stream of PackPlain, the reference, and every reader exactly
// the result of UnpackPlain's.
#pragma once

#include "packing.h"
#include "reference.h"

#include <cstdint>
#include <span>

// Packs src[0 .. n) into dst, which holds MaxPackedSize(n) bytes; returns the
// stream's length.
using PackFunction = std::int32_t (*)(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst);

// Eight bytes at a time in plain C++, for any processor.
std::int32_t PackWords(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst);
#if defined(__x86_64__)
// Sixteen bytes at a time with SSE2, bytes of 0xC0 and more expanded by SSSE3.
std::int32_t PackSsse3(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst);
// Thirty-two bytes at a time with AVX2 and BMI2, laid out as by SSSE3.
std::int32_t PackAvx2(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst);
// Sixty-four bytes at a time with AVX-512, runs gathered by byte compaction.
std::int32_t PackAvx512(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst);
#endif
#if defined(__aarch64__)
// Sixteen bytes at a time with NEON, laid out as by SSSE3.
std::int32_t PackNeon(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst);
#endif

struct PackPath {
    const char* name;
    PackFunction pack;
    bool (*runsHere)();
};

// Every path this build has, the reference first and the fastest last.
std::span<const PackPath> PackPaths();

// Reads stream[0 .. length) into out as UnpackRuns does.
using UnpackFunction = TUnpacked (*)(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out);

#if defined(__x86_64__)
// Sixteen bytes at a time with SSSE3, as the packing path.
TUnpacked UnpackSsse3(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out);
// Thirty-two bytes at a time with AVX2.
TUnpacked UnpackAvx2(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out);
// Sixty-four bytes at a time with AVX-512, kept bytes gathered by byte compaction.
TUnpacked UnpackAvx512(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out);
#endif
#if defined(__aarch64__)
// Sixteen bytes at a time with NEON.
TUnpacked UnpackNeon(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out);
#endif

struct UnpackPath {
    const char* name;
    UnpackFunction unpack;
    bool (*runsHere)();
};

// Every reader this build has, the reference first and the fastest last.
std::span<const UnpackPath> UnpackPaths();
