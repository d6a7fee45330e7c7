// The compression figure, computed as 64-bit-significand floating point would
// compute it, but in integers, so that every compiler and processor gives the
// same digit (long double has 64 bits on x87 only).
#include "packing.h"

#include <bit>
#include <cstdlib>
#include <stdexcept>

namespace {

__extension__ typedef unsigned __int128 u128;  // __extension__: a GNU type, known to -Wpedantic

// A positive binary number m * 2^e with m in [2^63, 2^64), or m = 0.
struct Extended {
    std::uint64_t m;
    int e;
};

int BitLength(u128 x) {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    return high ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

// Rounds (x + f) * 2^e to 64 significant bits, nearest, ties to even, where f
// is a fraction in (0, 1) when inexact is set and 0 otherwise. x has more than
// 64 bits, so some are always dropped.
Extended Round64(u128 x, int e, bool inexact) {
    const int drop = BitLength(x) - 64;
    const u128 rest = x & ((u128{1} << drop) - 1);
    const u128 half = u128{1} << (drop - 1);
    u128 m = x >> drop;
    if (rest > half || (rest == half && (inexact || (m & 1))))
        ++m;
    if (m >> 64)  // rounded up to the next power of two
        return {std::uint64_t{1} << 63, e + drop + 1};
    return {static_cast<std::uint64_t>(m), e + drop};
}

// a / b for a, b > 0, rounded to 64 significant bits.
Extended Divide(std::uint64_t a, std::uint64_t b) {
    // Enough quotient bits (at least 66) that rounding sees its guard bit.
    const int shift = 66 - BitLength(a) + BitLength(b);
    const u128 num = u128{a} << shift;
    return Round64(num / b, -shift, num % b != 0);
}

// x rounded to a whole number, ties to even. Here x lies between 100 / 2^31
// and 100 * 2^31, so between 25 and 89 bits of m lie below the point.
std::uint64_t RoundToInteger(Extended x) {
    const int drop = -x.e;
    const u128 m = x.m;
    const u128 rest = m & ((u128{1} << drop) - 1);
    const u128 half = u128{1} << (drop - 1);
    auto whole = static_cast<std::uint64_t>(m >> drop);
    if (rest > half || (rest == half && (whole & 1)))
        ++whole;
    return whole;
}

}  // namespace

std::string CompressionFigure(std::int32_t packed, std::int32_t source) {
    if (source == 0)
        throw std::domain_error("Floating point division by zero");
    std::int64_t percent = 0;
    if (packed != 0) {
        const Extended quotient = Divide(std::llabs(packed), std::llabs(source));
        const Extended product = Round64(u128{quotient.m} * 100, quotient.e, false);
        percent = static_cast<std::int64_t>(RoundToInteger(product));
        if ((packed < 0) != (source < 0))
            percent = -percent;
    }
    return std::to_string(100 - percent) + "%";
}
