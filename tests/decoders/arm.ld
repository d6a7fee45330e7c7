/* The harness's memory on a Cortex-M board under qemu: code from FLASH,
 * data and the stack in RAM (both given by the command line's -defsym). */
MEMORY
{
    flash (rx) : ORIGIN = 0x00000000, LENGTH = 256K
    ram (rw) : ORIGIN = 0x20000000, LENGTH = ram_size
}
SECTIONS
{
    .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > flash
    .bss (NOLOAD) : { __bss_start__ = .; *(.bss* COMMON) __bss_end__ = .; } > ram
    __stack_top__ = ORIGIN(ram) + LENGTH(ram);
}
