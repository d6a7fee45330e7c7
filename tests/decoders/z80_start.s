; The harness's start on the Z80: a stack below the simulator interface at
; 0xFFFF, main, and a halt, which stops ucsim. The harness keeps no static
; data that needs setting up.
        .module z80_start
        .globl  _main
        .area   _HEADER (ABS)
        .org    0
        ld      sp, #0xFFF0
        call    _main
        halt
        .area   _HOME
        .area   _CODE
        .area   _INITIALIZER
        .area   _GSINIT
        .area   _GSFINAL
        .area   _DATA
        .area   _INITIALIZED
        .area   _BSEG
        .area   _BSS
        .area   _HEAP
