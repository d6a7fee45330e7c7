// Reads any bytes as a packed stream with every reader this processor runs
// and aborts unless each gives the plain reader's result: the same fault at
// the same offset, the same size and the same bytes before it. The stream is
// copied to a buffer of exactly its size and each reader writes to exactly
// MaxSourceSize bytes, so that the sanitizers see any read or write past them.
#include "pack_paths.h"
#include "packing.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(MaxPackedSize(MaxSourceSize)) + 1)
        return 0;
    const auto length = static_cast<std::int32_t>(size);
    const auto stream = std::make_unique<std::uint8_t[]>(size);
    if (size != 0)
        std::memcpy(stream.get(), data, size);
    const auto expected = std::make_unique<std::uint8_t[]>(MaxSourceSize);
    const auto got = std::make_unique<std::uint8_t[]>(MaxSourceSize);
    const TUnpacked plain = UnpackPlain(stream.get(), length, expected.get());
    for (const UnpackPath& path : UnpackPaths()) {
        if (!path.runsHere())
            continue;
        const TUnpacked read = path.unpack(stream.get(), length, got.get());
        if (read.fault != plain.fault || read.offset != plain.offset || read.size != plain.size ||
            std::memcmp(got.get(), expected.get(), plain.size) != 0)
            std::abort();
    }
    return 0;
}
