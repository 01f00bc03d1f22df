# uint64_t body_call(uint64_t code, const BodyArgs *args) (body_call.h): calls a replacement body
# at code address `code` as compiled code does, with r3-r5 and r16 from args, the outgoing slots
# args->slot[0 .. n) at r1 + 8k (r1 at 8 mod 16 when args->misalign), sentinels in r14, r15 and
# r17-r31, and records in args which of those registers and r1 came back changed.

        .set    A_R3, 0
        .set    A_R4, 8
        .set    A_R5, 16
        .set    A_EE, 24
        .set    A_SLOTS, 32                # 4 slots
        .set    A_NSLOTS, 64
        .set    A_MISALIGN, 72
        .set    A_CHANGED, 80              # out: bit r for each changed register, bit 1 for r1
        .set    A_SP, 88                   # out: r1 at the call
        .set    FRAME, 320

        .section ".opd","aw"
        .align  3
        .globl  body_call
        .type   body_call,@function
body_call:
        .quad   .L.body_call, .TOC.@tocbase, 0
        .text
.L.body_call:
        mflr    %r0
        std     %r0, 16(%r1)
        stdu    %r1, -FRAME(%r1)
        .irp    r, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        std     \r, 112+8*(\r-14)(%r1)
        .endr
        std     %r4, 272(%r1)
        mr      %r31, %r1
        # The slots: 48 bytes below the frame, minus 8 when misaligned.
        addi    %r1, %r1, -48
        ld      %r0, A_MISALIGN(%r4)
        subf    %r1, %r0, %r1
        .irp    k, 0, 1, 2, 3
        ld      %r0, A_SLOTS+8*\k(%r4)
        std     %r0, 8*\k(%r1)
        .endr
        std     %r1, 280(%r31)
        std     %r1, A_SP(%r4)
        mtctr   %r3
        ld      %r3, A_R3(%r4)
        ld      %r5, A_R5(%r4)
        ld      %r16, A_EE(%r4)
        ld      %r4, A_R4(%r4)
        li      %r14, 0                    # the stack limit: far below
        .irp    r, 15,17,18,19,20,21,22,23,24,25,26,27,28,29,30
        lis     \r, 0x5e00+\r
        .endr
        bctrl
        ld      %r12, 272(%r31)
        li      %r11, 0
        ld      %r0, 280(%r31)
        cmpd    0, %r0, %r1
        beq     0, 1f
        ori     %r11, %r11, 2
1:
        .irp    r, 15,17,18,19,20,21,22,23,24,25,26,27,28,29,30
        lis     %r0, 0x5e00+\r
        cmpd    0, %r0, \r
        beq     0, 1f
        lis     %r0, (1<<\r)>>16
        ori     %r0, %r0, (1<<\r)&0xffff
        or      %r11, %r11, %r0
1:
        .endr
        ld      %r0, A_EE(%r12)
        cmpd    0, %r0, %r16
        beq     0, 1f
        oris    %r11, %r11, 1
1:      cmpdi   0, %r14, 0
        beq     0, 1f
        ori     %r11, %r11, 0x4000
1:      std     %r11, A_CHANGED(%r12)
        mr      %r1, %r31
        .irp    r, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        ld      \r, 112+8*(\r-14)(%r1)
        .endr
        addi    %r1, %r1, FRAME
        ld      %r0, 16(%r1)
        mtlr    %r0
        blr
        .size   body_call, . - .L.body_call
        .section .note.GNU-stack,"",@progbits
