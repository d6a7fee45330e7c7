#include "pack_paths.h"
#include "packing.h"
#include "figure_vectors.h"
#include "figure_vectors_make.h"
#include "shaped_sources.h"
#include "stream_check.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

namespace {

// Runs the encoder on src through the work area and returns its stream.
Bytes Pack(const Bytes& src) {
    std::copy(src.begin(), src.end(), WorkArea.SourceBuffer);
    WorkArea.SourceSize = static_cast<std::int32_t>(src.size());
    PackRuns();
    return Bytes(WorkArea.PackedBuffer, WorkArea.PackedBuffer + WorkArea.PackedSize);
}

TEST(PackRuns, KnownStreamsAndFigures) {
    for (const TKnownStream& c : KnownStreams()) {
        SCOPED_TRACE(testing::Message() << "source of " << c.source.size() << " bytes");
        EXPECT_EQ(Pack(c.source), c.stream);
        EXPECT_EQ(CompressionFigure(WorkArea.PackedSize, WorkArea.SourceSize), c.figure);
    }
}

TEST(PackRuns, EmptyOrRefusedSourceGivesEmptyStream) {
    for (std::int32_t size : {0, MaxSourceSize + 1, 1 << 20, std::numeric_limits<std::int32_t>::max(), -1,
                              std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(size);
        Pack(Runs({{10, 0xAA}}));  // leave a non-empty stream behind
        WorkArea.SourceSize = size;
        PackRuns();
        EXPECT_EQ(WorkArea.PackedSize, 0);
    }
}

TEST(PackRuns, EveryStreamFollowsTheRulesAndDecodesToItsSource) {
    for (const auto& [name, source] : ShapedSources()) {
        SCOPED_TRACE(name);
        const Bytes stream = Pack(source);
        const StreamCheck check = CheckStream(stream.data(), stream.size());
        EXPECT_EQ(check.fault, "");
        EXPECT_TRUE(check.decoded == source);
        EXPECT_TRUE(Pack(source) == stream) << "a second run gave another stream";
    }
}

// Reads stream back through UnpackRuns, in buffers of exactly the size each
// side may touch, so that the sanitizer build sees any stray byte.
struct Unpacked {
    TUnpackFault fault;
    std::int32_t offset;
    Bytes out;
};
Unpacked Unpack(const Bytes& stream, UnpackFunction unpack = UnpackRuns) {
    const auto in = std::make_unique<std::uint8_t[]>(stream.size());
    std::copy(stream.begin(), stream.end(), in.get());
    const auto out = std::make_unique<std::uint8_t[]>(MaxSourceSize);
    const TUnpacked r = unpack(in.get(), static_cast<std::int32_t>(stream.size()), out.get());
    return {r.fault, r.offset, Bytes(out.get(), out.get() + r.size)};
}

TEST(UnpackRuns, ReadsEveryStreamThatDecodesAndStopsAtEachFault) {
    using enum TUnpackFault;
    Bytes longest;  // 1040 runs of 63 and one of 15: 65535 bytes
    for (int i = 0; i < 1040; ++i)
        longest.insert(longest.end(), {0xFF, 0x00});
    Bytes tooLong = longest;
    longest.insert(longest.end(), {0xCF, 0x00});
    tooLong.insert(tooLong.end(), {0xD0, 0x00});  // a run of 16: one byte more
    Bytes literalTooMany = longest;
    literalTooMany.push_back('x');

    const struct {
        const char* what;
        Bytes stream;
        TUnpackFault fault;
        std::int32_t offset;
        Bytes out;
    } cases[] = {
        {"the empty stream", {}, None, 0, {}},
        {"canonical", {0xC3, 0x41, 0x42, 0x43, 0xC1, 0xC5}, None, 6, Runs({{3, 'A'}, {1, 'B'}, {1, 'C'}, {1, 0xC5}})},
        {"a pair of one for a low byte", {0xC1, 0x41, 0xC1, 0x42}, None, 4, {0x41, 0x42}},
        {"two runs of one value side by side", {0xC2, 0x07, 0xC3, 0x07}, None, 4, Runs({{5, 7}})},
        {"a value of 0xC0 and more", {0xC2, 0xC0, 0xC1, 0xFF}, None, 4, {0xC0, 0xC0, 0xFF}},
        {"65535 bytes exactly", longest, None, static_cast<std::int32_t>(longest.size()), Runs({{65535, 0}})},
        {"a count byte 0xC0", {0x41, 0xC0, 0x42}, CountByteC0, 1, {0x41}},
        {"a count byte 0xC0 at the end", {0xC0}, CountByteC0, 0, {}},
        {"a count byte with no value", {0x41, 0x42, 0xC5}, NoValue, 2, {0x41, 0x42}},
        {"a literal at the end", {0x41, 0x42}, EndsOnLiteral, 2, {0x41, 0x42}},
        {"cut after a run's value, then a literal", {0xC3, 0x41, 0x42}, EndsOnLiteral, 3, {0x41, 0x41, 0x41, 0x42}},
        {"a run one byte too long", tooLong, TooLong, 2080, Runs({{65520, 0}})},
        {"a literal one byte too many", literalTooMany, TooLong, 2082, Runs({{65535, 0}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Unpacked r = Unpack(c.stream);
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_EQ(r.offset, c.offset);
        EXPECT_TRUE(r.out == c.out) << "gave " << r.out.size() << " bytes";
    }
}

TEST(UnpackRuns, GivesBackWhatPackRunsPacked) {
    for (const auto& [name, source] : ShapedSources()) {
        SCOPED_TRACE(name);
        const Bytes stream = Pack(source);
        const Unpacked r = Unpack(stream);
        EXPECT_EQ(r.fault, TUnpackFault::None);
        EXPECT_TRUE(r.out == source);
        EXPECT_TRUE(r.out == CheckStream(stream.data(), stream.size()).decoded) << "the readers disagree";
    }
}

// PackRuns and UnpackRuns take the fastest path this processor runs, as the
// system describes the processor (/proc/cpuinfo), unless the environment
// names another; elsewhere than on x86-64, the last one the build has.
TEST(PackPaths, TheChosenPathsAreTheFastestThisProcessorRuns) {
    if (std::getenv("TESMORA_PACK_PATH") || std::getenv("TESMORA_UNPACK_PATH"))
        GTEST_SKIP() << "the environment chooses the paths";
    std::string pack = PackPaths().back().name, unpack = UnpackPaths().back().name;
#if defined(__x86_64__)
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, flags;
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    ASSERT_FALSE(line.empty()) << "/proc/cpuinfo names no flags";
    std::istringstream words(line.substr(line.find(':') + 1));
    std::vector<std::string> has{std::istream_iterator<std::string>(words), {}};
    const auto all = [&](std::initializer_list<const char*> wanted) {
        return std::all_of(wanted.begin(), wanted.end(),
                           [&](const char* flag) { return std::find(has.begin(), has.end(), flag) != has.end(); });
    };
    pack = all({"avx512bw", "avx512vbmi", "avx512_vbmi2", "bmi1", "bmi2", "popcnt"}) ? "avx512"
           : all({"avx2", "bmi1", "bmi2", "popcnt"})                                ? "avx2"
           : all({"ssse3", "popcnt"})                                                ? "ssse3"
                                                                                     : "words";
    unpack = pack == "words" ? "plain" : pack;
#endif
    EXPECT_EQ(PackRunsPath(), pack);
    EXPECT_EQ(UnpackRunsPath(), unpack);
}

// Runs check on each of paths this processor runs, then prints a line that
// names the machine and the paths tested on it, which the test command
// gathers from every build, so that a path left untested shows.
template <class Path>
void CheckEachPathHere(const char* what, std::span<const Path> paths, const std::function<void(const Path&)>& check) {
    std::string tested, untested;
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        (path.runsHere() ? tested : untested) += std::string(" ") + path.name;
        if (path.runsHere())
            check(path);
    }
    utsname machine{};
    uname(&machine);
    std::printf("%s paths on %s: tested%s; not run here:%s\n", what, machine.machine, tested.c_str(),
                untested.empty() ? " none" : untested.c_str());
}

TEST(PackPaths, EveryPathGivesTheReferenceStream) {
    const std::vector<Bytes> sources = EdgeSources();
    CheckEachPathHere<PackPath>("packing", PackPaths(), [&](const PackPath& path) {
        for (const Bytes& source : sources) {
            // Buffers of exactly the promised sizes, so that the sanitizers
            // catch a read past the source or a write past the stream's room.
            const auto src = std::make_unique<std::uint8_t[]>(source.size());
            std::copy(source.begin(), source.end(), src.get());
            const auto n = static_cast<std::int32_t>(source.size());
            Bytes expected(MaxPackedSize(n)), got(MaxPackedSize(n));
            expected.resize(PackPlain(src.get(), n, expected.data()));
            got.resize(path.pack(src.get(), n, got.data()));
            ASSERT_TRUE(got == expected) << "source of " << n << " bytes";
        }
    });
}

// Streams that break block-wise readers: each fault at every place of the
// first blocks of 16, 32 and 64 bytes (a block's first byte, its last, across
// an edge), after items of every kind; streams that unpack to 65535 bytes and
// to one more, reached by literals, by pairs of one and by long runs at
// every offset; the streams of every edge source; and every stream the
// fuzzers once found a fault with.
std::vector<Bytes> EdgeStreams() {
    // A valid stream of exactly n bytes: literals, pairs of one (also of
    // values that look like count bytes) and longer runs, in turn; or
    // literals among runs of one to eight, read eight at a time where a
    // reader can, and one of nine now and then, which it can't.
    const std::vector<Bytes> mixed = {{0x41},       {0xC1, 0xC1}, {0xC5, 0x07}, {0xBF},
                                      {0xC1, 0xC0}, {0xFF, 0xFF}, {0xC2, 0xC1}};
    std::vector<Bytes> shortRuns;
    for (int twice = 0; twice < 2; ++twice)
        shortRuns.insert(shortRuns.end(), {{0xC3, 0x41}, {0xC8, 0xFF}, {0x41}, {0xC2, 0xC2}, {0xC6, 0xC0}, {0xC1, 0xC8},
                                           {0xC7, 0x00}, {0xC4, 0xC4}, {0xC5, 0x30}, {0xC8, 0xC8}, {0xC3, 0xC1},
                                           {0xC6, 0x07}, {0xC2, 0x02}, {0xC7, 0xC9}, {0xC4, 0x21}, {0xC8, 0x7F},
                                           {0xC5, 0xE0}, {0xC3, 0x03}, {0xC6, 0x66}, {0xC7, 0xF0}});
    shortRuns.push_back({0xC9, 0x09});
    const auto items = [](int n, const std::vector<Bytes>& kinds) {
        Bytes out;
        for (std::size_t k = 0; static_cast<int>(out.size()) < n; ++k) {
            const Bytes& item = kinds[k % kinds.size()];
            if (n - static_cast<int>(out.size()) < static_cast<int>(item.size()))
                out.push_back(0x42);
            else
                out.insert(out.end(), item.begin(), item.end());
        }
        return out;
    };
    std::vector<Bytes> streams;
    for (const std::vector<Bytes>& kinds : {mixed, shortRuns}) {
        const Bytes tail = items(150, kinds);
        for (int at = 0; at <= 140; ++at) {
            const Bytes before = items(at, kinds);
            // A count byte 0xC0 alone, before a literal, as a value (no fault),
            // and a count byte with no value or a literal at the very end.
            for (const Bytes& next : {Bytes{0xC0}, Bytes{0xC0, 0x41}, Bytes{0xC1, 0xC0}, Bytes{0xFF, 0xFF}}) {
                Bytes s = before;
                s.insert(s.end(), next.begin(), next.end());
                s.insert(s.end(), tail.begin(), tail.end());
                streams.push_back(s);
            }
            for (const Bytes& end : {Bytes{}, Bytes{0xC5}, Bytes{0x41}, Bytes{0xC2, 0x41}}) {
                Bytes s = before;
                s.insert(s.end(), end.begin(), end.end());
                streams.push_back(s);
            }
        }
    }
    // To 65535 bytes and a little past them, after k literals: by literals,
    // pairs of one, runs of 63 and of 7.
    for (int k = 0; k < 70; ++k)
        for (const Bytes& unit : {Bytes{0x41}, Bytes{0xC1, 0xC9}, Bytes{0xFF, 0x00}, Bytes{0xC7, 0x42}}) {
            const int each = unit.size() == 1 ? 1 : unit[0] & 63;
            Bytes s(k, 0x30);
            for (int out = k; out <= MaxSourceSize + 64; out += each)
                s.insert(s.end(), unit.begin(), unit.end());
            streams.push_back(s);
        }
    for (const Bytes& source : EdgeSources())
        streams.push_back(Pack(source));
    for (const auto& input : std::filesystem::directory_iterator(FUZZ_INPUTS)) {
        std::ifstream in(input.path(), std::ios::binary);
        streams.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return streams;
}

TEST(UnpackPaths, EveryReaderGivesThePlainReadersResult) {
    const std::vector<Bytes> streams = EdgeStreams();
    CheckEachPathHere<UnpackPath>("unpacking", UnpackPaths(), [&](const UnpackPath& path) {
        for (std::size_t k = 0; k < streams.size(); ++k) {
            const Unpacked expected = Unpack(streams[k], UnpackPlain), got = Unpack(streams[k], path.unpack);
            ASSERT_EQ(got.fault, expected.fault) << "stream " << k << " of " << streams[k].size() << " bytes";
            ASSERT_EQ(got.offset, expected.offset) << "stream " << k;
            ASSERT_TRUE(got.out == expected.out) << "stream " << k << ": " << got.out.size() << " bytes";
        }
    });
}

TEST(CompressionFigure, RoundsLikeExtendedPrecision) {
    const struct {
        std::int32_t packed, source;
        const char* figure;
    } cases[] = {
        {1, 200, "100%"},   // 0.5 goes to the even 0
        {3, 200, "98%"},    // 1.5 goes to 2
        {5, 200, "98%"},    // 2.5 goes to 2
        {47, 40, "-17%"},   // the product lies just below 117.5
        {59, 200, "71%"},   // exact arithmetic gives 70%
        {213, 200, "-7%"},  // exact arithmetic gives -6%
        {150, 100, "-50%"},
        {25, 100, "75%"},
        {0, 5, "100%"},
        {2, 1, "-100%"},
        {131070, 65535, "-100%"},
        {2082, 65535, "97%"},
        {std::numeric_limits<std::int32_t>::max(), 1, "-214748364600%"},
        {1, std::numeric_limits<std::int32_t>::max(), "100%"},
        {-3, 4, "175%"},
        {3, -4, "175%"},
        {-3, -4, "25%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompressionFigure(c.packed, c.source), c.figure) << c.packed << " of " << c.source;
}

TEST(CompressionFigure, ZeroSourceIsADivisionByZero) {
    for (std::int32_t packed : {0, 2, -1}) {
        try {
            CompressionFigure(packed, 0);
            ADD_FAILURE() << "no error for packed " << packed;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Floating point division by zero");
        }
    }
}

// Where long double is the 64-bit-significand format, it is the reference.
std::string LongDoubleFigure(std::int32_t packed, std::int32_t source) {
    volatile long double quotient = static_cast<long double>(packed) / source;
    volatile long double product = quotient * 100;
    return std::to_string(100 - std::llrint(static_cast<long double>(product))) + "%";
}

TEST(CompressionFigure, AgreesWithLongDoubleWhereThatIsExtended) {
    if (std::numeric_limits<long double>::digits != 64)
        GTEST_SKIP() << "long double is not the 64-bit-significand format here: the stored figures stand in";
    for (std::int32_t source = 1; source <= 300; ++source)
        for (std::int32_t packed = 0; packed <= 300; ++packed)
            ASSERT_EQ(CompressionFigure(packed, source), LongDoubleFigure(packed, source))
                << packed << " of " << source;
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int32_t> sourceSize(1, MaxSourceSize), packedSize(0, 2 * MaxSourceSize);
    for (int i = 0; i < 200000; ++i) {
        const std::int32_t source = sourceSize(rng), packed = packedSize(rng);
        ASSERT_EQ(CompressionFigure(packed, source), LongDoubleFigure(packed, source))
            << packed << " of " << source;
    }
}

// The stored table is what its maker gives, where long double is the format
// that makes it.
TEST(CompressionFigure, TheStoredFiguresAreWhatTheirMakerGives) {
    if (std::numeric_limits<long double>::digits != 64)
        GTEST_SKIP() << "long double is not the 64-bit-significand format here: the table can't be made";
    const std::vector<FigureVector> made = MakeFigureVectors();
    ASSERT_EQ(made.size(), std::size(FigureVectors));
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].packed, FigureVectors[i].packed) << "row " << i;
        EXPECT_EQ(made[i].source, FigureVectors[i].source) << "row " << i;
        EXPECT_EQ(made[i].saved, FigureVectors[i].saved) << "row " << i;
    }
}

// The stored figures hold on every machine, and where long double is the
// 64-bit-significand format they are checked against it, so that the table
// itself is known right.
TEST(CompressionFigure, GivesTheStoredExtendedPrecisionFigures) {
    const bool extended = std::numeric_limits<long double>::digits == 64;
    for (const auto& [packed, source, saved] : FigureVectors) {
        const std::string figure = std::to_string(saved) + "%";
        ASSERT_EQ(CompressionFigure(packed, source), figure) << packed << " of " << source;
        if (extended) {
            ASSERT_EQ(LongDoubleFigure(packed, source), figure) << packed << " of " << source;
        }
    }
}

}  // namespace
