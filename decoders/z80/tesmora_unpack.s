; tesmora_unpack: the Z80's Tesmora stream reader, checked: the C
; decoder's results and faults (tesmora_unpack.h), at the same offsets.
;
;   unsigned char tesmora_unpack(const unsigned char *stream, unsigned length,
;                                unsigned char *out, unsigned capacity,
;                                struct tesmora_unpacked *result);
;
; Calling convention: sdcc's (__sdcccall(1), sdcc 4.2 and later): stream in
; HL, length in DE, out, capacity and result on the stack, which the routine
; takes off; the fault comes back in A.
; Clobbers: AF, BC, DE, HL. Keeps IX and IY, and AF' and the other
; alternate registers; no interrupt is held off.
; Size: 397 bytes of code; no RAM but 12 bytes of stack.
; Cycles (T-states, counted by Debian 12's ucsim), a byte: 40.0 of literals, 78.3 of runs of 2, 19.9 of runs of 63.
;
; The loop keeps, in C, a budget: at most the stream bytes left and at most
; the room left, a multiple of 4 from 4 to 252 at the top of the literals'
; loop, with B = 0. While it lasts, literals need no check of their own, and
; a run of n needs only that the budget holds n + 1. Where it does not, the
; item is read with every check, and the budget made anew from the frame.
        .module tesmora_unpack
        .globl  _tesmora_unpack
        .area   _CODE

; The frame, from IX: where the budget was last made (its low byte), the
; blocks of 252 left to it, the stream, its end, IX's own, the return address, out, the room's end (over
; capacity), result.
F_MARK    = 0
F_BLOCKS  = 1
F_STREAM  = 2
F_END     = 4
F_OUT     = 10
F_LIMIT   = 12
F_RESULT  = 14

_tesmora_unpack::
        push    ix
        ex      de, hl
        add     hl, de
        push    hl              ; F_END = stream + length
        push    de              ; F_STREAM
        push    de              ; F_MARK
        ld      ix, #0
        add     ix, sp
        ld      l, F_OUT(ix)
        ld      h, F_OUT+1(ix)
        ld      c, F_LIMIT(ix)
        ld      b, F_LIMIT+1(ix)
        add     hl, bc
        ld      F_LIMIT(ix), l
        ld      F_LIMIT+1(ix), h  ; F_LIMIT = out + capacity
        ld      l, F_OUT(ix)
        ld      h, F_OUT+1(ix)
        ex      de, hl          ; HL = stream, DE = out
        ld      b, #0           ; TESMORA_OK if the stream is empty
        jp      refill

countc0:
        inc     a               ; TESMORA_COUNT_BYTE_C0
        jp      finish

; A run of n, 16 to 63: as above, filled n % 8 bytes first, then 8 a turn.
longrun:
        ld      b, a
        cpl
        add     a, c
        jp      nc, short
        and     #0xFC
longfill:
        ld      c, a
        inc     hl
        ld      a, (hl)
        inc     hl
        srl     b
        jr      nc, 1$
        ld      (de), a
        inc     de
1$:     srl     b
        jr      nc, 2$
        ld      (de), a
        inc     de
        ld      (de), a
        inc     de
2$:     srl     b
        jr      nc, 3$
        ld      (de), a
        inc     de
        ld      (de), a
        inc     de
        ld      (de), a
        inc     de
        ld      (de), a
        inc     de
3$:     ld      (de), a
        inc     de
        ld      (de), a
        inc     de
        ld      (de), a
        inc     de
        ld      (de), a
        inc     de
        ld      (de), a
        inc     de
        ld      (de), a
        inc     de
        ld      (de), a
        inc     de
        ld      (de), a
        inc     de
        djnz    3$
        inc     c
        dec     c
        jp      nz, literals
        jp      topup

; A run of n, 1 to 15: the budget pays for the value and the room.
run:
        and     #0x3F
        jr      z, countc0
        cp      #16
        jr      nc, longrun
        ld      b, a
        cpl
        add     a, c            ; carries when C >= n + 1
        jr      nc, short
        and     #0xFC
shortfill:
        ld      c, a            ; Z when the budget is spent
        inc     hl
        ld      a, (hl)
        inc     hl
        jr      z, lastfill
        ld      (de), a
        inc     de
        dec     b
        jr      z, literals
fill:
        ld      (de), a
        inc     de
        djnz    fill
; Four literals a pass; a count byte leaves for run.
literals:
        ld      a, (hl)
        cp      #0xC0
        jr      nc, run
        ldi
        ld      a, (hl)
        cp      #0xC0
        jr      nc, run
        ldi
        ld      a, (hl)
        cp      #0xC0
        jr      nc, run
        ldi
        ld      a, (hl)
        cp      #0xC0
        jr      nc, run
        ldi
        jp      pe, literals
        ld      b, #3           ; TESMORA_ENDS_ON_LITERAL if the stream ends here
        jr      topup
; The run that spends the budget.
lastfill:
        ld      (de), a
        inc     de
        djnz    lastfill        ; B = 0: the last item was a pair
; The budget spent: 252 more from the blocks the last count left, if any.
topup:
        ld      a, F_BLOCKS(ix)
        or      a
        jr      z, refill
        dec     a
        ld      F_BLOCKS(ix), a
        ld      bc, #252
        jp      literals

; A run the budget does not hold: the budget made anew, unless it was made
; here, where only the careful way tells whether the run fits. (The stream
; goes on at HL, so B, the fault if it ends, does not matter.)
short:
        ld      a, F_BLOCKS(ix)
        or      a
        jr      nz, topup
        ld      a, l
        cp      F_MARK(ix)
        jr      z, careful

; With B the fault if the stream ends here: the budget made anew, and the
; blocks of 252 beyond it counted, one for each further 256.
refill:
        ld      a, F_END(ix)
        sub     l
        ld      c, a
        ld      a, F_END+1(ix)
        sbc     a, h            ; A:C, the stream bytes left
        jr      nz, 6$
        or      c
        ld      a, b
        jp      z, finish       ; the whole stream is read
        xor     a
6$:     ld      b, a
        push    hl
        ld      l, F_LIMIT(ix)
        ld      h, F_LIMIT+1(ix)
        or      a
        sbc     hl, de          ; the room left
        sbc     hl, bc
        add     hl, bc
        jr      nc, 7$
        ld      b, h
        ld      c, l            ; BC = the lesser
7$:     pop     hl
        ld      F_MARK(ix), l
        ld      a, b
        or      a
        jr      z, 8$
        dec     a               ; 256 and more: a budget of 252, and blocks
        ld      c, #0xFF
8$:     ld      F_BLOCKS(ix), a
        ld      a, c
        and     #0xFC
        ld      c, a
        ld      b, #0
        jr      nz, literals

; The item at HL, with every check against the frame.
careful:
        ld      a, (hl)
        cp      #0xC0
        jr      c, 5$
        and     #0x3F
        jp      z, countc0
        ld      b, a            ; n
        inc     hl              ; the value, if the stream holds one
        ld      a, F_END(ix)
        cp      l
        jr      nz, 4$
        ld      a, F_END+1(ix)
        cp      h
        jr      nz, 4$
        dec     hl
        ld      a, #2           ; TESMORA_NO_VALUE
        jr      finish
4$:     call    room            ; carry when the room holds fewer than B
        jr      c, toolong1
        dec     hl              ; the run's own fill, with no budget left
        ld      a, b
        cp      #16
        jr      nc, 7$
        xor     a
        jp      shortfill
7$:     xor     a
        jp      longfill
5$:     ld      b, #1
        call    room
        jr      c, toolong
        ldi
        ld      b, #3
        jr      refill

; Carry when F_LIMIT - DE < B.
room:
        push    hl
        ld      l, F_LIMIT(ix)
        ld      h, F_LIMIT+1(ix)
        or      a
        sbc     hl, de
        ld      a, l
        sub     b
        ld      a, h
        sbc     a, #0
        pop     hl
        ret

toolong1:
        dec     hl
toolong:
        ld      a, #4           ; TESMORA_TOO_LONG

; With A the fault, HL the item at fault (or the end), DE the room's use.
finish:
        ld      c, F_STREAM(ix)
        ld      b, F_STREAM+1(ix)
        or      a
        sbc     hl, bc          ; offset (A's flags only; A is kept)
        ex      de, hl
        ld      c, F_OUT(ix)
        ld      b, F_OUT+1(ix)
        or      a
        sbc     hl, bc          ; size
        ld      c, F_RESULT(ix)
        ld      b, F_RESULT+1(ix)
        push    af
        ld      a, e
        ld      (bc), a
        inc     bc
        ld      a, d
        ld      (bc), a
        inc     bc
        ld      a, l
        ld      (bc), a
        inc     bc
        ld      a, h
        ld      (bc), a
        pop     af
        ld      sp, ix
        pop     hl
        pop     hl
        pop     hl
        pop     ix
        pop     hl              ; the return address
        pop     bc
        pop     bc
        pop     bc
        jp      (hl)
