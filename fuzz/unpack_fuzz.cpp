// Reads any bytes as a packed stream. Whatever it holds, the reader must stay
// inside both buffers; a stream it reads must pack again into a stream that
// reads back to the same bytes, and a fault must come with the bytes before it.
#include "packing.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(MaxPackedSize(MaxSourceSize)))
        return 0;
    // Exactly as large as allowed, so that the sanitizer sees any stray byte.
    const auto out = std::make_unique<std::uint8_t[]>(MaxSourceSize);
    const TUnpacked read = UnpackRuns(data, static_cast<std::int32_t>(size), out.get());
    if (read.size < 0 || read.size > MaxSourceSize || read.offset < 0 || read.offset > static_cast<std::int32_t>(size))
        std::abort();
    if (read.fault != TUnpackFault::None)
        return 0;
    std::memcpy(WorkArea.SourceBuffer, out.get(), read.size);
    WorkArea.SourceSize = read.size;
    PackRuns();
    const auto again = std::make_unique<std::uint8_t[]>(MaxSourceSize);
    const TUnpacked reread = UnpackRuns(WorkArea.PackedBuffer, WorkArea.PackedSize, again.get());
    if (reread.fault != TUnpackFault::None || reread.size != read.size ||
        std::memcmp(again.get(), out.get(), read.size) != 0)
        std::abort();
    return 0;
}
