// Sources for the packer's tests: runs written out, and sources of every
// shape that stresses run boundaries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Concatenates (count, value) runs: Runs({{3, 'A'}, {1, 'B'}}) is "AAAB".
inline Bytes Runs(std::initializer_list<std::pair<int, int>> runs) {
    Bytes out;
    for (auto [count, value] : runs)
        out.insert(out.end(), count, static_cast<std::uint8_t>(value));
    return out;
}

// The format's own cases: sources, the stream each packs to, and the figure
// the window shows for it.
struct TKnownStream {
    Bytes source, stream;
    const char* figure;
};
inline std::vector<TKnownStream> KnownStreams() {
    Bytes longest;  // 65535 zero bytes: 1040 full runs, then one of 15
    for (int i = 0; i < 1040; ++i)
        longest.insert(longest.end(), {0xFF, 0x00});
    longest.insert(longest.end(), {0xCF, 0x00});
    return {
        {{0x41}, {0xC1, 0x41}, "-100%"},
        {{0x41, 0x41, 0x41, 0x42}, {0xC3, 0x41, 0xC1, 0x42}, "0%"},
        {{0x41, 0x42, 0x43}, {0x41, 0x42, 0xC1, 0x43}, "-33%"},
        {{0x41, 0xC5, 0x42}, {0x41, 0xC1, 0xC5, 0xC1, 0x42}, "-67%"},
        {{0xC0, 0xC0}, {0xC2, 0xC0}, "0%"},
        {{0xBF, 0xBF, 0x00}, {0xC2, 0xBF, 0xC1, 0x00}, "-33%"},
        {{0xFF, 0x00, 0xFF}, {0xC1, 0xFF, 0x00, 0xC1, 0xFF}, "-67%"},
        {Runs({{63, 0}}), {0xFF, 0x00}, "97%"},
        {Runs({{64, 0}}), {0xFF, 0x00, 0xC1, 0x00}, "94%"},
        {Runs({{126, 0}}), {0xFF, 0x00, 0xFF, 0x00}, "97%"},
        {Runs({{127, 0xC0}}), {0xFF, 0xC0, 0xFF, 0xC0, 0xC1, 0xC0}, "95%"},
        {Runs({{62, 7}, {1, 8}}), {0xFE, 0x07, 0xC1, 0x08}, "94%"},
        {Runs({{64, 7}, {1, 8}}), {0xFF, 0x07, 0x07, 0xC1, 0x08}, "92%"},
        {Runs({{65535, 0}}), longest, "97%"},
    };
}

// Sources of every shape that stresses run boundaries, each of which must
// give a stream that follows every rule and decodes back to it.
inline std::vector<std::pair<const char*, Bytes>> ShapedSources() {
    std::mt19937 rng(20261215);
    auto randomBytes = [&](std::size_t n, int lo, int hi) {
        std::uniform_int_distribution<int> byte(lo, hi);
        Bytes out(n);
        for (auto& b : out) b = static_cast<std::uint8_t>(byte(rng));
        return out;
    };
    auto randomRuns = [&](std::size_t n, int maxRun, int lo, int hi) {
        std::uniform_int_distribution<int> length(1, maxRun), byte(lo, hi);
        Bytes out;
        while (out.size() < n)
            out.insert(out.end(), length(rng), static_cast<std::uint8_t>(byte(rng)));
        out.resize(n);
        return out;
    };
    Bytes boundaries;
    for (int n : {62, 63, 64, 126, 127, 128, 504, 505})
        for (int v : {0x00, 0xBF, 0xC0, 0xFF})
            boundaries.insert(boundaries.end(), n, static_cast<std::uint8_t>(v));
    return {
        {"noise", randomBytes(5000, 0, 255)},
        {"noise of 65535 bytes", randomBytes(65535, 0, 255)},
        {"only bytes of 0xC0 and more", randomBytes(5000, 0xC0, 0xFF)},
        {"long runs", randomRuns(20000, 1000, 0, 255)},
        {"short runs of two values", randomRuns(20000, 8, 0xBF, 0xC0)},
        {"runs of 62 to 505 bytes", boundaries},
        {"run at the end", Runs({{1, 'x'}, {1, 'y'}, {200, 'z'}})},
        {"65535 bytes of 0xC0 and more", randomBytes(65535, 0xC0, 0xFF)},
    };
}

// Sources that break block-wise packers: runs around the cut at 63 and its
// multiples, runs across every offset of a 64-byte block, the values at the
// edge of the literals, runs at the very end, the shortest and longest.
inline std::vector<Bytes> EdgeSources() {
    std::vector<Bytes> sources;
    for (int n : {1, 2, 15, 16, 17, 62, 63, 64, 65, 126, 127, 128, 504, 505})
        for (int v : {0x00, 0xBF, 0xC0, 0xFF}) {
            sources.push_back(Bytes(n, static_cast<std::uint8_t>(v)));  // a run at the very end
            for (int offset = 0; offset <= 65; ++offset) {
                Bytes source;
                for (int i = 0; i < offset; ++i) source.push_back(static_cast<std::uint8_t>(0xBE + i % 3));
                source.insert(source.end(), n, static_cast<std::uint8_t>(v));
                source.insert(source.end(), {0x41, 0xC0, 0x42, 0x42, 0xFF, 0xFF, 0xFF, 0x00});
                sources.push_back(source);
            }
        }
    std::mt19937 rng(99);
    const int values[] = {0x00, 0x41, 0xBF, 0xC0, 0xC1, 0xFF};
    // Short runs; runs about the cut; runs that span blocks and are cut twice.
    const int longest[] = {3, 70, 140};
    std::uniform_int_distribution<int> pick(0, 5), size(0, 600);
    for (int k = 0; k < 3000; ++k) {
        std::uniform_int_distribution<int> length(1, longest[k % 3]);
        Bytes source;
        for (int target = size(rng); static_cast<int>(source.size()) < target;)
            source.insert(source.end(), length(rng), static_cast<std::uint8_t>(values[pick(rng)]));
        sources.push_back(source);
    }
    for (auto& [name, source] : ShapedSources())
        sources.push_back(source);
    return sources;
}
