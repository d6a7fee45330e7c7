/* Tesmora's stream reader in C89, freestanding: no library, no header but
 * its own, no outside symbol, no state.
 *
 * The stream is read one byte at a time through TESMORA_STREAM_BYTE(p), the
 * byte at the address p: define it to read from elsewhere than data memory,
 * for example on an AVR, from program memory:
 *     -include avr/pgmspace.h -D'TESMORA_STREAM_BYTE(p)=pgm_read_byte(p)'
 *
 * Calling convention: the C compiler's. Clobbers what it lets a function
 * clobber.
 *
 * Code size with -Os -ffreestanding, as Debian 12's compilers make it: 116
 * bytes on a Cortex-M0 (GCC 12.2), 190 on an ATmega1284P (GCC 5.4); no RAM
 * but a few bytes of stack. Speed, a byte of literals, of runs of 2 and of
 * runs of 63: 41.0, 31.5 and 8.8 cycles on the ATmega (simavr); 26.0, 19.0
 * and 5.4 instructions on the Cortex-M0 (qemu). */
#include "tesmora_unpack.h"

#ifndef TESMORA_STREAM_BYTE
#define TESMORA_STREAM_BYTE(p) (*(p))
#endif

unsigned char tesmora_unpack(const unsigned char *stream, unsigned length, unsigned char *out, unsigned capacity,
                             struct tesmora_unpacked *result)
{
    const unsigned char *item = stream;
    const unsigned char *at;
    unsigned char *put = out;
    unsigned char fault = TESMORA_OK;
    unsigned char byte, count;

    /* stream[0 .. item) is read into out[0 .. put), with length bytes of
     * the stream and capacity bytes of room left; an item starts at item.
     * fault tells whether the last item read was a literal. */
    while (length != 0) {
        at = item;
        byte = TESMORA_STREAM_BYTE(at);
        count = 1;
        fault = TESMORA_ENDS_ON_LITERAL;
        if (byte >= 0xC0) {
            count = byte & 63;
            if (count == 0) {
                fault = TESMORA_COUNT_BYTE_C0;
                break;
            }
            if (--length == 0) {
                fault = TESMORA_NO_VALUE;
                break;
            }
            byte = TESMORA_STREAM_BYTE(++at);
            fault = TESMORA_OK;
        }
        if (count > capacity) {
            fault = TESMORA_TOO_LONG;
            break;
        }
        capacity -= count;
        --length;
        item = at + 1;
        do
            *put++ = byte;
        while (--count != 0);
    }
    result->offset = (unsigned)(item - stream);
    result->size = (unsigned)(put - out);
    return fault;
}
