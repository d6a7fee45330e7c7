// The AVX2 path: thirty-two bytes at a time, packing and reading. This file
// alone is built for AVX2, BMI, BMI2 and POPCNT, and PackRuns and UnpackRuns
// call it only where the processor has them all. It lays a block out as the
// SSSE3 path does; byte shuffles stay within each half of sixteen, so each
// eight bytes is gathered or spread on its own half.
#if defined(__x86_64__)  // built for every processor, holds code for x86-64 only
#include "pack_sse.h"
#include "unpack_blocks.h"

namespace {

struct Avx2Block {
    static constexpr int Width = 32;

    static __m256i Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static std::uint64_t Mask(__m256i bytes) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes)); }

    static std::uint64_t Ends(const std::uint8_t* p) { return Mask(_mm256_cmpeq_epi8(Load(p), Load(p + 1))) ^ 0xFFFFFFFF; }
    static std::uint64_t Unlike(const std::uint8_t* p, std::uint8_t value) {
        return Mask(_mm256_cmpeq_epi8(Load(p), _mm256_set1_epi8(static_cast<char>(value)))) ^ 0xFFFFFFFF;
    }

    // Bit j set where byte j is 0xC0 or more.
    static std::uint64_t Highs(__m256i bytes) {
        return Mask(_mm256_cmpeq_epi8(_mm256_max_epu8(bytes, _mm256_set1_epi8(static_cast<char>(CountByte))), bytes));
    }

    // The laid-out bytes with LoneCount before each marked one. Bytes 0-7
    // and 16-23 are spread in one shuffle, 8-15 and 24-31 in another; each
    // eight gives at most sixteen, which one store of sixteen holds within
    // the room of the block.
    static std::uint8_t* PutExpanded(__m256i laid, std::uint64_t lone, std::uint8_t* out) {
        const __m256i counts = _mm256_set1_epi8(static_cast<char>(LoneCount));
        const __m256i even = _mm256_shuffle_epi8(
            _mm256_unpacklo_epi64(laid, counts),
            _mm256_setr_m128i(Entry(Expansions, lone, 0), Entry(Expansions, lone, 16)));
        const __m256i odd = _mm256_shuffle_epi8(
            _mm256_unpackhi_epi64(laid, counts),
            _mm256_setr_m128i(Entry(Expansions, lone, 8), Entry(Expansions, lone, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(even));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 + _mm_popcnt_u64(lone & 0xFF)), _mm256_castsi256_si128(odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 + _mm_popcnt_u64(lone & 0xFFFF)),
                         _mm256_extracti128_si256(even, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24 + _mm_popcnt_u64(lone & 0xFFFFFF)),
                         _mm256_extracti128_si256(odd, 1));
        return out + 32 + _mm_popcnt_u64(lone);
    }
    static std::uint8_t* PutLone(const std::uint8_t* p, std::uint8_t* out) {
        const __m256i bytes = Load(p);
        return PutExpanded(bytes, Highs(bytes), out);
    }

    // As in the SSSE3 path.
    static std::uint8_t* PutOnesAndTwos(const std::uint8_t* p, std::uint64_t ends, std::uint8_t* out) {
        const __m256i bytes = Load(p);
        const __m256i goesOn = _mm256_cmpeq_epi8(bytes, Load(p + 1));
        const __m256i laid = _mm256_blendv_epi8(bytes, _mm256_set1_epi8(static_cast<char>(CountByte | 2)), goesOn);
        return PutExpanded(laid, LoneHighs(ends, Highs(bytes), 0), out) - ((ends ^ 0xFFFFFFFF) >> 31);
    }

    // As in the SSSE3 path.
    static std::uint8_t* PutRuns(const std::uint8_t* p, std::uint64_t ends, int carried, std::uint8_t* out) {
        const __m256i bytes = Load(p);
        const std::uint64_t highs = Highs(bytes);
        const __m256i goesOn = _mm256_cmpeq_epi8(bytes, Load(p + 1));
        const std::uint64_t inner = ends ^ 0xFFFFFFFF;
        const std::uint64_t lone = LoneHighs(ends, highs, carried);
        out = PutCarriedCount(out, ends, carried);
        // The start of each byte's run, a running maximum as in the SSSE3
        // path: within each half first, then the first half's last start
        // carried over the second.
        const __m256i index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                               20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        const __m256i wentOn =
            _mm256_alignr_epi8(goesOn, _mm256_permute2x128_si256(goesOn, goesOn, 0x08), 15);  // byte j - 1
        __m256i start = _mm256_andnot_si256(wentOn, index);
        start = _mm256_max_epu8(start, _mm256_slli_si256(start, 1));
        start = _mm256_max_epu8(start, _mm256_slli_si256(start, 2));
        start = _mm256_max_epu8(start, _mm256_slli_si256(start, 4));
        start = _mm256_max_epu8(start, _mm256_slli_si256(start, 8));
        start = _mm256_max_epu8(start, _mm256_shuffle_epi8(_mm256_permute2x128_si256(start, start, 0x08),
                                                            _mm256_set1_epi8(15)));
        const __m256i firstRun = _mm256_cmpeq_epi8(start, _mm256_setzero_si256());
        const __m256i counts = _mm256_or_si256(
            _mm256_add_epi8(_mm256_sub_epi8(index, start),
                            _mm256_add_epi8(_mm256_and_si256(firstRun, _mm256_set1_epi8(static_cast<char>(carried))),
                                            _mm256_set1_epi8(2))),
            _mm256_set1_epi8(static_cast<char>(CountByte)));
        const __m256i laid = _mm256_blendv_epi8(bytes, counts, goesOn);
        const std::uint64_t keep = KeptBytes(ends, inner);
        if (lone == 0) {
            out = PutCompacted(_mm256_castsi256_si128(laid), keep, out);
            return PutCompacted(_mm256_extracti128_si256(laid, 1), keep >> 16, out);
        }
        // Lone high bytes too: each laid-out byte after a LoneCount, the
        // pairs gathered together, half by half in source order.
        const __m256i counts1 = _mm256_set1_epi8(static_cast<char>(LoneCount));
        const __m256i low = _mm256_unpacklo_epi8(counts1, laid), high = _mm256_unpackhi_epi8(counts1, laid);
        const std::uint64_t pairs = Spread(lone) | Spread(keep) << 1;
        out = PutCompacted(_mm256_castsi256_si128(low), pairs, out);
        out = PutCompacted(_mm256_castsi256_si128(high), pairs >> 16, out);
        out = PutCompacted(_mm256_extracti128_si256(low, 1), pairs >> 32, out);
        return PutCompacted(_mm256_extracti128_si256(high, 1), pairs >> 48, out);
    }
};

}  // namespace

std::int32_t PackAvx2(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst) {
    return PackBlocks<Avx2Block>(src, n, dst);
}

namespace {

// The reader's block: each half of sixteen gathered as by the SSSE3 path.
struct Avx2Reader {
    static constexpr int Width = 32;

    static __m256i Load(const std::uint8_t* p) { return Avx2Block::Load(p); }
    static std::uint64_t Highs(__m256i bytes) { return Avx2Block::Highs(bytes); }
    static std::uint64_t Equal(__m256i bytes, std::uint8_t value) {
        return Avx2Block::Mask(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(value))));
    }
    static void Store(std::uint8_t* out, __m256i bytes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
    // Each half's odd bytes to its first eight, then those two eights together.
    static void StoreValues(std::uint8_t* out, __m256i bytes) {
        const __m256i odd = _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 1, 3, 5, 7, 9, 11, 13, 15, 1, 3, 5, 7, 9, 11,
                                             13, 15, 1, 3, 5, 7, 9, 11, 13, 15);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_shuffle_epi8(bytes, odd), 0x08)));
    }
    // Each bit of where spread to its byte, then tested.
    static __m256i Replace(__m256i bytes, __m256i next, std::uint64_t where) {
        const __m256i spread = _mm256_shuffle_epi8(
            _mm256_set1_epi32(static_cast<int>(where)),
            _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
        const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
        return _mm256_blendv_epi8(bytes, next, _mm256_cmpeq_epi8(_mm256_and_si256(spread, bits), bits));
    }
    static std::uint8_t* Gather(__m256i bytes, std::uint64_t keep, std::uint8_t* out) {
        out = PutCompacted(_mm256_castsi256_si128(bytes), keep & 0xFFFF, out);
        return PutCompacted(_mm256_extracti128_si256(bytes, 1), keep >> 16, out);
    }
    static void Fill(std::uint8_t* out, std::uint8_t value) {
        Store(out, _mm256_set1_epi8(static_cast<char>(value)));
        Store(out + 32, _mm256_set1_epi8(static_cast<char>(value)));
    }
};

}  // namespace

TUnpacked UnpackAvx2(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out) {
    return UnpackBlocks<Avx2Reader>(stream, length, out);
}
#endif
