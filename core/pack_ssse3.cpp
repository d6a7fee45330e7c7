// The x86-64 path: sixteen bytes at a time. This file alone is built for
// SSSE3 and POPCNT, and PackRuns calls it only where the processor has both.
#include "pack_blocks.h"

#include <immintrin.h>

namespace {

// How eight lone bytes expand when the bits of a mask mark those of 0xC0 and
// more: a shuffle that opens a gap before each marked byte, and the 0xC1 to
// put in each gap (the shuffle leaves a zero where its index has the top bit).
struct Expansion {
    alignas(16) std::uint8_t shuffle[16];
    alignas(16) std::uint8_t insert[16];
};

struct ExpansionTable {
    Expansion of[256];
};

constexpr ExpansionTable MakeExpansions() {
    ExpansionTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        Expansion& e = table.of[mask];
        int at = 0;
        for (int j = 0; j < 8; ++j) {
            if (mask >> j & 1) {
                e.shuffle[at] = 0x80;
                e.insert[at++] = CountByte | 1;
            }
            e.shuffle[at++] = static_cast<std::uint8_t>(j);
        }
        for (; at < 16; ++at)
            e.shuffle[at] = 0x80;
    }
    return table;
}

constexpr ExpansionTable Expansions = MakeExpansions();

// For each mask of eight bits, the shuffle that gathers the marked bytes of
// eight to the front, in order.
struct CompactionTable {
    alignas(16) std::uint8_t of[256][16];
};

constexpr CompactionTable MakeCompactions() {
    CompactionTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        int at = 0;
        for (int j = 0; j < 8; ++j)
            if (mask >> j & 1)
                table.of[mask][at++] = static_cast<std::uint8_t>(j);
        for (; at < 16; ++at)
            table.of[mask][at] = 0x80;
    }
    return table;
}

constexpr CompactionTable Compactions = MakeCompactions();

struct Ssse3Block {
    static constexpr int Width = 16;

    static __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

    // 0xFF in each byte of 0xC0 or more: unsigned b >= 0xC0 is
    // max(b, 0xC0) == b, SSE2 having no unsigned compare.
    static __m128i HighBytes(__m128i bytes) {
        return _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(static_cast<char>(CountByte))), bytes);
    }

    static std::uint64_t Unequal(__m128i a, __m128i b) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) ^ 0xFFFF;
    }
    static std::uint64_t Ends(const std::uint8_t* p) { return Unequal(Load(p), Load(p + 1)); }
    static std::uint64_t Unlike(const std::uint8_t* p, std::uint8_t value) {
        return Unequal(Load(p), _mm_set1_epi8(static_cast<char>(value)));
    }
    // Sixteen lone bytes, the commonest block of noise: each half of eight
    // goes through its expansion. A half's output is eight bytes and one more
    // per marked byte, at most sixteen, so each store of sixteen fits in the
    // room the stream may take.
    static std::uint8_t* PutLone(__m128i bytes, std::uint8_t* out) {
        std::uint32_t high = static_cast<std::uint32_t>(_mm_movemask_epi8(HighBytes(bytes)));
        for (int half = 0; half < 2; ++half, high >>= 8, bytes = _mm_srli_si128(bytes, 8)) {
            const Expansion& e = Expansions.of[high & 0xFF];
            const __m128i shuffled = _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(e.shuffle)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_or_si128(shuffled, _mm_load_si128(reinterpret_cast<const __m128i*>(e.insert))));
            out += 8 + _mm_popcnt_u32(high & 0xFF);
        }
        return out;
    }
    // Any other block, with no branch on the data. Each byte j gets a
    // would-be count byte 0xC0 | (length of its run so far) and its value; the
    // pairs (count, value) are kept where a run ends, the count only where
    // the run needs one, and the kept bytes are gathered eight at a time.
    static std::uint8_t* PutRuns(const std::uint8_t* p, std::uint64_t ends, int carried, std::uint8_t* out) {
        const __m128i bytes = Load(p);
        if (ends == 0xFFFF && carried == 0)
            return PutLone(bytes, out);
        const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i endBytes = _mm_xor_si128(_mm_cmpeq_epi8(bytes, Load(p + 1)), _mm_set1_epi8(-1));
        // A run starts at byte 0 and after each end; the start of the run that
        // byte j is in is the largest start index at or below j (a running
        // maximum, doubled in reach four times).
        const __m128i startBytes =
            _mm_or_si128(_mm_slli_si128(endBytes, 1), _mm_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        __m128i start = _mm_and_si128(startBytes, index);
        start = _mm_max_epu8(start, _mm_slli_si128(start, 1));
        start = _mm_max_epu8(start, _mm_slli_si128(start, 2));
        start = _mm_max_epu8(start, _mm_slli_si128(start, 4));
        start = _mm_max_epu8(start, _mm_slli_si128(start, 8));
        // The bytes of the first run, which starts at 0, count the carried too.
        const __m128i carry =
            _mm_and_si128(_mm_cmpeq_epi8(start, _mm_setzero_si128()), _mm_set1_epi8(static_cast<char>(carried)));
        const __m128i length =
            _mm_add_epi8(_mm_sub_epi8(index, start), _mm_add_epi8(carry, _mm_set1_epi8(1)));
        const __m128i counts = _mm_or_si128(length, _mm_set1_epi8(static_cast<char>(CountByte)));
        // Where a run ends its length is 1 to 63, so a signed compare holds.
        const __m128i pairBytes =
            _mm_and_si128(_mm_or_si128(_mm_cmpgt_epi8(length, _mm_set1_epi8(1)), HighBytes(bytes)), endBytes);
        const __m128i halves[2] = {_mm_unpacklo_epi8(counts, bytes), _mm_unpackhi_epi8(counts, bytes)};
        const std::uint32_t keep[2] = {
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_unpacklo_epi8(pairBytes, endBytes))),
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_unpackhi_epi8(pairBytes, endBytes)))};
        for (int h = 0; h < 2; ++h)
            for (int quarter = 0; quarter < 2; ++quarter) {
                const std::uint32_t mask = keep[h] >> (8 * quarter) & 0xFF;
                const __m128i group = quarter ? _mm_srli_si128(halves[h], 8) : halves[h];
                const __m128i gathered =
                    _mm_shuffle_epi8(group, _mm_load_si128(reinterpret_cast<const __m128i*>(Compactions.of[mask])));
                // Eight bytes stored, in the 2 * Width bytes the loop has room for.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), gathered);
                out += _mm_popcnt_u32(mask);
            }
        return out;
    }
};

}  // namespace

std::int32_t PackSsse3(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst) {
    return PackBlocks<Ssse3Block>(src, n, dst);
}
