# uint64_t glue_call(uint64_t entry, GlueRegs *regs): see glue_call.h. The trampoline's frame is a
# multiple of 16 bytes, so the code is entered with r1 16-byte aligned.

        .set    IN_GPR, 0
        .set    IN_FPR, 256
        .set    OUT_GPR, 512
        .set    OUT_FPR, 768
        .set    SP_AT_CALL, 1024
        .set    FRAME, 448

        .section ".opd","aw"
        .align  3
        .globl  glue_call
        .type   glue_call,@function
glue_call:
        .quad   .L.glue_call, .TOC.@tocbase, 0
        .text
.L.glue_call:
        mflr    %r0
        std     %r0, 16(%r1)
        stdu    %r1, -FRAME(%r1)
        std     %r2, 40(%r1)
        std     %r4, 48(%r1)
        .irp    r, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        std     \r, 112+8*(\r-14)(%r1)
        stfd    \r, 256+8*(\r-14)(%r1)
        .endr
        mtctr   %r3
        std     %r1, SP_AT_CALL(%r4)
        .irp    r, 3,5,6,7,8,9,10,11,12,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        ld      \r, IN_GPR+8*\r(%r4)
        .endr
        .irp    r, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        lfd     \r, IN_FPR+8*\r(%r4)
        .endr
        ld      %r4, IN_GPR+8*4(%r4)
        bctrl
        ld      %r12, 48(%r1)
        .irp    r, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        std     \r, OUT_GPR+8*\r(%r12)
        stfd    \r, OUT_FPR+8*\r(%r12)
        .endr
        ld      %r2, 40(%r1)
        .irp    r, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        ld      \r, 112+8*(\r-14)(%r1)
        lfd     \r, 256+8*(\r-14)(%r1)
        .endr
        addi    %r1, %r1, FRAME
        ld      %r0, 16(%r1)
        mtlr    %r0
        blr
        .size   glue_call, .-.L.glue_call

        .section .note.GNU-stack,"",@progbits
