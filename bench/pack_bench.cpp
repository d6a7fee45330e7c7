// PackRuns over 64 KiB of each kind of data, beside memcpy of the same 64 KiB,
// so that the ratio of the two is read from one run.
#include "packing.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string_view>

namespace {

constexpr std::size_t Size = MaxSourceSize;

enum Kind { Random, Text, LongRuns, ShortRuns, Worst };

void Fill(Kind kind, std::uint8_t* out) {
    std::mt19937 rng(1);
    auto next = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto runs = [&](int shortest, int longest) {
        for (std::size_t i = 0; i < Size;) {
            const auto value = static_cast<std::uint8_t>(next(0, 255));
            for (int n = next(shortest, longest); n > 0 && i < Size; --n)
                out[i++] = value;
        }
    };
    switch (kind) {
    case Random:
        for (std::size_t i = 0; i < Size; ++i) out[i] = static_cast<std::uint8_t>(next(0, 255));
        break;
    case Text: {
        // Words drawn from a small vocabulary, with spaces and line breaks.
        static constexpr std::string_view words[] = {
            "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be",
            "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have",
            "packing", "run", "length", "file", "bytes", "window", "stream", "committee", "little"};
        std::size_t i = 0, column = 0;
        while (i < Size) {
            const std::string_view w = words[next(0, std::size(words) - 1)];
            for (char c : w) if (i < Size) out[i++] = static_cast<std::uint8_t>(c);
            column += w.size() + 1;
            if (i < Size) out[i++] = column > 70 ? '\n' : ' ';
            if (column > 70) column = 0;
        }
        break;
    }
    case LongRuns: runs(64, 1024); break;
    case ShortRuns: runs(1, 8); break;
    case Worst:
        // Every byte alone and at or above 0xC0: the stream is twice the source.
        for (std::size_t i = 0; i < Size; ++i) out[i] = static_cast<std::uint8_t>(0xC0 + (i & 1));
        break;
    }
}

void BM_PackRuns(benchmark::State& state, Kind kind) {
    Fill(kind, WorkArea.SourceBuffer);
    WorkArea.SourceSize = Size;
    for (auto _ : state) {
        PackRuns();
        benchmark::DoNotOptimize(WorkArea.PackedSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Size));
    state.counters["packed"] = WorkArea.PackedSize;
}
BENCHMARK_CAPTURE(BM_PackRuns, random, Random);
BENCHMARK_CAPTURE(BM_PackRuns, text, Text);
BENCHMARK_CAPTURE(BM_PackRuns, long_runs, LongRuns);
BENCHMARK_CAPTURE(BM_PackRuns, short_runs, ShortRuns);
BENCHMARK_CAPTURE(BM_PackRuns, worst_case, Worst);

void BM_Memcpy(benchmark::State& state) {
    static std::uint8_t from[Size], to[Size];
    Fill(Random, from);
    for (auto _ : state) {
        std::memcpy(to, from, Size);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Size));
}
BENCHMARK(BM_Memcpy);

}  // namespace

BENCHMARK_MAIN();
