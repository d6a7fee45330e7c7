// The AArch64 path: sixteen bytes at a time with NEON, which every AArch64
// processor has, packing and reading. It lays a block out as the SSSE3 path
// does, with tbl in place of pshufb (an index past the table gives 0 in
// both).
#if defined(__aarch64__)  // built for every processor, holds code for AArch64 only
#include "pack_sixteen.h"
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

    static std::uint8_t* PutRuns(const std::uint8_t* p, std::uint64_t ends, int carried, std::uint8_t* out) {
        return PutSixteenRuns<NeonBlock>(p, ends, carried, out);
    }

    // What PutSixteenRuns asks of sixteen bytes.
    static uint8x16_t Splat(std::uint8_t value) { return vdupq_n_u8(value); }
    static uint8x16_t Index() {
        static constexpr std::uint8_t indexes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        return vld1q_u8(indexes);
    }
    static uint8x16_t Equal(uint8x16_t a, uint8x16_t b) { return vceqq_u8(a, b); }
    // vextq_u8(zero, x, 16 - K) moves each byte of x K places up.
    template <int K>
    static uint8x16_t Up(uint8x16_t x) { return vextq_u8(vdupq_n_u8(0), x, 16 - K); }
    static uint8x16_t Max(uint8x16_t a, uint8x16_t b) { return vmaxq_u8(a, b); }
    static uint8x16_t Add(uint8x16_t a, uint8x16_t b) { return vaddq_u8(a, b); }
    static uint8x16_t Sub(uint8x16_t a, uint8x16_t b) { return vsubq_u8(a, b); }
    static uint8x16_t And(uint8x16_t a, uint8x16_t b) { return vandq_u8(a, b); }
    static uint8x16_t Or(uint8x16_t a, uint8x16_t b) { return vorrq_u8(a, b); }
    static uint8x16_t AndNot(uint8x16_t mask, uint8x16_t x) { return vbicq_u8(x, mask); }
    static uint8x16_t Select(uint8x16_t mask, uint8x16_t a, uint8x16_t b) { return vbslq_u8(mask, a, b); }
    static uint8x16_t ZipLow(uint8x16_t a, uint8x16_t b) { return vzip1q_u8(a, b); }
    static uint8x16_t ZipHigh(uint8x16_t a, uint8x16_t b) { return vzip2q_u8(a, b); }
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
