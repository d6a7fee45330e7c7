// The fast reader: the loop that every vector path's reader shares. Included
// by each path's own file; everything here has internal linkage and calls no
// library template, as in pack_blocks.h.
//
// The loop keeps its invariant: stream[0 .. read + carried) is read into
// out[0 .. size), read + carried is where an item (a literal, or a count
// byte and its value) starts, and literal tells whether the last item read
// was a literal. There the plain reader can take over with the same state,
// and does: for the bytes after the last whole block, and at any block that
// holds a count byte 0xC0 or could pass MaxSourceSize, so that every fault
// is found, and reported, by the plain reader alone.
//
// Each block is read whole: its count bytes found from the bytes of 0xC0 and
// more, its literals and values gathered to the front in order (a value
// stands for a run of one), and each longer run filled in where it falls.
#pragma once

#include "pack_blocks.h"

namespace {

constexpr std::uint64_t EvenBits = 0x5555555555555555;

// The bits at and above from, for 0 .. 64.
[[gnu::always_inline]] inline std::uint64_t From(int from) { return from >= 64 ? 0 : ~std::uint64_t{0} << from; }

// The count bytes among the bytes of 0xC0 and more (bit j for byte j) of a
// block that starts with an item: in each run of such bytes, the first is a
// count byte, the next its value, and so on; a byte after a count byte is
// its value whatever it is.
[[gnu::always_inline]] inline std::uint64_t CountBytes(std::uint64_t highs) {
    const std::uint64_t starts = highs & ~(highs << 1);
    // Adding each odd run's first bit carries through that run alone, and
    // clears it.
    const std::uint64_t oddRuns = highs & ~(highs + (starts & ~EvenBits));
    return (highs & ~oddRuns & EvenBits) | (oddRuns & ~EvenBits);
}

// Block gives Width (16, 32 or 64) and, for the block at p: Load(p), the
// masks Highs(bytes) (0xC0 and more) and Equal(bytes, value), and the
// writes: Store(out, bytes) of the whole block, StoreValues(out, bytes) of
// its odd bytes, Gather(bytes, keep, out), which puts the kept bytes at out
// in order and returns the end of them, and Fill(out, value), which writes
// value 64 times. A write may reach past the bytes it gives, never 64 bytes
// past them.
//
// Blocks follow each other at a fixed stride, so that no block's load waits
// for the last one to be read: a pair that a block's end cuts is written
// with that block, its value read from the byte after it, and the next block
// skips that byte (carried).
template <class Block>
TUnpacked UnpackBlocks(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out) {
    constexpr int Width = Block::Width;
    constexpr std::uint64_t Whole = ~std::uint64_t{0} >> (64 - Width), Last = std::uint64_t{1} << (Width - 1);
    std::int32_t read = 0, size = 0;
    std::uint64_t carried = 0;  // bit 0 where the block's first byte is a value written already
    bool literal = false;
    // Whole blocks with a byte after them, where a cut pair has its value.
    while (length - read > Width) {
        const std::uint8_t* at = stream + read;
        const auto bytes = Block::Load(at);
        const std::uint64_t highs = Block::Highs(bytes), ones = Block::Equal(bytes, CountByte | 1);
        std::uint8_t* put = out + size;
        // Room for a whole block; a block with longer runs asks for more below.
        if (MaxSourceSize - size < 64 + Width)
            break;
        if ((highs | carried) == 0) {
            Block::Store(put, bytes);
            read += Width;
            size += Width;
            literal = true;
            continue;
        }
        if (carried == 0 && (ones & EvenBits & Whole) == (EvenBits & Whole)) {
            // Pairs of one, one after another: the values are every other byte.
            Block::StoreValues(put, bytes);
            read += Width;
            size += Width / 2;
            literal = false;
            continue;
        }
        // Found both ways, then chosen: the carried byte is all that one
        // block's reading waits for from the last.
        const std::uint64_t fresh = CountBytes(highs), afterValue = CountBytes(highs & ~std::uint64_t{1});
        const std::uint64_t counts = fresh ^ ((fresh ^ afterValue) & (0 - carried));
        const std::uint64_t keep = Whole & ~counts & ~carried;  // literals and values
        // Pairs of more than one, and the cut pair, are written on their own.
        const std::uint64_t longs = (counts & ~ones) | (counts & Last);
        const int most = __builtin_popcountll(keep) + MaxRun * __builtin_popcountll(longs);
        if ((counts & Block::Equal(bytes, CountByte)) != 0 || MaxSourceSize - size < 64 + most)
            break;
        if (__builtin_popcountll(longs) > 4) {
            // Many runs: item by item, a short run in one store of eight.
            for (std::uint64_t starts = Whole & ~(counts << 1) & ~carried; starts != 0; starts &= starts - 1) {
                const int item = __builtin_ctzll(starts);
                // No branch on whether the item is a pair: literals and pairs mix.
                const int pair = static_cast<int>(counts >> item & 1);
                const int count = 1 + pair * ((at[item] & MaxRun) - 1);
                const std::uint8_t value = at[item + pair];
                if (count <= 8) {
                    const std::uint64_t eight = std::uint64_t{value} * 0x0101010101010101;
                    __builtin_memcpy(put, &eight, sizeof eight);
                } else {
                    Block::Fill(put, value);
                }
                put += count;
            }
        } else {
            int from = 0;
            for (std::uint64_t rest = longs; rest != 0; rest &= rest - 1) {
                const int pair = __builtin_ctzll(rest);
                put = Block::Gather(bytes, keep & From(from) & ~From(pair), put);
                Block::Fill(put, at[pair + 1]);
                put += at[pair] & MaxRun;
                from = pair + 2;
            }
            put = Block::Gather(bytes, keep & From(from), put);
        }
        read += Width;
        size = static_cast<std::int32_t>(put - out);
        // The last item is a literal unless the last byte is a value or a
        // count byte.
        literal = ((counts << 1 | counts) & Last) == 0;
        carried = counts >> (Width - 1);
    }
    // The plain reader goes on from the item after the carried value.
    return UnpackPlainFrom(stream, length, out, {read + static_cast<std::int32_t>(carried), size, literal});
}

}  // namespace
