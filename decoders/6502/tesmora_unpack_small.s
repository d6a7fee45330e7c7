; tesmora_unpack_small: the 6502's small Tesmora stream reader, for streams
; you trust (whole, and read into room enough for them): it checks nothing,
; and stops at the stream's end.
;
;   void __fastcall__ tesmora_unpack_small(const unsigned char *stream,
;                                          unsigned length, unsigned char *out);
;
; Calling convention: cc65's (2.19): out in A/X, the others on the C stack,
; which the routine takes off (with the runtime's popax and popptr1).
; length must not be 0 (a whole stream that is not empty has at least 2
; bytes).
; Zero page: cc65's own scratch: ptr1 (the stream), ptr2 (out), ptr3 (the
; stream bytes read, less length, less one). Clobbers A, X, Y and those.
; Size: 71 bytes of code; no RAM but those 6 bytes of zero page and 2 of stack.
; Cycles (counted by sim65), a byte: 70.1 of literals, 62.6 of runs of 2, 20.4 of runs of 63.
        .export _tesmora_unpack_small
        .import popax, popptr1
        .importzp ptr1, ptr2, ptr3

        .code
_tesmora_unpack_small:
        sta     ptr2
        stx     ptr2+1
        jsr     popax
        eor     #$FF
        sta     ptr3
        txa
        eor     #$FF
        sta     ptr3+1          ; ptr3 = -length - 1, counted up to $FFFF
        jsr     popptr1
        ldy     #0
; Each pass reads one item: a literal, or a count byte and its value, and
; writes its X bytes.
item:
        ldx     #1
        jsr     byte
        cmp     #$C0
        bcc     put
        and     #$3F
        tax
        jsr     byte
put:
        sta     (ptr2),y
        inc     ptr2
        bne     @1
        inc     ptr2+1
@1:     dex
        bne     put
        lda     ptr3
        and     ptr3+1
        cmp     #$FF
        bne     item
        rts

; The next byte of the stream, in A.
byte:
        inc     ptr3
        bne     @2
        inc     ptr3+1
@2:     lda     (ptr1),y
        inc     ptr1
        bne     @3
        inc     ptr1+1
@3:     rts
