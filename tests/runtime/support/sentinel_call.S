# uint64_t sentinel_call(const void *descriptor, uint64_t a0, uint64_t a1, uint64_t a2,
#                        uint64_t a3, SentinelRecord *record)
# Calls the function descriptor with four arguments after loading the record's sentinels into
# r14-r31, f14-f31 and CR, and stores what those registers, r2 and r13 hold after the call into the
# record (layout in sentinel_call.h). Answers the callee's r3.

        .set    IN_GPR, 0
        .set    IN_FPR, 256
        .set    IN_CR, 512
        .set    OUT_GPR, 520
        .set    OUT_FPR, 776
        .set    OUT_CR, 1032
        .set    OUT_R2, 1040
        .set    OUT_R13, 1048
        .set    FRAME, 464

        .section ".opd","aw"
        .align  3
        .globl  sentinel_call
        .type   sentinel_call,@function
sentinel_call:
        .quad   .L.sentinel_call, .TOC.@tocbase, 0
        .text
.L.sentinel_call:
        mflr    %r0
        std     %r0, 16(%r1)
        mfcr    %r0
        stw     %r0, 8(%r1)
        stdu    %r1, -FRAME(%r1)
        std     %r2, 40(%r1)
        std     %r8, 48(%r1)
        .irp    r, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        std     \r, 112+8*(\r-14)(%r1)
        stfd    \r, 256+8*(\r-14)(%r1)
        .endr
        mr      %r12, %r3
        mr      %r3, %r4
        mr      %r4, %r5
        mr      %r5, %r6
        mr      %r6, %r7
        .irp    r, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        ld      \r, IN_GPR+8*\r(%r8)
        lfd     \r, IN_FPR+8*\r(%r8)
        .endr
        lwz     %r0, IN_CR(%r8)
        mtcrf   0xff, %r0
        ld      %r0, 0(%r12)
        ld      %r2, 8(%r12)
        mtctr   %r0
        ld      %r11, 16(%r12)
        bctrl
        ld      %r12, 48(%r1)
        .irp    r, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        std     \r, OUT_GPR+8*\r(%r12)
        stfd    \r, OUT_FPR+8*\r(%r12)
        .endr
        mfcr    %r0
        stw     %r0, OUT_CR(%r12)
        std     %r2, OUT_R2(%r12)
        std     %r13, OUT_R13(%r12)
        ld      %r2, 40(%r1)
        .irp    r, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        ld      \r, 112+8*(\r-14)(%r1)
        lfd     \r, 256+8*(\r-14)(%r1)
        .endr
        addi    %r1, %r1, FRAME
        lwz     %r0, 8(%r1)
        mtcrf   0xff, %r0
        ld      %r0, 16(%r1)
        mtlr    %r0
        blr
        .size   sentinel_call, .-.L.sentinel_call

        .section .note.GNU-stack,"",@progbits
