// The AArch64 path: sixteen bytes at a time with NEON, which every AArch64
// processor has, packing and reading. It lays a block out as the SSSE3 path
// does, with tbl in place of pshufb (an index past the table gives 0 in
// both).
#if defined(__aarch64__)  // built for every processor, holds code for AArch64 only
#include "pack_blocks.h"
#include "unpack_blocks.h"

#include <arm_neon.h>

namespace {

constexpr ByteShuffles Expansions = MakeExpansions(), Compactions = MakeCompactions();

uint8x16_t Shuffle(uint8x16_t bytes, const ByteShuffles& table, std::uint64_t mask) {
    return vqtbl1q_u8(bytes, vld1q_u8(table.of[mask]));
}

struct NeonBlock {
    static constexpr int Width = 16;

    static uint8x16_t Load(const std::uint8_t* p) { return vld1q_u8(p); }
    // NEON has no byte mask: each byte of 0 or 0xFF keeps its own bit, and
    // three pairwise additions gather the sixteen bits.
    static std::uint64_t Mask(uint8x16_t bytes) {
        static constexpr std::uint8_t bit[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        uint8x16_t m = vandq_u8(bytes, vld1q_u8(bit));
        m = vpaddq_u8(m, m);
        m = vpaddq_u8(m, m);
        m = vpaddq_u8(m, m);
        return vgetq_lane_u16(vreinterpretq_u16_u8(m), 0);
    }

    static std::uint64_t Ends(const std::uint8_t* p) { return Mask(vceqq_u8(Load(p), Load(p + 1))) ^ 0xFFFF; }
    static std::uint64_t Unlike(const std::uint8_t* p, std::uint8_t value) {
        return Mask(vceqq_u8(Load(p), vdupq_n_u8(value))) ^ 0xFFFF;
    }

    static std::uint64_t Highs(uint8x16_t bytes) { return Mask(vcgeq_u8(bytes, vdupq_n_u8(CountByte))); }

    // As PutExpanded of the SSSE3 path.
    static std::uint8_t* PutExpanded(uint8x16_t laid, std::uint64_t lone, std::uint8_t* out) {
        const uint8x8_t counts = vdup_n_u8(LoneCount);
        const uint8x16_t halves[2] = {vcombine_u8(vget_low_u8(laid), counts), vcombine_u8(vget_high_u8(laid), counts)};
        for (int h = 0; h < 2; ++h, lone >>= 8) {
            vst1q_u8(out, Shuffle(halves[h], Expansions, lone & 0xFF));
            out += 8 + __builtin_popcountll(lone & 0xFF);
        }
        return out;
    }
    // As PutCompacted of the SSSE3 path.
    static std::uint8_t* PutCompacted(uint8x16_t bytes, std::uint64_t keep, std::uint8_t* out) {
        for (int g = 0; g < 2; ++g, keep >>= 8, bytes = vextq_u8(bytes, bytes, 8)) {
            vst1_u8(out, vget_low_u8(Shuffle(bytes, Compactions, keep & 0xFF)));
            out += __builtin_popcountll(keep & 0xFF);
        }
        return out;
    }

    static std::uint8_t* PutLone(const std::uint8_t* p, std::uint8_t* out) {
        const uint8x16_t bytes = Load(p);
        return PutExpanded(bytes, Highs(bytes), out);
    }

    // As PutOnesAndTwos of the SSSE3 path.
    static std::uint8_t* PutOnesAndTwos(const std::uint8_t* p, std::uint64_t ends, std::uint8_t* out) {
        const uint8x16_t bytes = Load(p);
        const uint8x16_t laid = vbslq_u8(vceqq_u8(bytes, Load(p + 1)), vdupq_n_u8(CountByte | 2), bytes);
        return PutExpanded(laid, LoneHighs(ends, Highs(bytes), 0), out) - ((ends ^ 0xFFFF) >> 15);
    }

    // As PutRuns of the SSSE3 path, step for step.
    static std::uint8_t* PutRuns(const std::uint8_t* p, std::uint64_t ends, int carried, std::uint8_t* out) {
        const uint8x16_t bytes = Load(p);
        const std::uint64_t highs = Highs(bytes);
        const uint8x16_t goesOn = vceqq_u8(bytes, Load(p + 1));
        const std::uint64_t inner = ends ^ 0xFFFF;
        const std::uint64_t lone = LoneHighs(ends, highs, carried);
        out = PutCarriedCount(out, ends, carried);
        const uint8x16_t zero = vdupq_n_u8(0);
        // vextq_u8(zero, x, 16 - k) moves each byte of x k places up.
        static constexpr std::uint8_t indexes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        const uint8x16_t index = vld1q_u8(indexes);
        uint8x16_t start = vbicq_u8(index, vextq_u8(zero, goesOn, 15));
        start = vmaxq_u8(start, vextq_u8(zero, start, 15));
        start = vmaxq_u8(start, vextq_u8(zero, start, 14));
        start = vmaxq_u8(start, vextq_u8(zero, start, 12));
        start = vmaxq_u8(start, vextq_u8(zero, start, 8));
        const uint8x16_t firstRun = vceqq_u8(start, zero);
        const uint8x16_t counts =
            vorrq_u8(vaddq_u8(vsubq_u8(index, start),
                              vaddq_u8(vandq_u8(firstRun, vdupq_n_u8(static_cast<std::uint8_t>(carried))), vdupq_n_u8(2))),
                     vdupq_n_u8(CountByte));
        const uint8x16_t laid = vbslq_u8(goesOn, counts, bytes);
        const std::uint64_t keep = KeptBytes(ends, inner);
        if (lone == 0)
            return PutCompacted(laid, keep, out);
        const uint8x16_t counts1 = vdupq_n_u8(LoneCount);
        const std::uint64_t pairs = Spread(lone) | Spread(keep) << 1;
        out = PutCompacted(vzip1q_u8(counts1, laid), pairs, out);
        return PutCompacted(vzip2q_u8(counts1, laid), pairs >> 16, out);
    }
};

}  // namespace

std::int32_t PackNeon(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst) {
    return PackBlocks<NeonBlock>(src, n, dst);
}

namespace {

struct NeonReader {
    static constexpr int Width = 16;

    static uint8x16_t Load(const std::uint8_t* p) { return NeonBlock::Load(p); }
    static std::uint64_t Highs(uint8x16_t bytes) { return NeonBlock::Highs(bytes); }
    static std::uint64_t Equal(uint8x16_t bytes, std::uint8_t value) {
        return NeonBlock::Mask(vceqq_u8(bytes, vdupq_n_u8(value)));
    }
    static void Store(std::uint8_t* out, uint8x16_t bytes) { vst1q_u8(out, bytes); }
    static void StoreValues(std::uint8_t* out, uint8x16_t bytes) { vst1_u8(out, vget_low_u8(vuzp2q_u8(bytes, bytes))); }
    // Each bit of where spread to its byte, then tested.
    static uint8x16_t Replace(uint8x16_t bytes, uint8x16_t next, std::uint64_t where) {
        static constexpr std::uint8_t bit[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t spread = vcombine_u8(vdup_n_u8(static_cast<std::uint8_t>(where)),
                                              vdup_n_u8(static_cast<std::uint8_t>(where >> 8)));
        return vbslq_u8(vtstq_u8(spread, vld1q_u8(bit)), next, bytes);
    }
    static std::uint8_t* Gather(uint8x16_t bytes, std::uint64_t keep, std::uint8_t* out) {
        return NeonBlock::PutCompacted(bytes, keep, out);
    }
    static void Fill(std::uint8_t* out, std::uint8_t value) {
        for (int k = 0; k < 4; ++k)
            Store(out + 16 * k, vdupq_n_u8(value));
    }
};

}  // namespace

TUnpacked UnpackNeon(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out) {
    return UnpackBlocks<NeonReader>(stream, length, out);
}
#endif
