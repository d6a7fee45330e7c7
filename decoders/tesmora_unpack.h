/* Tesmora's stream reader for small machines: a .rle file back into the bytes
 * it was packed from. One function, in C (tesmora_unpack.c) for any machine
 * and in assembly for the Z80 and the 6502 (z80/, 6502/), each giving the
 * same result. C89; includes nothing, needs nothing.
 *
 * The stream: a byte 0x00 .. 0xBF stands for itself (a literal); a count
 * byte 0xC1 .. 0xFF for the byte after it repeated (count byte & 63) times.
 * A whole stream ends on a count byte and its value. */
#ifndef TESMORA_UNPACK_H
#define TESMORA_UNPACK_H

/* What tesmora_unpack returns: why it stopped. */
#define TESMORA_OK 0              /* the whole stream was read */
#define TESMORA_COUNT_BYTE_C0 1   /* a count byte 0xC0 (a run of nothing) */
#define TESMORA_NO_VALUE 2        /* the stream ends on a count byte */
#define TESMORA_ENDS_ON_LITERAL 3 /* the last item is a literal: cut short */
#define TESMORA_TOO_LONG 4        /* an item would pass the capacity */

/* Where it stopped: offset is that of the literal or count byte at fault,
 * or the stream's length when the whole stream was read (TESMORA_OK and
 * TESMORA_ENDS_ON_LITERAL); size is the number of bytes written to out. */
struct tesmora_unpacked {
    unsigned offset;
    unsigned size;
};

/* Reads stream[0 .. length) into out, which has room for capacity bytes,
 * and stops at the first fault, with out[0 .. size) holding what came before
 * it. Never writes out[capacity] or past, nor reads stream[length] or past.
 * Reentrant; keeps no state. */
unsigned char tesmora_unpack(const unsigned char *stream, unsigned length, unsigned char *out, unsigned capacity,
                             struct tesmora_unpacked *result);

/* The small form, for streams you trust (Z80 and 6502 only, from their
 * tesmora_unpack_small.s): reads a whole stream, not empty, into out, with
 * room enough for it, checking nothing. */
void tesmora_unpack_small(const unsigned char *stream, unsigned length, unsigned char *out);

#endif
