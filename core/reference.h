// The reference codec: the format's encoder and reader as written, one run at
// a time, with no work area and no choice of path, so that a check of any
// other encoder or reader, here or on another machine, can link it alone.
// Every fast path gives exactly these results.
#pragma once

#include "format.h"

#include <cstdint>

// Packs src[0 .. n) into dst, which holds MaxPackedSize(n) bytes; returns the
// stream's length.
std::int32_t PackPlain(const std::uint8_t* src, std::int32_t n, std::uint8_t* dst);

// Where a reader stands: stream[0 .. read) read into out[0 .. size), at the
// start of an item; literal tells whether the last item read was a literal.
struct TUnpackState {
    std::int32_t read = 0, size = 0;
    bool literal = false;
};

// Reads stream[0 .. length) into out, which has room for MaxSourceSize bytes,
// as UnpackRuns does.
TUnpacked UnpackPlain(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out);
// The same from where a reader stands, into room for capacity bytes (at most
// MaxSourceSize): the vector readers end with it, and the decoders' checks
// give it the room they give a decoder.
TUnpacked UnpackPlainFrom(const std::uint8_t* stream, std::int32_t length, std::uint8_t* out, TUnpackState state,
                          std::int32_t capacity);
