// The AVX-512 path: sixty-four bytes at a time, packing and reading. This file
// alone is built for AVX-512 with byte permutes and byte compaction (VBMI,
// VBMI2), BMI, BMI2 and POPCNT, and PackRuns and UnpackRuns call it only where
// the processor has them all.
#if defined(__x86_64__)  // built for every processor, holds code for x86-64 only
#include "pack_blocks.h"
#include "unpack_blocks.h"

#include <immintrin.h>

namespace {

// Byte permutes take their indexes from a vector.
struct alignas(64) Indexes {
    std::uint8_t of[64];
};

// 0, 1, 2, ... 63.
constexpr Indexes Counting() {
    Indexes x{};
    for (int j = 0; j < 64; ++j)
        x.of[j] = static_cast<std::uint8_t>(j);
    return x;
}

// Byte j from byte j - 1 (byte 0 is replaced anyway).
constexpr Indexes OneUp() {
    Indexes x{};
    for (int j = 1; j < 64; ++j)
        x.of[j] = static_cast<std::uint8_t>(j - 1);
    return x;
}

// Bytes 2k and 2k + 1 from byte from + k of the first vector and of the
// second (whose bytes are numbered from 64 on).
constexpr Indexes Interleaving(int from) {
    Indexes x{};
    for (int k = 0; k < 32; ++k) {
        x.of[2 * k] = static_cast<std::uint8_t>(from + k);
        x.of[2 * k + 1] = static_cast<std::uint8_t>(64 + from + k);
    }
    return x;
}

// Bytes 1, 3, 5, ... 63 first.
constexpr Indexes OddFirst() {
    Indexes x{};
    for (int j = 0; j < 64; ++j)
        x.of[j] = static_cast<std::uint8_t>((2 * j + 1) % 64);
    return x;
}

// Eight items spread over eight bytes each: byte j's item (j / 8) and its
// place among the item's bytes (j % 8).
constexpr Indexes ItemOfByte() {
    Indexes x{};
    for (int j = 0; j < 64; ++j)
        x.of[j] = static_cast<std::uint8_t>(j / 8);
    return x;
}
constexpr Indexes PlaceOfByte() {
    Indexes x{};
    for (int j = 0; j < 64; ++j)
        x.of[j] = static_cast<std::uint8_t>(j % 8);
    return x;
}

constexpr Indexes Index = Counting(), Previous = OneUp(), FirstHalf = Interleaving(0), SecondHalf = Interleaving(32),
                  Odd = OddFirst(), Item = ItemOfByte(), Place = PlaceOfByte();

struct Avx512Block {
    static constexpr int Width = 64;

    static __m512i Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static __m512i Load(const Indexes& x) { return _mm512_load_si512(x.of); }

    static std::uint64_t Ends(const std::uint8_t* p) { return _mm512_cmpneq_epi8_mask(Load(p), Load(p + 1)); }
    static std::uint64_t Unlike(const std::uint8_t* p, std::uint8_t value) {
        return _mm512_cmpneq_epi8_mask(Load(p), _mm512_set1_epi8(static_cast<char>(value)));
    }

    static std::uint8_t* PutLone(const std::uint8_t* p, std::uint8_t* out) { return PutRuns(p, ~0ull, 0, out); }

    // With no branch on the data, whatever the block holds. The runs are
    // gathered first, one byte each: k in the lanes below is the k-th run
    // that ends in the block. Then each run's count byte and value are laid
    // side by side, and the bytes the stream keeps are compacted.
    static std::uint8_t* PutRuns(const std::uint8_t* p, std::uint64_t ends, int carried, std::uint8_t* out) {
        const int runs = static_cast<int>(_mm_popcnt_u64(ends));
        const std::uint64_t used = _bzhi_u64(~0ull, runs);  // lanes of a run; the rest hold no meaning
        const __m512i last = _mm512_maskz_compress_epi8(ends, Load(Index));
        const __m512i values = _mm512_maskz_permutexvar_epi8(used, last, Load(p));
        // Run k is last[k] - last[k - 1] bytes long, the first as if a run
        // had ended at -1 - carried. Bytes wrap, and each length is 1 to 63.
        const __m512i before =
            _mm512_mask_permutexvar_epi8(_mm512_set1_epi8(static_cast<char>(-1 - carried)), ~1ull, Load(Previous), last);
        const __m512i lengths = _mm512_sub_epi8(last, before);
        const std::uint64_t pairs = (_mm512_cmpgt_epu8_mask(lengths, _mm512_set1_epi8(1)) |
                                     _mm512_cmpge_epu8_mask(values, _mm512_set1_epi8(static_cast<char>(CountByte)))) &
                                    used;
        const __m512i counts = _mm512_or_si512(lengths, _mm512_set1_epi8(static_cast<char>(CountByte)));
        // Run k's count byte and value are bytes 2k and 2k + 1 of a half:
        // the count kept for a pair, the value always.
        constexpr std::uint64_t evens = 0x5555555555555555, odds = ~evens;
        const __m512i halves[2] = {_mm512_permutex2var_epi8(counts, Load(FirstHalf), values),
                                   _mm512_permutex2var_epi8(counts, Load(SecondHalf), values)};
        for (int h = 0; h < 2; ++h) {
            const std::uint64_t keep = _pdep_u64(pairs >> 32 * h, evens) | _pdep_u64(used >> 32 * h, odds);
            // A whole vector is stored, in the 2 * Width bytes the loop has room for.
            _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, halves[h]));
            out += _mm_popcnt_u64(keep);
        }
        return out;
    }
};

}  // namespace

std::int32_t PackAvx512(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst) {
    return PackBlocks<Avx512Block>(src, n, dst);
}

namespace {

// A mask worked on as a plain integer from here on: the compiler would
// otherwise keep the reader's arithmetic on masks in mask registers, whose
// moves to and from general ones cost more than the arithmetic itself.
[[gnu::always_inline]] inline std::uint64_t InGeneralRegister(std::uint64_t mask) {
    asm("" : "+r"(mask));
    return mask;
}

// A byte permute, zero-masked with every bit set: the plain one leaves GCC
// 12 warning of the undefined bytes its intrinsic passes along.
[[gnu::always_inline]] inline __m512i Permute(__m512i index, __m512i bytes) {
    return _mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, index, bytes);
}

// The reader's block: the kept bytes gathered in one byte compaction.
struct Avx512Reader {
    static constexpr int Width = 64;

    static __m512i Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static __m512i Load(const Indexes& x) { return _mm512_load_si512(x.of); }
    static std::uint64_t Highs(__m512i bytes) {
        return InGeneralRegister(_mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(CountByte))));
    }
    static std::uint64_t Equal(__m512i bytes, std::uint8_t value) {
        return InGeneralRegister(_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(value))));
    }
    static void Store(std::uint8_t* out, __m512i bytes) { _mm512_storeu_si512(out, bytes); }
    static void StoreValues(std::uint8_t* out, __m512i bytes) {
        _mm512_storeu_si512(out, _mm512_permutex2var_epi8(bytes, Load(Odd), bytes));
    }
    static __m512i Replace(__m512i bytes, __m512i next, std::uint64_t where) {
        return _mm512_mask_blend_epi8(where, bytes, next);
    }
    static std::uint8_t* Gather(__m512i bytes, std::uint64_t keep, std::uint8_t* out) {
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, bytes));
        return out + __builtin_popcountll(keep);
    }
    static void Fill(std::uint8_t* out, std::uint8_t value) {
        _mm512_storeu_si512(out, _mm512_set1_epi8(static_cast<char>(value)));
    }
    static std::uint64_t Above(__m512i bytes, std::uint8_t value) {
        return InGeneralRegister(_mm512_cmpgt_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(value))));
    }
    // Every item gathered to the front, its value and its length side by
    // side (an item starts at a literal, or at a count byte whose value is
    // next's byte); then eight items at a time, each value spread over eight
    // bytes, of which its run's length are kept.
    static std::uint8_t* PutRunsUpToEight(__m512i bytes, __m512i next, std::uint64_t counts, std::uint8_t* out) {
        const std::uint64_t starts = ~(counts << 1);
        const __m512i runs =
            _mm512_mask_blend_epi8(counts, _mm512_set1_epi8(1), _mm512_and_si512(bytes, _mm512_set1_epi8(MaxRun)));
        const __m512i values = _mm512_maskz_compress_epi8(starts, Replace(bytes, next, counts));
        const __m512i lengths = _mm512_maskz_compress_epi8(starts, runs);  // 0 past the last item
        for (int first = 0, items = __builtin_popcountll(starts); first < items; first += 8) {
            const __m512i item = _mm512_add_epi8(Load(Item), _mm512_set1_epi8(static_cast<char>(first)));
            const std::uint64_t copies = _mm512_cmplt_epu8_mask(Load(Place), Permute(item, lengths));
            _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(copies, Permute(item, values)));
            out += __builtin_popcountll(copies);
        }
        return out;
    }
};

}  // namespace

TUnpacked UnpackAvx512(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out) {
    return UnpackBlocks<Avx512Reader>(stream, length, out);
}
#endif
