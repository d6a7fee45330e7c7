// The x86-64 path: sixteen bytes at a time, packing and reading. This file
// alone is built for SSSE3 and POPCNT, and PackRuns and UnpackRuns call it
// only where the processor has both.
#if defined(__x86_64__)  // built for every processor, holds code for x86-64 only
#include "pack_sixteen.h"
#include "pack_sse.h"
#include "unpack_blocks.h"

namespace {

struct Ssse3Block {
    static constexpr int Width = 16;

    static __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static std::uint64_t Mask(__m128i bytes) { return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes)); }

    static std::uint64_t Ends(const std::uint8_t* p) { return Mask(_mm_cmpeq_epi8(Load(p), Load(p + 1))) ^ 0xFFFF; }
    static std::uint64_t Unlike(const std::uint8_t* p, std::uint8_t value) {
        return Mask(_mm_cmpeq_epi8(Load(p), _mm_set1_epi8(static_cast<char>(value)))) ^ 0xFFFF;
    }

    // a where mask has 0xFF, b where it has 0: SSSE3 has no byte blend.
    static __m128i Select(__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }

    // Bit j set where byte j is 0xC0 or more: unsigned b >= 0xC0 is
    // max(b, 0xC0) == b, SSE2 having no unsigned compare.
    static std::uint64_t Highs(__m128i bytes) {
        return Mask(_mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(static_cast<char>(CountByte))), bytes));
    }

    // The laid-out bytes with LoneCount before each marked one: eight at a
    // time, each eight giving at most sixteen, which one store of sixteen
    // holds within the room of the block.
    static std::uint8_t* PutExpanded(__m128i laid, std::uint64_t lone, std::uint8_t* out) {
        const __m128i counts = _mm_set1_epi8(static_cast<char>(LoneCount));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(_mm_unpacklo_epi64(laid, counts), Entry(Expansions, lone, 0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 + _mm_popcnt_u64(lone & 0xFF)),
                         _mm_shuffle_epi8(_mm_unpackhi_epi64(laid, counts), Entry(Expansions, lone, 8)));
        return out + 16 + _mm_popcnt_u64(lone);
    }
    static std::uint8_t* PutLone(const std::uint8_t* p, std::uint8_t* out) {
        const __m128i bytes = Load(p);
        return PutExpanded(bytes, Highs(bytes), out);
    }

    // Every run in the block is one or two bytes long, none carried in: a
    // run of two gives its count byte in place of its first byte, and a run
    // left open at the end gives nothing yet.
    static std::uint8_t* PutOnesAndTwos(const std::uint8_t* p, std::uint64_t ends, std::uint8_t* out) {
        const __m128i bytes = Load(p);
        const __m128i goesOn = _mm_cmpeq_epi8(bytes, Load(p + 1));
        const __m128i counts = _mm_set1_epi8(static_cast<char>(CountByte | 2));
        const __m128i laid = Select(goesOn, counts, bytes);
        return PutExpanded(laid, LoneHighs(ends, Highs(bytes), 0), out) - ((ends ^ 0xFFFF) >> 15);
    }

    static std::uint8_t* PutRuns(const std::uint8_t* p, std::uint64_t ends, int carried, std::uint8_t* out) {
        return PutSixteenRuns<Ssse3Block>(p, ends, carried, out);
    }

    // What PutSixteenRuns asks of sixteen bytes.
    static __m128i Splat(std::uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); }
    static __m128i Index() { return _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    static __m128i Equal(__m128i a, __m128i b) { return _mm_cmpeq_epi8(a, b); }
    template <int K>
    static __m128i Up(__m128i x) { return _mm_slli_si128(x, K); }
    static __m128i Max(__m128i a, __m128i b) { return _mm_max_epu8(a, b); }
    static __m128i Add(__m128i a, __m128i b) { return _mm_add_epi8(a, b); }
    static __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi8(a, b); }
    static __m128i And(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
    static __m128i Or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
    static __m128i AndNot(__m128i mask, __m128i x) { return _mm_andnot_si128(mask, x); }
    static __m128i ZipLow(__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }
    static __m128i ZipHigh(__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); }
    static std::uint8_t* PutCompacted(__m128i bytes, std::uint64_t keep, std::uint8_t* out) {
        return ::PutCompacted(bytes, keep, out);
    }
};

}  // namespace

std::int32_t PackSsse3(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst) {
    return PackBlocks<Ssse3Block>(src, n, dst);
}

namespace {

struct Ssse3Reader {
    static constexpr int Width = 16;

    static __m128i Load(const std::uint8_t* p) { return Ssse3Block::Load(p); }
    static std::uint64_t Highs(__m128i bytes) { return Ssse3Block::Highs(bytes); }
    static std::uint64_t Equal(__m128i bytes, std::uint8_t value) {
        return Ssse3Block::Mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value))));
    }
    static void Store(std::uint8_t* out, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes); }
    static void StoreValues(std::uint8_t* out, __m128i bytes) {
        const __m128i odd = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 1, 3, 5, 7, 9, 11, 13, 15);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, odd));
    }
    // Each bit of where spread to its byte, then tested.
    static __m128i Replace(__m128i bytes, __m128i next, std::uint64_t where) {
        const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(where)),
                                                _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
        const __m128i bits = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201));
        return Ssse3Block::Select(_mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits), next, bytes);
    }
    static std::uint8_t* Gather(__m128i bytes, std::uint64_t keep, std::uint8_t* out) {
        return PutCompacted(bytes, keep, out);
    }
    static void Fill(std::uint8_t* out, std::uint8_t value) {
        for (int k = 0; k < 4; ++k)
            Store(out + 16 * k, _mm_set1_epi8(static_cast<char>(value)));
    }
};

}  // namespace

TUnpacked UnpackSsse3(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out) {
    return UnpackBlocks<Ssse3Reader>(stream, length, out);
}
#endif
