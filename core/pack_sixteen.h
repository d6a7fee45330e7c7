// PutRuns for the paths that pack sixteen bytes at a time (SSSE3, NEON),
// written once over a thin vector type V of theirs. V gives, on sixteen
// bytes: Load(p), Splat(value), Index() (the bytes 0 to 15), Equal(a, b)
// (0xFF where equal), Up<k>(x) (each byte k places up, zeros below), Max,
// Add, Sub, And, Or, AndNot(mask, x) (x where mask is 0), Select(mask, a, b),
// ZipLow and ZipHigh (the bytes of two vectors in turn), Highs(bytes) (the
// mask of bytes 0xC0 and above) and PutCompacted(bytes, keep, out).
// Internal linkage, as in pack_blocks.h.
#pragma once

#include "pack_blocks.h"

namespace {

// Stores every run that ends in the block, with no branch on the data but
// the choice of how to gather the laid-out bytes: in one pass, or in pairs
// where lone high bytes need a count byte.
template <class V>
[[gnu::always_inline]] inline std::uint8_t* PutSixteenRuns(const std::uint8_t* p, std::uint64_t ends, int carried,
                                                           std::uint8_t* out) {
    const auto bytes = V::Load(p);
    const std::uint64_t highs = V::Highs(bytes);
    const auto goesOn = V::Equal(bytes, V::Load(p + 1));
    const std::uint64_t inner = ends ^ 0xFFFF;
    const std::uint64_t lone = LoneHighs(ends, highs, carried);
    out = PutCarriedCount(out, ends, carried);
    // A run starts at byte 0 and after each end; the start of the run that
    // byte j is in is the largest start index at or below j (a running
    // maximum, doubled in reach four times). Where a run goes on to the next
    // byte, its count byte would be 0xC0 | (its length so far + 1), counting
    // the carried bytes in the first run.
    const auto index = V::Index();
    auto start = V::AndNot(V::template Up<1>(goesOn), index);
    start = V::Max(start, V::template Up<1>(start));
    start = V::Max(start, V::template Up<2>(start));
    start = V::Max(start, V::template Up<4>(start));
    start = V::Max(start, V::template Up<8>(start));
    const auto firstRun = V::Equal(start, V::Splat(0));
    const auto counts =
        V::Or(V::Add(V::Sub(index, start),
                     V::Add(V::And(firstRun, V::Splat(static_cast<std::uint8_t>(carried))), V::Splat(2))),
              V::Splat(CountByte));
    const auto laid = V::Select(goesOn, counts, bytes);
    const std::uint64_t keep = KeptBytes(ends, inner);
    if (lone == 0)
        return V::PutCompacted(laid, keep, out);
    // Lone high bytes too: each laid-out byte after a LoneCount, the pairs
    // gathered together.
    const auto lead = V::Splat(LoneCount);
    const std::uint64_t pairs = Spread(lone) | Spread(keep) << 1;
    out = V::PutCompacted(V::ZipLow(lead, laid), pairs, out);
    return V::PutCompacted(V::ZipHigh(lead, laid), pairs >> 16, out);
}

}  // namespace
