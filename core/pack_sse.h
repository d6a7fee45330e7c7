// Inside the x86-64 paths built for SSSE3 or newer: the byte tables and the
// gathering of kept bytes that they share. Included only by files built for
// such a processor; internal linkage, as in pack_blocks.h.
#pragma once

#include "pack_blocks.h"

#include <immintrin.h>

namespace {

constexpr ByteShuffles Expansions = MakeExpansions(), Compactions = MakeCompactions();

// The entry for the mask of eight bits at bit `at` of masks.
[[gnu::always_inline]] inline __m128i Entry(const ByteShuffles& table, std::uint64_t masks, int at) {
    // The byte offset of the entry is the mask times 16, shifted in one step.
    const std::uint64_t offset = (at >= 4 ? masks >> (at - 4) : masks << (4 - at)) & 0xFF0;
    return _mm_load_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(table.of) + offset));
}

// The kept bytes of sixteen, gathered eight at a time; eight are stored each
// time, within the room of the block.
[[gnu::always_inline]] inline std::uint8_t* PutCompacted(__m128i bytes, std::uint64_t keep, std::uint8_t* out) {
    for (int g = 0; g < 2; ++g, keep >>= 8, bytes = _mm_srli_si128(bytes, 8)) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, Entry(Compactions, keep, 0)));
        out += _mm_popcnt_u64(keep & 0xFF);
    }
    return out;
}

}  // namespace
