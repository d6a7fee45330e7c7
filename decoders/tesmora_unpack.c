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
 * Code size with -Os -ffreestanding: 112 bytes on a Cortex-M0 (arm-none-eabi
 * GCC 12.2 and 14.2), 198 on an ATmega1284P (avr-gcc 5.4; 214 with 14.2);
 * no RAM but a few bytes of stack. Speed with Debian 12's compilers, a byte
 * of literals, of runs of 2 and of runs of 63: 40.0, 30.0 and 6.8 cycles on
 * the ATmega (simavr); 26.0, 19.0 and 5.4 instructions on the Cortex-M0
 * (qemu). */
#include "tesmora_unpack.h"

#ifndef TESMORA_STREAM_BYTE
#define TESMORA_STREAM_BYTE(p) (*(p))
#endif

unsigned char tesmora_unpack(const unsigned char *stream, unsigned length, unsigned char *out, unsigned capacity,
                             struct tesmora_unpacked *result)
{
    unsigned read = 0, size = 0, at;
    unsigned char fault = TESMORA_OK;
    unsigned char byte, count, *put;

    /* stream[0 .. read) is read into out[0 .. size), and an item starts at
     * read; fault tells whether the last item read was a literal. */
    while (read != length) {
        at = read;
        byte = TESMORA_STREAM_BYTE(stream + at);
        count = 1;
        fault = TESMORA_ENDS_ON_LITERAL;
        if (byte >= 0xC0) {
            count = byte & 63;
            fault = TESMORA_COUNT_BYTE_C0;
            if (count == 0)
                break;
            fault = TESMORA_NO_VALUE;
            if (++at == length)
                break;
            byte = TESMORA_STREAM_BYTE(stream + at);
            fault = TESMORA_OK;
        }
        if (count > capacity - size) {
            fault = TESMORA_TOO_LONG;
            break;
        }
        read = at + 1;
        put = out + size;
        size += count;
        do
            *put++ = byte;
        while (--count != 0);
    }
    result->offset = read;
    result->size = size;
    return fault;
}
