// The cases every decoder is held to: the program's own streams of the
// core's sources (the format's known streams, the shaped and the edge ones), each read into exactly the room it needs and into one byte
// less; damaged streams, cut, broken by a count byte 0xC0 and run past their
// room at every position; and the largest stream a machine's memory holds.
// What each case must give is what the reference reader gives with the same
// room.
#pragma once

#include "reference.h"
#include "shaped_sources.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct TDecoderCase {
    std::string name;
    Bytes stream;
    std::int32_t capacity;
};

struct TDecoderResult {
    TUnpacked unpacked;
    Bytes out;
};

inline Bytes PackedStream(const Bytes& source) {
    Bytes stream(MaxPackedSize(static_cast<std::int32_t>(source.size())));
    stream.resize(PackPlain(source.data(), static_cast<std::int32_t>(source.size()), stream.data()));
    return stream;
}

inline TDecoderResult ReferenceResult(const TDecoderCase& c) {
    Bytes out(c.capacity);
    const TUnpacked r = UnpackPlainFrom(c.stream.data(), static_cast<std::int32_t>(c.stream.size()), out.data(), {},
                                        c.capacity);
    out.resize(r.size);
    return {r, out};
}

// The cases whose stream and room together take at most room bytes of the
// machine's memory (each also needs its guards), in a fixed order.
inline std::vector<TDecoderCase> DecoderCases(std::int64_t room) {
    std::vector<TDecoderCase> cases;
    auto add = [&](std::string name, Bytes stream, std::int32_t capacity) {
        if (static_cast<std::int64_t>(stream.size()) + capacity <= room && stream.size() <= 0xFFFF)
            cases.push_back({std::move(name), std::move(stream), capacity});
    };
    auto full = [&](std::string name, const Bytes& source) {
        const Bytes stream = PackedStream(source);
        const auto size = static_cast<std::int32_t>(source.size());
        add(name, stream, size);
        if (size > 0)
            add(name + ", one byte too little room", stream, size - 1);
    };
    add("the empty stream", {}, 0);
    int k = 0;
    for (const TKnownStream& known : KnownStreams())
        full("known stream " + std::to_string(k++), known.source);
    for (const auto& [name, source] : ShapedSources())
        full(name, source);
    k = 0;
    for (const Bytes& source : EdgeSources())
        add("edge source " + std::to_string(k++), PackedStream(source),
            static_cast<std::int32_t>(source.size()));

    // Damage at every position of streams that hold every kind of item.
    const Bytes bases[] = {
        PackedStream(Runs({{3, 'A'}, {1, 0xC5}, {63, 0}, {2, 0xBF}, {1, 'z'}, {64, 0xFF}, {1, 0xC0}, {2, 'q'}})),
        {0xC1, 0x41, 0xC2, 0x07, 0xC3, 0x07, 0x41, 0xFF, 0xC0, 0x42},  // pairs a packer does not write
    };
    for (const Bytes& base : bases) {
        const TDecoderCase whole{"", base, MaxSourceSize};
        const auto size = static_cast<std::int32_t>(ReferenceResult(whole).out.size());
        for (std::size_t at = 0; at <= base.size(); ++at) {
            const std::string where = " at " + std::to_string(at);
            add("cut" + where, Bytes(base.begin(), base.begin() + at), size);
            if (at == base.size())
                continue;
            Bytes broken = base;
            broken[at] = 0xC0;
            add("a count byte 0xC0" + where, broken, size);
            broken = base;
            broken.insert(broken.begin() + at, 0xC0);
            add("a count byte 0xC0 put in" + where, broken, size);
            // The room ends inside the item at, or just before it.
            const TDecoderCase prefix{"", Bytes(base.begin(), base.begin() + at), size};
            add("room to" + where, base, static_cast<std::int32_t>(ReferenceResult(prefix).out.size()));
        }
    }

    // The largest the memory holds: runs of every length and literals, to
    // the room's end.
    Bytes largest;
    for (int i = 0; largest.size() < MaxSourceSize; ++i) {
        const int length = i % 7 == 0 ? 1 : 1 + (i * 37) % 200;
        largest.insert(largest.end(), length, static_cast<std::uint8_t>(i * 29));
        const Bytes stream = PackedStream(largest);
        if (static_cast<std::int64_t>(stream.size() + largest.size()) > room) {
            largest.resize(largest.size() - length);
            break;
        }
    }
    largest.resize(std::min<std::size_t>(largest.size(), MaxSourceSize));
    full("the largest file the room holds, " + std::to_string(largest.size()) + " bytes", largest);
    return cases;
}
