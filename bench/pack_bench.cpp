// PackRuns over 64 KiB of each kind of data, each of its paths on its own,
// and UnpackRuns and each of its paths over each stream, beside memcpy of
// the same 64 KiB, so that the ratios are read from one run.
#include "pack_paths.h"
#include "packing.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t Size = MaxSourceSize;

enum Kind { Random, Text, LongRuns, ShortRuns, Worst };
constexpr const char* KindNames[] = {"random", "text", "long_runs", "short_runs", "worst_case"};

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

void BM_Path(benchmark::State& state, PackFunction pack, Kind kind) {
    static std::uint8_t source[Size], stream[MaxPackedSize(Size)];
    Fill(kind, source);
    std::int32_t length = 0;
    for (auto _ : state) {
        length = pack(source, Size, stream);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Size));
    state.counters["packed"] = length;
}

// UnpackRuns, or one of its paths, over the stream PackRuns makes of each
// kind; the rate counts the bytes it gives back, as memcpy's counts the
// bytes it copies.
void BM_Unpack(benchmark::State& state, UnpackFunction unpack, Kind kind) {
    Fill(kind, WorkArea.SourceBuffer);
    WorkArea.SourceSize = Size;
    PackRuns();
    static std::uint8_t out[Size];
    for (auto _ : state) {
        // Not const: Google Benchmark 1.8 deprecates keeping a const value.
        TUnpacked read = unpack(WorkArea.PackedBuffer, WorkArea.PackedSize, out);
        benchmark::DoNotOptimize(read);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Size));
    state.counters["packed"] = WorkArea.PackedSize;
}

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

}  // namespace

int main(int argc, char** argv) {
    for (int kind = Random; kind <= Worst; ++kind) {
        const std::string name = KindNames[kind];
        benchmark::RegisterBenchmark(("PackRuns/" + name).c_str(), BM_PackRuns, static_cast<Kind>(kind));
        for (const PackPath& path : PackPaths())
            if (path.runsHere())
                benchmark::RegisterBenchmark(("path_" + std::string(path.name) + "/" + name).c_str(), BM_Path,
                                             path.pack, static_cast<Kind>(kind));
        benchmark::RegisterBenchmark(("UnpackRuns/" + name).c_str(), BM_Unpack, UnpackRuns, static_cast<Kind>(kind));
        for (const UnpackPath& path : UnpackPaths())
            if (path.runsHere())
                benchmark::RegisterBenchmark(("unpack_" + std::string(path.name) + "/" + name).c_str(), BM_Unpack,
                                             path.unpack, static_cast<Kind>(kind));
    }
    benchmark::RegisterBenchmark("memcpy", BM_Memcpy);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
