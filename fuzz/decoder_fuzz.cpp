// Reads any bytes as a packed stream with the C decoder, into the room the
// first two bytes name (little-endian), and aborts unless it gives the
// reference reader's result with that room: the same fault at the same
// offset, the same size and the same bytes. Both buffers are of exactly
// their size, so that the sanitizers see any byte read or written past them.
#include "reference.h"

extern "C" {
#include "tesmora_unpack.h"
}

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size - 2 > 0xFFFF)
        return 0;
    const std::int32_t capacity = std::min<std::int32_t>(data[0] | data[1] << 8, MaxSourceSize);
    const auto length = static_cast<std::int32_t>(size - 2);
    const auto stream = std::make_unique<std::uint8_t[]>(length);
    if (length != 0)
        std::memcpy(stream.get(), data + 2, length);
    const auto expected = std::make_unique<std::uint8_t[]>(capacity);
    const auto got = std::make_unique<std::uint8_t[]>(capacity);
    const TUnpacked plain = UnpackPlainFrom(stream.get(), length, expected.get(), {}, capacity);
    tesmora_unpacked read{};
    const unsigned char fault = tesmora_unpack(stream.get(), static_cast<unsigned>(length), got.get(),
                                               static_cast<unsigned>(capacity), &read);
    if (fault != static_cast<int>(plain.fault) || read.offset != static_cast<unsigned>(plain.offset) ||
        read.size != static_cast<unsigned>(plain.size) || std::memcmp(got.get(), expected.get(), plain.size) != 0)
        std::abort();
    return 0;
}
