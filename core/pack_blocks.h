// The fast packer: the loop that every fast path shares, and its portable
// block of eight bytes. Included by each path's own file; everything here has
// internal linkage and calls no library template, so that a file built for a
// newer processor lends no code to the others.
//
// The stream is the same as the reference's because the loop keeps its
// invariant: i is always where a run starts, and out always ends the stream
// of src[0 .. i). At a run start, the rest of the stream depends on the rest
// of the source alone, so the loop may hand over to the reference at any i.
#pragma once

#include "pack_paths.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint8_t CountByte = 0xC0;
constexpr int MaxRun = 63;

// A run of count (1 .. 63) bytes that is not the last of the stream: a
// literal when it is one byte below CountByte, else a pair. Both bytes are
// always stored, so that no branch depends on the data; the stream of the
// source read so far is at most twice as long, so there is room.
[[gnu::always_inline]] inline std::uint8_t* PutRun(std::uint8_t* out, std::uint8_t value, int count) {
    const bool pair = count > 1 || value >= CountByte;
    out[0] = pair ? static_cast<std::uint8_t>(CountByte | count) : value;
    out[1] = value;
    return out + 1 + pair;
}

// A run of any length, cut into runs of 63 as the reference cuts it.
[[gnu::always_inline]] inline std::uint8_t* PutLongRun(std::uint8_t* out, std::uint8_t value, std::int32_t count,
                                                      bool last) {
    for (; count > MaxRun; count -= MaxRun) {
        *out++ = CountByte | MaxRun;
        *out++ = value;
    }
    if (!last)
        return PutRun(out, value, count);
    *out++ = static_cast<std::uint8_t>(CountByte | count);  // the last run is always a pair
    *out++ = value;
    return out;
}

// Block is one of the block types below: Width bytes looked at together.
// Masks(p) gives two bit masks over p[0 .. Width): bit j of same is set
// when p[j] == p[j + 1] (so it reads one byte past the block), bit j of high
// when p[j] >= CountByte. PutLone(p, high, out) stores p[0 .. Width) as lone
// bytes (literals, or 0xC1 and the byte where high is set) and returns the
// new end. RunEnd(src, from, n, value) is the first index at or after from
// whose byte is not value, or n. PutRuns(p, same, out) packs a block that
// mixes runs and lone bytes: it stores runs from p[0] on, as many as it
// chooses among those that end inside the block, and returns the new end and
// the bytes taken.
template <class Block>
[[gnu::always_inline]] inline std::int32_t PackBlocks(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst) {
    constexpr std::uint32_t all = (1u << Block::Width) - 1;
    std::uint8_t* out = dst;
    std::int32_t i = 0;
    // A block reads one byte past itself, and its runs must not be the last
    // one of the stream, so blocks stop short of the end.
    while (i + Block::Width < n) {
        const auto [same, high] = Block::Masks(src + i);
        if (same == 0) {
            // Every byte differs from the next: Width runs of one byte.
            out = Block::PutLone(src + i, high, out);
            i += Block::Width;
        } else if (same == all) {
            // A run longer than the block: find its end, then cut it.
            const std::int32_t end = Block::RunEnd(src, i + Block::Width, n, src[i]);
            out = PutLongRun(out, src[i], end - i, end == n);
            i = end;
        } else {
            // A mix of runs and lone bytes: the block packs what ends in it.
            const auto [end, taken] = Block::PutRuns(src + i, same, out);
            out = end;
            i += taken;
        }
    }
    return static_cast<std::int32_t>(out - dst) + PackPlain(src + i, n - i, out);
}

// Eight bytes in a 64-bit word, byte j in bits 8j .. 8j + 7.
struct WordBlock {
    static constexpr int Width = 8;
    static constexpr std::uint64_t Ones = 0x0101010101010101, Highs = 0x8080808080808080;

    static std::uint64_t Load(const std::uint8_t* p) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        return word;
    }
    // 0x80 in each byte of word that is zero, 0 elsewhere. Adding 0x7F to the
    // low seven bits cannot carry out of a byte, so no byte disturbs another.
    static std::uint64_t ZeroBytes(std::uint64_t word) {
        return ~(((word & ~Highs) + ~Highs) | word | ~Highs);
    }
    // The top bit of each byte gathered into bit j for byte j: the multiplier
    // moves byte j's bit to bit 56 + j, and no two products meet there.
    static std::uint32_t Gather(std::uint64_t tops) {
        return static_cast<std::uint32_t>(((tops >> 7) * 0x0102040810204080) >> 56);
    }
    struct Result {
        std::uint32_t same, high;
    };
    static Result Masks(const std::uint8_t* p) {
        const std::uint64_t word = Load(p);
        // A byte is CountByte or more when its top two bits are both set.
        return {Gather(ZeroBytes(word ^ Load(p + 1))), Gather(word & (word << 1) & Highs)};
    }
    // Bits set in an eight-bit mask, summed in place by pairs, fours, eights;
    // a processor need not have a counting instruction.
    static int Count(std::uint32_t bits) {
        bits -= (bits >> 1) & 0x55;
        bits = (bits & 0x33) + ((bits >> 2) & 0x33);
        return static_cast<int>((bits + (bits >> 4)) & 0x0F);
    }
    static std::uint8_t* PutLone(const std::uint8_t* p, std::uint32_t high, std::uint8_t* out) {
        if (high == 0) {  // all literals: the bytes as they stand
            std::memcpy(out, p, Width);
            return out + Width;
        }
        for (int j = 0; j < Width; ++j)
            out = PutRun(out, p[j], 1);
        return out;
    }
    struct Packed {
        std::uint8_t* out;
        int taken;
    };
    static Packed PutRuns(const std::uint8_t* p, std::uint32_t same, std::uint8_t* out) {
        const std::uint32_t high = Masks(p).high;
        if (const int k = __builtin_ctz(same); k >= 4) {
            // Lone bytes up to the first that equals its next: the whole block
            // is stored as lone bytes, and the end kept is that of the first k.
            // (Fewer than four go with the runs below, a pass being dearer.)
            PutLone(p, high, out);
            return {out + k + Count(high & ((1u << k) - 1)), k};
        }
        // Runs from here: each ends where same has a zero bit. They are taken
        // up to the run with the last equal pair; lone bytes after it go to the
        // next pass, which stores them whole, and so does a run that goes past
        // the block.
        const int lastPair = 31 - __builtin_clz(same);
        int start = 0;
        for (std::uint32_t ends = ~same & ((2u << (lastPair + 1)) - 1) & 0xFF; ends != 0; ends &= ends - 1) {
            const int end = __builtin_ctz(ends);
            out = PutRun(out, p[start], end - start + 1);
            start = end + 1;
        }
        return {out, start};
    }
    static std::int32_t RunEnd(const std::uint8_t* src, std::int32_t from, std::int32_t n, std::uint8_t value) {
        for (; from + Width <= n; from += Width)
            if (const std::uint64_t differ = Load(src + from) ^ (value * Ones))
                return from + __builtin_ctzll(differ) / 8;
        while (from < n && src[from] == value)
            ++from;
        return from;
    }
};

}  // namespace
