/* Runs the harness on an ATmega1284P in simavr: standard input is what the
 * harness reads from GPIOR0, and what it writes there goes to standard
 * output, until it sleeps with interrupts off. The cycles it took go to
 * standard error, as "N cycles".
 * Usage: avr_run FIRMWARE.elf < jobs > answers */
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_io.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define GPIOR0 0x3E

static uint8_t ReadChannel(struct avr_t *avr, avr_io_addr_t addr, void *param)
{
    (void)avr; (void)addr; (void)param;
    const int c = getchar();
    return c == EOF ? 0 : (uint8_t)c;
}

static void WriteChannel(struct avr_t *avr, avr_io_addr_t addr, uint8_t value, void *param)
{
    (void)avr; (void)addr;
    fputc(value, (FILE *)param);
}

int main(int argc, char **argv)
{
    /* simavr speaks on standard output: the answers get a stream of their
     * own, and simavr standard error. */
    FILE *answers = fdopen(dup(1), "wb");
    dup2(2, 1);
    elf_firmware_t firmware;
    memset(&firmware, 0, sizeof firmware);
    if (argc != 2 || !answers || elf_read_firmware(argv[1], &firmware) != 0) {
        fprintf(stderr, "usage: %s FIRMWARE.elf < jobs > answers\n", argv[0]);
        return 2;
    }
    avr_t *avr = avr_make_mcu_by_name("atmega1284p");
    if (!avr) {
        fprintf(stderr, "simavr has no ATmega1284P\n");
        return 1;
    }
    avr_init(avr);
    avr_load_firmware(avr, &firmware);
    avr_register_io_read(avr, GPIOR0, ReadChannel, NULL);
    avr_register_io_write(avr, GPIOR0, WriteChannel, answers);
    int state = cpu_Running;
    while (state != cpu_Done && state != cpu_Crashed)
        state = avr_run(avr);
    fprintf(stderr, "%llu cycles\n", (unsigned long long)avr->cycle);
    return fclose(answers) == 0 && state == cpu_Done ? 0 : 1;
}
