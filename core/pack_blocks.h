// The fast packer: the loop that every fast path shares, and its portable
// block of eight bytes. Included by each path's own file; everything here has
// internal linkage and calls no library template, so that a file built for a
// newer processor lends no code to the others.
//
// Blocks follow each other at a fixed stride, so no block waits for the last
// one to be packed: all it needs from it is `open`, the bytes of the run
// still open at its start. The loop keeps its invariant: src[i - open .. i]
// are equal and i - open is where a run starts, and out ends the stream of
// src[0 .. i - open). At a run start, the rest of the stream depends on the
// rest of the source alone, so the loop may hand over to the reference there.
#pragma once

#include "pack_paths.h"

#include <bit>
#include <cstring>

namespace {

[[gnu::always_inline]] inline std::uint8_t* PutPair(std::uint8_t* out, std::uint8_t value, int count) {
    out[0] = static_cast<std::uint8_t>(CountByte | count);
    out[1] = value;
    return out + 2;
}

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

// A run longer than Width, cut into runs of 63 as the reference cuts it.
// Its runs of 63 are stored Width at a time, which the compiler makes one or
// two wide stores, so that the loop rarely turns. The run's room, two bytes
// a byte, holds them: a run longer than 63 has room for 64 pairs.
template <int Width>
[[gnu::always_inline]] inline std::uint8_t* PutLongRun(std::uint8_t* out, std::uint8_t value, std::int32_t count,
                                                      bool last) {
    const std::int32_t full = (count - 1) / MaxRun;
    for (std::int32_t done = 0; done < full; done += Width)
        for (int k = 0; k < Width; ++k)
            PutPair(out + 2 * (done + k), value, MaxRun);
    out += 2 * full;
    count -= full * MaxRun;
    // The last run of the stream is always a pair.
    return last ? PutPair(out, value, count) : PutRun(out, value, count);
}

// The first index at or after from whose byte is not value, or n. A run
// that fills a block is likely longer still: two blocks a step, then one.
template <class Block>
[[gnu::always_inline]] inline std::ptrdiff_t RunEnd(const std::uint8_t* src, std::ptrdiff_t from, std::ptrdiff_t n,
                                                    std::uint8_t value) {
    for (; from + 2 * Block::Width <= n; from += 2 * Block::Width)
        if ((Block::Unlike(src + from, value) | Block::Unlike(src + from + Block::Width, value)) != 0)
            break;
    for (; from + Block::Width <= n; from += Block::Width)
        if (const std::uint64_t unlike = Block::Unlike(src + from, value))
            return from + __builtin_ctzll(unlike);
    while (from < n && src[from] == value)
        ++from;
    return from;
}

// Block is one of the block types below: Width (at most 64) bytes looked at
// together. Ends(p) is a mask whose bit j is set where a run ends, that is
// where p[j] != p[j + 1] (so it reads one byte past the block).
// PutLone(p, out) stores a block whose bytes are all lone, none carried in;
// PutOnesAndTwos(p, ends, out), where a block has it, one whose runs are one
// or two bytes long, none carried in.
// PutRuns(p, ends, carried, out) stores every run that ends in the block, the
// first one carried + (its bytes in the block) long, and returns the new end;
// the loop sees that every run it gets is 1 to 63 bytes long. It may store
// anywhere in out[0 .. 2 * Width): out is at most 2i + 2 (the runs of 63 cut
// before it may take two bytes more than the open ones), and the block ends
// before n, so that fits the room. Unlike(p, value) is a mask whose bit j is
// set where p[j] != value.
template <class Block>
[[gnu::always_inline]] inline std::int32_t PackBlocks(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst) {
    std::uint8_t* out = dst;
    std::ptrdiff_t i = 0;  // as wide as a pointer, so that src + i costs no widening
    int open = 0;
    // The ends of a block of lone bytes: every bit of the block.
    constexpr std::uint64_t lone = Block::Width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << Block::Width) - 1;
    // A block reads one byte past itself, and its runs must not be the last
    // one of the stream, so blocks stop short of the end.
    while (i + Block::Width < n) {
        const std::uint64_t ends = Block::Ends(src + i);
        if (((ends ^ lone) | open) == 0) {
            // Lone bytes, the commonest block of noise and of text: no run
            // is carried in or left open, and the loop turns at once.
            out = Block::PutLone(src + i, out);
            i += Block::Width;
            continue;
        }
        if constexpr (requires { Block::PutOnesAndTwos; }) {
            // Runs of one and two bytes, none carried in: the rest of noise
            // and of text, which the blocks that lay bytes out in place store
            // at once too. A run of two may be left open at the end.
            const std::uint64_t inner = ends ^ lone;
            if (((inner & inner >> 1) | open) == 0) {
                out = Block::PutOnesAndTwos(src + i, ends, out);
                open = static_cast<int>(inner >> (Block::Width - 1));
                i += Block::Width;
                continue;
            }
        }
        const std::uint8_t value = src[i];
        if (ends == 0) {
            // The open run goes on past the block: find its end, then cut it.
            const std::ptrdiff_t end = RunEnd<Block>(src, i + Block::Width, n, value);
            out = PutLongRun<Block::Width>(out, value, static_cast<std::int32_t>(end - i + open), end == n);
            i = end;
            open = 0;
            continue;
        }
        // The run that ends first may be longer than 63 with its open bytes:
        // runs of 63 come off its front, and may take more than the open ones.
        // In a block of 32 or less it is at most 2 * Width - 1 <= 63 long.
        int carried = open;
        if constexpr (2 * Block::Width - 1 > MaxRun)
            for (const int first = __builtin_ctzll(ends) + 1; carried + first > MaxRun; carried -= MaxRun)
                out = PutPair(out, value, MaxRun);
        out = Block::PutRuns(src + i, ends, carried, out);
        open = __builtin_clzll(ends) - (64 - Block::Width);
        i += Block::Width;
    }
    return static_cast<std::int32_t>(out - dst) +
           PackPlain(src + i - open, static_cast<std::int32_t>(n - i + open), out);
}

// The 16- and 32-byte blocks lay a block out in place: each byte gives the
// stream at most one byte of its own, its value where its run ends, the run's
// count byte where the run ends on the next byte, and nothing elsewhere. Two
// kinds of run then lack a count byte: a run of one that starts in the block
// and is CountByte or more (a lone high byte: LoneCount goes before it), and
// a run carried into the block that ends on its first byte (PutCarriedCount).
constexpr std::uint8_t LoneCount = CountByte | 1;

[[gnu::always_inline]] inline std::uint64_t LoneHighs(std::uint64_t ends, std::uint64_t highs, int carried) {
    return ends & ((ends << 1) | (carried == 0)) & highs;
}

[[gnu::always_inline]] inline std::uint8_t* PutCarriedCount(std::uint8_t* out, std::uint64_t ends, int carried) {
    out[0] = static_cast<std::uint8_t>(CountByte | (carried + 1));
    return out + ((carried != 0) & ends);
}

// The bytes that give the stream a byte: ends, and the byte before an end
// where the run goes on.
[[gnu::always_inline]] inline std::uint64_t KeptBytes(std::uint64_t ends, std::uint64_t inner) {
    return ends | (inner & ends >> 1);
}

// Bit j of mask moved to bit 2j, for masks of up to 32 bits.
[[gnu::always_inline]] inline std::uint64_t Spread(std::uint64_t mask) {
    mask = (mask | mask << 16) & 0x0000FFFF0000FFFF;
    mask = (mask | mask << 8) & 0x00FF00FF00FF00FF;
    mask = (mask | mask << 4) & 0x0F0F0F0F0F0F0F0F;
    mask = (mask | mask << 2) & 0x3333333333333333;
    return (mask | mask << 1) & 0x5555555555555555;
}

// Byte shuffles of eight bytes for a table-lookup instruction (pshufb, tbl):
// one entry for each mask of eight bits, an index of 16 or more (or with the
// top bit) giving 0.
struct ByteShuffles {
    alignas(16) std::uint8_t of[256][16];
};

// The eight bytes, in order, each marked one after a byte from index 8, where
// the caller puts LoneCount.
constexpr ByteShuffles MakeExpansions() {
    ByteShuffles table{};
    for (int mask = 0; mask < 256; ++mask) {
        int at = 0;
        for (int j = 0; j < 8; ++j) {
            if (mask >> j & 1)
                table.of[mask][at++] = 8;
            table.of[mask][at++] = static_cast<std::uint8_t>(j);
        }
        for (; at < 16; ++at)
            table.of[mask][at] = 0xFF;
    }
    return table;
}

// The marked bytes of eight gathered to the front, in order.
constexpr ByteShuffles MakeCompactions() {
    ByteShuffles table{};
    for (int mask = 0; mask < 256; ++mask) {
        int at = 0;
        for (int j = 0; j < 8; ++j)
            if (mask >> j & 1)
                table.of[mask][at++] = static_cast<std::uint8_t>(j);
        for (; at < 16; ++at)
            table.of[mask][at] = 0xFF;
    }
    return table;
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
    static std::uint64_t Gather(std::uint64_t tops) {
        return ((tops >> 7) * 0x0102040810204080) >> 56;
    }
    // Equal words are the common case in a run, and need no gather.
    static std::uint64_t Unequal(std::uint64_t a, std::uint64_t b) {
        return a == b ? 0 : Gather(ZeroBytes(a ^ b)) ^ 0xFF;
    }
    static std::uint64_t Ends(const std::uint8_t* p) { return Unequal(Load(p), Load(p + 1)); }
    static std::uint64_t Unlike(const std::uint8_t* p, std::uint8_t value) { return Unequal(Load(p), value * Ones); }
    // As they stand when all are literals, as in text. A byte is CountByte
    // or more when its top two bits are set.
    static std::uint8_t* PutLone(const std::uint8_t* p, std::uint8_t* out) {
        if (const std::uint64_t word = Load(p); (word & (word << 1) & Highs) == 0) {
            std::memcpy(out, p, Width);
            return out + Width;
        }
        for (int j = 0; j < Width; ++j)
            out = PutRun(out, p[j], 1);
        return out;
    }
    static std::uint8_t* PutRuns(const std::uint8_t* p, std::uint64_t ends, int carried, std::uint8_t* out) {
        for (int start = -carried; ends != 0; ends &= ends - 1) {
            const int end = __builtin_ctzll(ends);
            out = PutRun(out, p[end], end + 1 - start);
            start = end + 1;
        }
        return out;
    }
};

}  // namespace
