/* The harness's start on a Cortex-M under qemu: the vector table's stack
 * and reset entries, zeroed static data, and main. The harness keeps no
 * static data that needs a value. */
extern int main(void);
extern unsigned char __bss_start__[], __bss_end__[], __stack_top__[];

static void Reset(void)
{
    unsigned char *at;
    for (at = __bss_start__; at != __bss_end__; ++at)
        *at = 0;
    main();
    for (;;)
        ;
}

__attribute__((section(".vectors"), used)) static void *const vectors[2] = {__stack_top__, (void *)Reset};
