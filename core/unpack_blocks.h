// The fast reader: the loop that every vector path's reader shares. Included
// by each path's own file; everything here has internal linkage and calls no
// library template, as in pack_blocks.h.
//
// The loop keeps its invariant: stream[0 .. at) is read into out[0 .. put)
// but for the last copy of a pair that the last block's end cut, whose value
// is at (carried); past that value an item (a literal, or a count byte and
// its value) starts. There the plain reader can take over with the same
// state, and does: for the bytes after the last whole block, and at any
// block that holds a count byte 0xC0 or could pass MaxSourceSize, so that
// every fault is found, and reported, by the plain reader alone.
//
// Each block is read whole: its count bytes found from the bytes of 0xC0 and
// more, its literals and values gathered to the front in order (a value
// stands for a run of one, and a run of two's count byte for its first copy),
// and each longer run filled in where it falls.
#pragma once

#include "pack_blocks.h"

#include <cassert>

namespace {

constexpr std::uint64_t EvenBits = 0x5555555555555555;

// How far past the bytes it gives a block's write may reach: the room the
// loop keeps free past what it has written (a Fill writes 64 bytes).
constexpr std::ptrdiff_t Reach = 64;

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
// its odd bytes, Replace(bytes, next, where), the bytes with next's where
// where has a bit, Gather(bytes, keep, out), which puts the kept bytes at
// out in order and returns the end of them, and Fill(out, value), which
// writes value 64 times. A block may also give PutRunsUpToEight(bytes, next,
// counts, out), which writes the items of a block whose runs are none longer
// than eight and returns the end of them, with Above(bytes, value), the mask
// of the bytes above value. A write may reach past the bytes it gives, never
// Reach bytes past them.
//
// Blocks follow each other at a fixed stride, so that no block's load waits
// for the last one to be read: a pair that a block's end cuts gives all its
// copies but the last with that block, and the next block keeps its value
// as it keeps a literal (carried).
template <class Block>
TUnpacked UnpackBlocks(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out) {
    constexpr int Width = Block::Width;
    constexpr std::uint64_t Whole = ~std::uint64_t{0} >> (64 - Width);
    const std::uint8_t* at = stream;
    std::uint8_t* put = out;
    std::uint64_t carried = 0;  // 1 where the block's first byte is the value of a cut pair
    // Whole blocks with a byte after them, where a cut pair has its value,
    // and room for a block of literals and a run after it; a block with
    // longer runs asks for more below.
    while (stream + length - at > Width && out + MaxSourceSize - put >= Reach + Width) {
        const auto bytes = Block::Load(at);
        const std::uint64_t highs = Block::Highs(bytes), ones = Block::Equal(bytes, CountByte | 1);
        if (highs == 0) {
            Block::Store(put, bytes);
            at += Width;
            put += Width;
            carried = 0;
            continue;
        }
        if (highs == Whole && (((ones ^ EvenBits) & EvenBits & Whole) | carried) == 0) {
            // Pairs of one of bytes of 0xC0 and more, one after another: the
            // values are every other byte.
            Block::StoreValues(put, bytes);
            at += Width;
            put += Width / 2;
            continue;
        }
        // After a carried value, the run of bytes of 0xC0 and more that
        // begins the block begins one byte later: its count bytes and values
        // trade places. So the carried byte is all that one block's reading
        // waits for from the last.
        const std::uint64_t fresh = CountBytes(highs), firstRun = highs & ~(highs + 1);
        const std::uint64_t found = fresh ^ (firstRun & (0 - carried));
        // A run of two's count byte stands for its value's first copy, so
        // that runs of one and two are all gathered: the kept bytes are the
        // literals, the values and those count bytes.
        const std::uint64_t twos = found & Block::Equal(bytes, CountByte | 2);
        const std::uint64_t longer = found & ~ones & ~twos;  // runs of three and more, and of none
        const int longRuns = __builtin_popcountll(longer);
        if (longRuns != 0 && ((found & Block::Equal(bytes, CountByte)) != 0 ||
                              out + MaxSourceSize - put < Reach + Width + MaxRun * longRuns))
            break;
        if (longRuns > 4) {
            // Many longer runs: eight at a time where none is longer than
            // eight and the block can, else item by item, each run in one
            // store of 64.
            bool eights = false;
            if constexpr (requires { Block::PutRunsUpToEight; }) {
                eights = (found & Block::Above(bytes, CountByte | 8)) == 0;
                if (eights)
                    put = Block::PutRunsUpToEight(bytes, Block::Load(at + 1), found, put);
            }
            for (std::uint64_t starts = eights ? 0 : Whole & ~(found << 1); starts != 0; starts &= starts - 1) {
                const int item = __builtin_ctzll(starts);
                // No branch on whether the item is a pair: literals and pairs mix.
                const int pair = static_cast<int>(found >> item & 1);
                const int count = 1 + pair * ((at[item] & MaxRun) - 1);
                Block::Fill(put, at[item + pair]);
                put += count;
            }
            put -= found >> (Width - 1);  // the cut pair's last copy
        } else {
            const auto laid = Block::Replace(bytes, Block::Load(at + 1), twos);
            std::uint64_t left = Whole & ~(found & ~twos);
            for (std::uint64_t rest = longer; rest != 0; rest &= rest - 1) {
                const int pair = __builtin_ctzll(rest);
                put = Block::Gather(laid, left & ((std::uint64_t{1} << pair) - 1), put);
                Block::Fill(put, at[pair + 1]);
                put += at[pair] & MaxRun;
                left &= ~((std::uint64_t{4} << pair) - 1);  // past the pair's value
            }
            put = Block::Gather(laid, left, put);
            put -= longer >> (Width - 1);  // the cut pair's last copy
        }
        at += Width;
        carried = found >> (Width - 1);
        assert(out + MaxSourceSize - put >= Reach);  // the room the next writes may reach into
    }
    // The plain reader goes on from the item after the carried value, which
    // the room kept for a block holds. Whether the last item read was a
    // literal tells only where nothing is left to read: a block is read only
    // with a byte after it, and only a cut pair's value takes that byte, so
    // there the last item read was a pair.
    if (carried != 0)
        *put++ = *at++;
    return UnpackPlainFrom(stream, length, out,
                           {static_cast<std::int32_t>(at - stream), static_cast<std::int32_t>(put - out), false},
                           MaxSourceSize);
}

}  // namespace
