// The compression figure, computed as 64-bit-significand floating point would
// compute it, but in integers, so that every compiler and processor gives the
// same digit (long double has 64 bits on x87 only).
#include "packing.h"

#include <bit>
#include <compare>
#include <cstdlib>
#include <stdexcept>

namespace {

// An unsigned 128-bit number in two 64-bit words, with just the operations
// the figure needs: a 32-bit processor has no wider type.
struct U128 {
    std::uint64_t high = 0, low = 0;

    U128() = default;
    U128(std::uint64_t value) : low(value) {}  // widens implicitly, as a built-in type would
    U128(std::uint64_t h, std::uint64_t l) : high(h), low(l) {}

    friend U128 operator<<(U128 x, int n) {
        if (n == 0)
            return x;
        if (n >= 64)
            return {x.low << (n - 64), 0};
        return {(x.high << n) | (x.low >> (64 - n)), x.low << n};
    }
    friend U128 operator>>(U128 x, int n) {
        if (n == 0)
            return x;
        if (n >= 64)
            return {0, x.high >> (n - 64)};
        return {x.high >> n, (x.low >> n) | (x.high << (64 - n))};
    }
    friend U128 operator-(U128 a, U128 b) { return {a.high - b.high - (a.low < b.low), a.low - b.low}; }
    friend auto operator<=>(const U128&, const U128&) = default;
};

int BitLength(U128 x) {
    return x.high ? 128 - std::countl_zero(x.high) : 64 - std::countl_zero(x.low);
}

// The bits of x below bit n.
U128 Below(U128 x, int n) { return x - ((x >> n) << n); }

// a * b, whole.
U128 Multiply(std::uint64_t a, std::uint32_t b) {
    const std::uint64_t low = (a & 0xFFFFFFFF) * b, high = (a >> 32) * b;
    const U128 sum = (U128(high) << 32);
    const std::uint64_t total = sum.low + low;
    return {sum.high + (total < low), total};
}

// x / d and x % d, for d below 2^32: long division in 32-bit digits, each
// step's remainder and digit fitting 64 bits.
U128 Divide(U128 x, std::uint32_t d, bool& inexact) {
    const std::uint64_t digits[4] = {x.high >> 32, x.high & 0xFFFFFFFF, x.low >> 32, x.low & 0xFFFFFFFF};
    std::uint64_t quotient[4], rest = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t part = (rest << 32) | digits[i];
        quotient[i] = part / d;
        rest = part % d;
    }
    inexact = rest != 0;
    return {(quotient[0] << 32) | quotient[1], (quotient[2] << 32) | quotient[3]};
}

// A positive binary number m * 2^e with m in [2^63, 2^64), or m = 0.
struct Extended {
    std::uint64_t m;
    int e;
};

// Rounds (x + f) * 2^e to 64 significant bits, nearest, ties to even, where f
// is a fraction in (0, 1) when inexact is set and 0 otherwise. x has more than
// 64 bits, so some are always dropped.
Extended Round64(U128 x, int e, bool inexact) {
    const int drop = BitLength(x) - 64;
    const U128 rest = Below(x, drop), half = U128(1) << (drop - 1);
    std::uint64_t m = (x >> drop).low;  // exactly 64 bits
    if (rest > half || (rest == half && (inexact || (m & 1)))) {
        if (++m == 0)  // rounded up to the next power of two
            return {std::uint64_t{1} << 63, e + drop + 1};
    }
    return {m, e + drop};
}

// a / b for a, b in (0, 2^31], rounded to 64 significant bits.
Extended Quotient(std::uint32_t a, std::uint32_t b) {
    // Enough quotient bits (at least 66) that rounding sees its guard bit.
    const int shift = 66 - BitLength(a) + BitLength(b);
    bool inexact;
    const U128 q = Divide(U128(a) << shift, b, inexact);
    return Round64(q, -shift, inexact);
}

// x rounded to a whole number, ties to even. Here x lies between 100 / 2^31
// and 100 * 2^31, so between 25 and 89 bits of m lie below the point.
std::uint64_t RoundToInteger(Extended x) {
    const int drop = -x.e;
    const U128 m = x.m;
    const U128 rest = Below(m, drop), half = U128(1) << (drop - 1);
    std::uint64_t whole = (m >> drop).low;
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
        const Extended quotient = Quotient(static_cast<std::uint32_t>(std::llabs(packed)),
                                           static_cast<std::uint32_t>(std::llabs(source)));
        const Extended product = Round64(Multiply(quotient.m, 100), quotient.e, false);
        percent = static_cast<std::int64_t>(RoundToInteger(product));
        if ((packed < 0) != (source < 0))
            percent = -percent;
    }
    return std::to_string(100 - percent) + "%";
}
