// Writes tests/figure_vectors.h to standard output, on a machine whose long
// double is the 64-bit-significand format:
//   build/tests/make_figure_vectors > tests/figure_vectors.h
#include "figure_vectors_make.h"

#include <cstdio>
#include <limits>

// Writes the header in three parts: the fixed text up to the array's opening brace, one
// initializer for each vector from MakeFigureVectors, then the closing brace. The format check
// comes first, so a refusal puts nothing on standard output.
int main() {
    if (std::numeric_limits<long double>::digits != 64) {
        std::fprintf(stderr, "make_figure_vectors: long double is not the 64-bit-significand format here\n");
        return 1;
    }
    // The raw string ends at the first parenthesis followed directly by a double quote, so the
    // header's text must not hold that pair.
    std::puts(R"(// Figures that 64-bit-significand arithmetic (x87 long double on x86-64)
// gives, stored for machines whose long double is another format. The pairs
// are every (packed, source) with source 1 .. 65535 and packed 0 .. 2 *
// source (every size a stream can have) whose product packed / source * 100
// is exactly halfway between two whole numbers and comes out otherwise in
// double precision: only there can the two precisions part, as anywhere
// else the product is at least 1 / 131070 from a half. Then 500 such halves
// where they agree, 500 pairs drawn at random from the whole range, and the
// corners. Made by tests/make_figure_vectors.cpp.
#pragma once

#include <cstdint>

struct FigureVector {
    std::int32_t packed, source, saved;  // saved: the figure without its "%"
};

inline constexpr FigureVector FigureVectors[] = {)");
    int column = 0;
    for (const FigureVector& v : MakeFigureVectors()) {
        std::printf("%s{%d,%d,%d},", column == 0 ? "    " : "", v.packed, v.source, v.saved);
        if (++column == 8) {
            std::puts("");
            column = 0;
        }
    }
    // After a full row, column is 0 and the line has already ended: 16 vectors need only the
    // brace, while 17 leave a row open that needs a newline first.
    std::puts(column == 0 ? "};" : "\n};");
}
