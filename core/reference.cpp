#include "reference.h"

#include <cstring>

// Each pass of the loop takes one whole run src[i .. i+count) of equal bytes,
// at most MaxRun long, and writes it; every run but the last is a literal when
// it is one byte below CountByte.
std::int32_t PackPlain(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst) {
    std::uint8_t* out = dst;
    std::int32_t i = 0;
    while (i < n) {
        const std::uint8_t value = src[i];
        int count = 1;
        while (count < MaxRun && i + count < n && src[i + count] == value)
            ++count;
        i += count;
        // The last run is always a pair, so a stream ends on count byte and value.
        if (count > 1 || value >= CountByte || i == n)
            *out++ = static_cast<std::uint8_t>(CountByte | count);
        *out++ = value;
    }
    return static_cast<std::int32_t>(out - dst);
}

// Each pass takes one literal, or one count byte and its value; size counts
// what out holds so far, and is checked before a run is written, not after.
TUnpacked UnpackPlainFrom(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out, TUnpackState state,
                          std::int32_t capacity) {
    auto [i, size, literal] = state;
    while (i < length) {
        const std::int32_t at = i;
        int count = 1;
        if (stream[i] >= CountByte) {
            count = stream[i] & MaxRun;
            if (count == 0)
                return {TUnpackFault::CountByteC0, at, size};
            if (++i == length)
                return {TUnpackFault::NoValue, at, size};
        }
        if (count > capacity - size)
            return {TUnpackFault::TooLong, at, size};
        literal = stream[at] < CountByte;
        std::memset(out + size, stream[i++], count);
        size += count;
    }
    return {literal ? TUnpackFault::EndsOnLiteral : TUnpackFault::None, length, size};
}

TUnpacked UnpackPlain(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out) {
    return UnpackPlainFrom(stream, length, out, {}, MaxSourceSize);
}
