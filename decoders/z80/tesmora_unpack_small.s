; tesmora_unpack_small: the Z80's small Tesmora stream reader, for streams
; you trust (whole, and read into room enough for them): it checks nothing,
; and stops at the stream's end.
;
;   void tesmora_unpack_small(const unsigned char *stream, unsigned length,
;                             unsigned char *out);
;
; Calling convention: sdcc's (__sdcccall(1), sdcc 4.2 and later): stream in
; HL, length in DE, out on the stack, which the routine takes off. length
; must not be 0 (a whole stream that is not empty has at least 2 bytes).
; Clobbers: AF, BC, DE, HL. Keeps IX and IY; no interrupt is held off.
; Size: 32 bytes of code; no RAM but 2 bytes of stack.
; Cycles (T-states, counted by Debian 12's ucsim), a byte: 52.0 of literals, 65.5 of runs of 2, 27.3 of runs of 63.
        .module tesmora_unpack_small
        .globl  _tesmora_unpack_small
        .area   _CODE

_tesmora_unpack_small::
        ld      b, d
        ld      c, e            ; BC = the stream bytes left
        pop     de              ; the return address...
        ex      (sp), hl        ; ...goes where out was,
        ex      de, hl
        ex      (sp), hl        ; HL = stream, DE = out
; Each pass reads one item at HL: a literal is copied; a count byte for n
; copies of the value after it writes n - 1 of them here and leaves the
; last to the copy of a literal, from the value.
next:
        ld      a, (hl)
        cp      #0xC0
        jr      c, copy
        inc     hl
        dec     bc
        and     #0x3F
        dec     a
        jr      z, copy         ; a run of one is a copy of its value
        push    bc
        ld      b, a
        ld      a, (hl)
fill:
        ld      (de), a
        inc     de
        djnz    fill
        pop     bc
copy:
        ldi
        jp      pe, next        ; BC counts down to the stream's end
        ret
