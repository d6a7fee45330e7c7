// The packed stream: its limits, its two kinds of byte, and how a reader
// tells what it found. Everything that writes or reads a stream, here and in
// the decoders for small machines, keeps to these.
#pragma once

#include <cstdint>

// The largest source the program accepts.
inline constexpr std::int32_t MaxSourceSize = 0xFFFF;

// Worst case of the packed stream for a source of n bytes: every byte alone
// and at or above CountByte costs a count byte and the value.
constexpr std::int32_t MaxPackedSize(std::int32_t n) { return 2 * n; }

// A byte below CountByte is a literal and stands for itself; a byte
// CountByte | n (n = 1 .. MaxRun) is a count byte, for the byte after it
// repeated n times. CountByte itself, a run of nothing, is never written.
inline constexpr std::uint8_t CountByte = 0xC0;
inline constexpr int MaxRun = 63;

// Why a reader stopped, and where.
enum class TUnpackFault : std::uint8_t {
    None,            // the whole stream was read
    CountByteC0,     // a count byte CountByte (a run of nothing) at offset
    NoValue,         // the stream ends on the count byte at offset
    EndsOnLiteral,   // the last item is a literal, not a pair: cut short; offset is the length
    TooLong,         // the literal or run at offset would pass the room for the output
};

struct TUnpacked {
    TUnpackFault fault;
    std::int32_t offset;  // of the literal or count byte at fault; the length when none
    std::int32_t size;    // bytes written to out
};
