// The packing core: one work area, the run encoder over it, and the figure
// the window shows. No I/O and no GUI; everything here runs on its own.
#pragma once

#include "format.h"

#include <cstdint>
#include <string>

// The program-wide record of the source image and its packed stream. It is
// zero at start, lives as long as the process, and is never reallocated.
// SourceSize is the size of the file last opened, also when that file was
// refused; SourceBuffer[0 .. SourceSize) is valid only for an accepted one.
// PackedBuffer[0 .. PackedSize) is the stream of the last PackRuns. It has
// room for the worst case of any accepted source, so PackedSize is always
// the stream's true length.
struct TWorkArea {
    std::int32_t SourceSize;
    std::int32_t PackedSize;
    std::uint8_t SourceBuffer[65536];
    std::uint8_t PackedBuffer[MaxPackedSize(MaxSourceSize)];
};
extern TWorkArea WorkArea;

// Replaces PackedBuffer and PackedSize with the packed stream of
// SourceBuffer[0 .. SourceSize). The stream is a sequence of literals
// (0x00..0xBF, standing for themselves) and pairs of a count byte
// 0xC0|n (n = 1..63) and a value repeated n times; the last run is always a
// pair. An empty source, or a SourceSize outside 0..MaxSourceSize (a refused
// file), leaves an empty stream and reads nothing. Keeps no state: the same
// source always gives the same stream.
void PackRuns();

// The share of the source that packing saved, as the window shows it:
// 100 - round(packed / source * 100) followed by "%", for example "97%" or
// "-100%". The quotient and the product are each rounded to a 64-bit
// significand (nearest, ties to even), then the product to a whole number
// (ties to even), on every platform alike. Throws std::domain_error
// "Floating point division by zero" when source is 0.
std::string CompressionFigure(std::int32_t packed, std::int32_t source);

// Reads the stream stream[0 .. length) back into out, which has room for
// MaxSourceSize bytes: a byte 0x00..0xBF stands for itself, a count byte
// 0xC1..0xFF for the byte after it repeated 1..63 times, and a stream that
// is not empty ends on a count byte and its value, as PackRuns ends every
// one: a stream cut short most often ends on a literal instead. Any such
// stream is read, also one PackRuns does not write (a pair of 1 for a low
// byte, two runs of one value side by side). At a fault it stops, with
// out[0 .. size) holding what came before it. out from size on may hold
// scratch: the fast readers write ahead of what they have read. Nothing is
// ever written past out[MaxSourceSize - 1], nor read past
// stream[length - 1]. Keeps no state; reads with the fastest reader this
// processor runs, each giving the plain reader's result exactly.
TUnpacked UnpackRuns(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out);

// The names of the path PackRuns takes and of the reader UnpackRuns takes:
// the fastest this processor runs, or the one that the environment's
// TESMORA_PACK_PATH or TESMORA_UNPACK_PATH names, where it runs here (for
// tests and benchmarks), chosen once.
const char* PackRunsPath();
const char* UnpackRunsPath();
