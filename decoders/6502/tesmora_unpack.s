; tesmora_unpack: the 6502's Tesmora stream reader, checked: the C decoder's
; results and faults (tesmora_unpack.h), at the same offsets.
;
;   unsigned char __fastcall__ tesmora_unpack(const unsigned char *stream,
;       unsigned length, unsigned char *out, unsigned capacity,
;       struct tesmora_unpacked *result);
;
; Calling convention: cc65's (2.19): result in A/X, the others on the C
; stack, which the routine takes off; the fault comes back in A, X = 0.
; Zero page: cc65's own scratch, as its runtime's routines use it: ptr1
; (the stream, less Y), ptr2 (out, less Y), ptr3 (the stream's end), ptr4
; (the room's end), tmp1 (a count), tmp2 (the fault if the stream ends
; here), tmp3 (where the budget was made), tmp4 (a count), sreg (result).
; Clobbers A, X, Y and those.
; Size: 452 bytes of code; no RAM but those 14 bytes of zero page and 2 of stack.
; Cycles (counted by sim65), a byte: 21.5 of literals, 49.5 of runs of 2, 12.4 of runs of 63.
;
; The stream and out are read and written at ptr1 + Y and ptr2 + Y. The
; literals' loop runs until Y wraps to 0: 256 - Y is a budget, at most the
; stream bytes left and at most the room left. A run of n moves Y on by n
; and ptr1 back by n - 2, so that the budget still holds; where the budget
; does not hold a run, the item is read with every check, and the budget is
; made anew.
        .export _tesmora_unpack
        .importzp sp, sreg, ptr1, ptr2, ptr3, ptr4, tmp1, tmp2, tmp3, tmp4

        .code
_tesmora_unpack:
        sta     sreg
        stx     sreg+1
        ldy     #6
        lda     (sp),y
        sta     ptr1
        ldy     #4
        clc
        adc     (sp),y
        sta     ptr3
        ldy     #7
        lda     (sp),y
        sta     ptr1+1
        ldy     #5
        adc     (sp),y
        sta     ptr3+1          ; the stream's end
        ldy     #2
        lda     (sp),y
        sta     ptr2
        ldy     #0
        clc
        adc     (sp),y
        sta     ptr4
        ldy     #3
        lda     (sp),y
        sta     ptr2+1
        ldy     #1
        adc     (sp),y
        sta     ptr4+1          ; the room's end
        dey
        sty     tmp2            ; TESMORA_OK if the stream is empty
        jmp     refill

; The count byte at ptr1 + Y, which the budget does not hold.
short:
        cpy     tmp3
        bne     refill          ; made anew, the budget may hold it
        lda     #0
        sta     tmp2
        jsr     measure
        jmp     careful
; A count byte at ptr1 + Y.
run:
        and     #$3F
        sta     tmp1
        cmp     #2
        bcc     short           ; a run of one, or of none: the careful way
        tya
        adc     tmp1            ; carry set: Y + n + 1
        bcc     runfill
        cmp     #2
        bcs     short           ; Y + n > 256: the budget does not hold it
; The run, which the budget holds: Y moves on by n, ptr1 back by n - 2.
runfill:
        iny
        lda     (ptr1),y        ; the value
        dey
        ldx     tmp1
        cpx     #4
        bcs     @long
@one:   sta     (ptr2),y        ; a run of 1 to 3, a byte a turn
        iny
        dex
        bne     @one
        beq     @done
@long:  pha                     ; a longer one: n % 4 bytes, then 4 a turn
        txa
        lsr
        lsr
        sta     tmp4
        txa
        and     #3
        tax
        pla
        cpx     #0
        beq     @quads
@rest:  sta     (ptr2),y
        iny
        dex
        bne     @rest
@quads: ldx     tmp4
@fill:  sta     (ptr2),y
        iny
        sta     (ptr2),y
        iny
        sta     (ptr2),y
        iny
        sta     (ptr2),y
        iny
        dex
        bne     @fill
@done:  lda     ptr1            ; ptr1 + 2 - n
        clc
        adc     #2
        bcc     @up
        inc     ptr1+1
@up:    sec
        sbc     tmp1
        bcs     @down
        dec     ptr1+1
@down:  sta     ptr1
        tya
        beq     spent           ; Y wrapped: the budget is spent
; A literal a turn, until Y wraps or a count byte.
literals:
        lda     (ptr1),y
        cmp     #$C0
        bcs     run
        sta     (ptr2),y
        iny
        bne     literals
        lda     #3              ; TESMORA_ENDS_ON_LITERAL if the stream ends here
        .byte   $2C             ; (bit abs: skips the next instruction)
spent:
        lda     #0
        sta     tmp2
        inc     ptr1+1          ; Y wrapped to 0: 256 on
        inc     ptr2+1

; The budget made anew: the lesser of the stream and the room left.
refill:
        jsr     measure
        lda     tmp1
        beq     careful         ; no room: the next item says why
        cpx     tmp1
        bcc     @lesser
        ldx     tmp1
@lesser:
        jsr     rebase          ; X, the budget: the lesser of the two
        sty     tmp3            ; where the budget was made
        jmp     literals

; With X a budget (1 to 255), Y = 256 - X and ptr1 and ptr2 as far back.
rebase:
        txa
        eor     #$FF
        tay
        iny
        txa
        clc
        adc     ptr1
        sta     ptr1
        lda     ptr1+1
        sbc     #0
        sta     ptr1+1
        txa
        clc
        adc     ptr2
        sta     ptr2
        lda     ptr2+1
        sbc     #0
        sta     ptr2+1
        rts

; The item at ptr1, Y = 0, with every check: X the stream bytes left (at
; most 255, at least 1), tmp1 the room left (at most 255).
careful:
        lda     (ptr1),y
        cmp     #$C0
        bcc     @literal
        and     #$3F
        beq     countc0
        cpx     #2
        bcc     novalue
        cmp     tmp1
        beq     @room
        bcs     toolong
@room:  sta     tmp1
        cmp     #1
        beq     @single
        tax                     ; a budget of exactly the run: the fast way
        jsr     rebase          ; fills it, and makes the budget anew after
        jmp     runfill
@single:
        iny
        lda     (ptr1),y        ; a run of one: its value, at ptr2,
        dey
        sta     (ptr2),y
        iny                     ; and on by one there, by two in the stream
        inc     ptr1
        bne     @pair
        inc     ptr1+1
@pair:  lda     #0
        sta     tmp2
        jmp     refill
@literal:
        ldx     tmp1
        beq     toolong
        sta     (ptr2),y
        iny
        lda     #3
        sta     tmp2
        jmp     refill

countc0:
        lda     #1              ; TESMORA_COUNT_BYTE_C0
        .byte   $2C
novalue:
        lda     #2              ; TESMORA_NO_VALUE
        .byte   $2C
toolong:
        lda     #4              ; TESMORA_TOO_LONG
        sta     tmp2
        tya
        clc
        adc     ptr1
        sta     ptr1
        bcc     ends
        inc     ptr1+1

; With tmp2 the fault and ptr1 the item at fault (or the end), ptr2 + Y
; the room's use: result filled in, the arguments taken off.
ends:
        tya
        clc
        adc     ptr2
        sta     ptr2
        bcc     @counted
        inc     ptr2+1
@counted:
        ldy     #6
        sec
        lda     ptr1
        sbc     (sp),y
        ldy     #0
        sta     (sreg),y
        ldy     #7
        lda     ptr1+1
        sbc     (sp),y
        ldy     #1
        sta     (sreg),y        ; offset
        iny
        sec
        lda     ptr2
        sbc     (sp),y
        sta     (sreg),y
        iny
        lda     ptr2+1
        sbc     (sp),y
        sta     (sreg),y        ; size
        lda     sp
        clc
        adc     #8
        sta     sp
        bcc     @taken
        inc     sp+1
@taken: lda     tmp2
        ldx     #0
        rts

; The stream and out made ptr1 and ptr2 again, Y = 0: X the stream bytes
; left and tmp1 the room left, each at most 255; where the whole stream is
; read, on to the end instead, from the caller's caller.
measure:
        tya
        clc
        adc     ptr1
        sta     ptr1
        bcc     @stream
        inc     ptr1+1
@stream:
        tya
        clc
        adc     ptr2
        sta     ptr2
        bcc     @out
        inc     ptr2+1
@out:   ldy     #0
        sec
        lda     ptr3
        sbc     ptr1
        tax
        lda     ptr3+1
        sbc     ptr1+1
        beq     @few
        ldx     #$FF            ; 256 stream bytes or more left
@few:   txa
        bne     @left
        pla
        pla
        jmp     ends            ; the whole stream is read
@left:
        sec
        lda     ptr4
        sbc     ptr2
        sta     tmp1
        lda     ptr4+1
        sbc     ptr2+1
        beq     @roomy
        lda     #$FF
        sta     tmp1            ; 256 bytes of room or more left
@roomy: rts
