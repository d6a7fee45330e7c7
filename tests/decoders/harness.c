/* The harness each decoder runs in on its own machine, under a simulator:
 * it reads the jobs that decoder_jobs wrote, runs the decoder on each in
 * room framed by guard bytes, and writes back the answers in decoder_jobs'
 * format. The first byte read tells what to do: 0, check (answer every
 * job); 1, only decode; 2, only read the jobs. The last two differ by the
 * decoder's own cycles, which is how the benchmark counts them.
 *
 * Built with -DROOM=N (the bytes of stream and output this machine's memory
 * holds), -DSMALL for a small form of a decoder, and the machine's own
 * byte channel:
 *   Z80 (sdcc, ucsim):   the simulator interface at 0xFFFF
 *   6502 (cc65, sim65):  standard input and output
 *   AVR (avr-gcc, simavr): GPIOR0, which avr_run.c answers
 *   ARM (gcc, qemu):     files "jobs" and "answers" by semihosting */
#include "tesmora_unpack.h"

#define GUARD 8
#define GUARD_BYTE(i) ((unsigned char)(0xA5 ^ (i)))

#if defined(__SDCC_z80)
#define SIF (*(volatile unsigned char *)0xFFFF)
/* Debian 13's ucsim reads a byte 0xFF of its input file as 0: the runner
 * sends 0xFE and 0xFF as 0xFE 0 and 0xFE 1. */
static unsigned char Get(void)
{
    unsigned char c;
    SIF = 'r';
    c = SIF;
    if (c == 0xFE) {
        SIF = 'r';
        c += SIF;
    }
    return c;
}
#define Put(c) (SIF = 'w', SIF = (c))
#define Stop() (SIF = 's')
#elif defined(__CC65__)
int __fastcall__ read(int fd, void *buf, unsigned count);
int __fastcall__ write(int fd, const void *buf, unsigned count);
static unsigned char Get(void) { unsigned char c; read(0, &c, 1); return c; }
static void Put(unsigned char c) { write(1, &c, 1); }
static void Stop(void) {}
#elif defined(__AVR__)
/* GPIOR0, a register no peripheral uses: avr_run.c answers it. */
#define CHANNEL (*(volatile unsigned char *)0x3E)
#define Get() (CHANNEL)
#define Put(c) (CHANNEL = (c))
#define Stop() __asm__ volatile("cli\n sleep")
#elif defined(__arm__)
/* Semihosting, as qemu gives it: files "jobs" and "answers" in the folder
 * qemu runs in, and the exit. */
static int Semihost(int call, const void *argument)
{
    register int r0 __asm__("r0") = call;
    register const void *r1 __asm__("r1") = argument;
    __asm__ volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}
static int jobFile, answerFile, opened;
static unsigned char buffer[256];
static unsigned buffered, taken;
static void Open(void)
{
    int request[3];
    request[0] = (int)"jobs"; request[1] = 1; request[2] = 4; /* "rb" */
    jobFile = Semihost(0x01, request);
    request[0] = (int)"answers"; request[1] = 5; request[2] = 7; /* "wb" */
    answerFile = Semihost(0x01, request);
    opened = 1;
}
static unsigned char Get(void)
{
    int request[3];
    if (!opened)
        Open();
    if (taken == buffered) {
        request[0] = jobFile; request[1] = (int)buffer; request[2] = sizeof buffer;
        buffered = sizeof buffer - (unsigned)Semihost(0x06, request);
        taken = 0;
    }
    return buffer[taken++];
}
static void Put(unsigned char c)
{
    int request[3];
    request[0] = answerFile; request[1] = (int)&c; request[2] = 1;
    Semihost(0x05, request);
}
static void Stop(void)
{
    Semihost(0x02, &answerFile);
    Semihost(0x18, (const void *)0x20026); /* ADP_Stopped_ApplicationExit */
}
#else
#error "no byte channel for this machine"
#endif

static unsigned Get16(void)
{
    unsigned low = Get();
    return low | (unsigned)Get() << 8;
}

static void Put16(unsigned value)
{
    Put((unsigned char)value);
    Put((unsigned char)(value >> 8));
}

/* The room starts on a page, so that the cycles a machine pays where an
 * address crosses one do not hang on the harness's own size. */
static unsigned char room[ROOM + 2 * GUARD + 256];

int main(void)
{
    unsigned char mode = Get(), fault = 0, intact, *out, *at, *end;
    unsigned jobs = Get16(), length, capacity, i;
    struct tesmora_unpacked result;
    unsigned char *const memory = room + (0x100 - ((unsigned)room & 0xFF)) % 0x100;

    while (jobs-- != 0) {
        length = Get16();
        capacity = Get16();
        for (at = memory, end = memory + length; at != end; ++at)
            *at = Get();
        out = memory + length + GUARD;
        for (i = 0; i != GUARD; ++i)
            out[capacity + i] = out[-1 - (int)i] = GUARD_BYTE(i);
        result.offset = length;
        result.size = 0;
        if (mode != 2) {
#ifdef SMALL
            tesmora_unpack_small(memory, length, out);
            result.size = capacity; /* the room a trusted stream fills */
#else
            fault = tesmora_unpack(memory, length, out, capacity, &result);
#endif
        }
        if (mode != 0)
            continue;
        intact = 1;
        for (i = 0; i != GUARD; ++i)
            if (out[capacity + i] != GUARD_BYTE(i) || out[-1 - (int)i] != GUARD_BYTE(i))
                intact = 0;
        Put(fault);
        Put16(result.offset);
        Put16(result.size);
        Put(intact);
        for (at = out, end = out + result.size; at != end; ++at)
            Put(*at);
    }
    Stop();
    return 0;
}
