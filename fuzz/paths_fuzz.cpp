// Packs any input of up to 65535 bytes with every path this processor runs
// and aborts unless each gives the reference's stream. The input is copied to
// a buffer of exactly its size and each stream gets exactly its room, so that
// the sanitizers see any read or write past them.
#include "pack_paths.h"
#include "packing.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > MaxSourceSize)
        return 0;
    const auto n = static_cast<std::int32_t>(size);
    const auto source = std::make_unique<std::uint8_t[]>(size);
    if (size != 0)
        std::memcpy(source.get(), data, size);
    const auto expected = std::make_unique<std::uint8_t[]>(MaxPackedSize(n));
    const auto got = std::make_unique<std::uint8_t[]>(MaxPackedSize(n));
    const std::int32_t length = PackPlain(source.get(), n, expected.get());
    for (const PackPath& path : PackPaths())
        if (path.runsHere() && (path.pack(source.get(), n, got.get()) != length ||
                                std::memcmp(got.get(), expected.get(), length) != 0))
            std::abort();
    return 0;
}
