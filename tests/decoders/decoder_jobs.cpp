// Writes the decoders' cases for a machine whose memory holds ROOM bytes of
// stream and output (with "trusted", only those a small form is given; with
// "literals", "pairs" or "long", the benchmark's stream of that kind alone): the jobs its harness reads, and the answers it must
// write back, in the harnesses' format (little-endian):
//   jobs:    count:16, then for each: length:16 capacity:16 stream[length]
//   answers: for each: fault:8 offset:16 size:16 guards:8 out[size]
// where guards is 1 when the bytes on either side of the room are as the
// harness left them.
#include "decoder_cases.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

void Put16(std::ofstream& file, std::uint32_t value) {
    file.put(static_cast<char>(value & 0xFF));
    file.put(static_cast<char>(value >> 8));
}

}  // namespace

// The benchmark's stream of a kind, literals, runs of two or runs of 63, as
// long as the machine's room holds (its stream takes at most as much as its
// output), with the room it fills.
std::vector<TDecoderCase> BenchCases(const std::string& kind, std::int64_t room) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(room / 2, MaxSourceSize) / 126 * 126);
    Bytes source;
    for (int i = 0; source.size() < size; ++i) {
        const int length = kind == "literals" ? 1 : kind == "pairs" ? 2 : 63;
        source.insert(source.end(), length, static_cast<std::uint8_t>('A' + i % 2));
    }
    return {{kind, PackedStream(source), static_cast<std::int32_t>(source.size())}};
}

int main(int argc, char** argv) {
    const std::string mode = argc == 5 ? argv[4] : "";
    if (argc != 4 && !(argc == 5 && (mode == "trusted" || mode == "literals" || mode == "pairs" || mode == "long"))) {
        std::fprintf(stderr, "usage: %s ROOM JOBS ANSWERS [trusted|literals|pairs|long]\n", argv[0]);
        return 2;
    }
    std::vector<TDecoderCase> cases = argc == 4 || mode == "trusted" ? DecoderCases(std::atoll(argv[1])) : BenchCases(mode, std::atoll(argv[1]));
    // A small form is given only streams it may trust: whole ones, not empty,
    // with room for exactly what they hold.
    if (mode == "trusted")
        std::erase_if(cases, [](const TDecoderCase& c) {
            const TDecoderResult r = ReferenceResult(c);
            return r.unpacked.fault != TUnpackFault::None || r.unpacked.size != c.capacity || c.stream.empty();
        });
    std::ofstream jobs(argv[2], std::ios::binary), answers(argv[3], std::ios::binary);
    Put16(jobs, static_cast<std::uint32_t>(cases.size()));
    for (const TDecoderCase& c : cases) {
        Put16(jobs, static_cast<std::uint32_t>(c.stream.size()));
        Put16(jobs, static_cast<std::uint32_t>(c.capacity));
        jobs.write(reinterpret_cast<const char*>(c.stream.data()), static_cast<std::streamsize>(c.stream.size()));
        const TDecoderResult r = ReferenceResult(c);
        answers.put(static_cast<char>(r.unpacked.fault));
        Put16(answers, static_cast<std::uint32_t>(r.unpacked.offset));
        Put16(answers, static_cast<std::uint32_t>(r.unpacked.size));
        answers.put(1);
        answers.write(reinterpret_cast<const char*>(r.out.data()), static_cast<std::streamsize>(r.out.size()));
    }
    // The names, in order, for the check to say which case failed.
    std::ofstream names(std::string(argv[3]) + ".names");
    for (const TDecoderCase& c : cases)
        names << c.name << '\n';
    return jobs && answers && names ? 0 : 1;
}
