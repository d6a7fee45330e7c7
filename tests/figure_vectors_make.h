// How tests/figure_vectors.h is made, where long double is the
// 64-bit-significand format (x87, on x86-64): make_figure_vectors writes it,
// and a test checks that the stored table is what this gives.
#pragma once

#include "figure_vectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

// The figure without its "%", in long double and in double.
inline std::int64_t SavedInLongDouble(std::int32_t packed, std::int32_t source) {
    volatile long double quotient = static_cast<long double>(packed) / source;
    volatile long double product = quotient * 100;
    return 100 - std::llrint(static_cast<long double>(product));
}

inline std::int64_t SavedInDouble(std::int32_t packed, std::int32_t source) {
    volatile double quotient = static_cast<double>(packed) / source;
    volatile double product = quotient * 100;
    return 100 - std::llrint(static_cast<double>(product));
}

// The table's pairs, as its opening comment tells them, sorted; each with
// its long double figure. The random ones come from mt19937's own outputs,
// which the standard fixes, not from a distribution, which it does not.
inline std::vector<FigureVector> MakeFigureVectors() {
    constexpr std::int32_t MaxSource = 65535;
    std::vector<FigureVector> vectors;
    std::vector<FigureVector> agreeing;  // halves where the two agree
    const auto add = [&](std::int32_t packed, std::int32_t source) {
        vectors.push_back({packed, source, static_cast<std::int32_t>(SavedInLongDouble(packed, source))});
    };
    for (std::int32_t source = 1; source <= MaxSource; ++source) {
        // packed / source * 100 is a half where 200 * packed / source is odd.
        const std::int32_t step = source / std::gcd(200, source);
        for (std::int32_t packed = 0; packed <= 2 * source; packed += step) {
            if (200 * static_cast<std::int64_t>(packed) / source % 2 == 0)
                continue;
            if (SavedInLongDouble(packed, source) != SavedInDouble(packed, source))
                add(packed, source);
            else
                agreeing.push_back({packed, source, 0});
        }
    }
    std::mt19937 rng(2026);
    for (int i = 0; i < 500; ++i) {
        const FigureVector& half = agreeing[rng() % agreeing.size()];
        add(half.packed, half.source);
    }
    for (int i = 0; i < 500; ++i) {
        const auto source = static_cast<std::int32_t>(1 + rng() % MaxSource);
        add(static_cast<std::int32_t>(rng() % (2 * MaxSource + 1)), source);
    }
    for (const std::int32_t packed : {0, 1, 2, 2 * MaxSource})
        for (const std::int32_t source : {1, 2, 3, MaxSource})
            add(packed, source);
    const auto key = [](const FigureVector& v) { return std::pair{v.packed, v.source}; };
    std::sort(vectors.begin(), vectors.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    vectors.erase(std::unique(vectors.begin(), vectors.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
                  vectors.end());
    return vectors;
}
