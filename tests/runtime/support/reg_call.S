# void reg_call(uint64_t target, const RegFile *in, RegFile *out, uint64_t misalign)
# (reg_call.h). Frame: 48 out, 56 scratch, 64 the caller's CR, 72 r14-r31, 216 f14-f31.

        .set    GPR, 0
        .set    FPR, 256
        .set    CR, 512
        .set    CTR, 520
        .set    XER, 528
        .set    LR, 536
        .set    FRAME, 368

        .section ".opd","aw"
        .align  3
        .globl  reg_call
        .type   reg_call,@function
reg_call:
        .quad   .L.reg_call, .TOC.@tocbase, 0
        .text
.L.reg_call:
        mflr    %r0
        std     %r0, 16(%r1)
        stdu    %r1, -FRAME(%r1)
        mfcr    %r0
        std     %r0, 64(%r1)
        .irp    r, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        std     \r, 72+8*(\r-14)(%r1)
        stfd    \r, 216+8*(\r-14)(%r1)
        .endr
        mr      %r31, %r1
        std     %r5, 48(%r31)
        mtlr    %r3
        subf    %r1, %r6, %r1
        mr      %r12, %r4
        ld      %r0, CR(%r12)
        mtcrf   0xff, %r0
        ld      %r0, CTR(%r12)
        mtctr   %r0
        ld      %r0, XER(%r12)
        mtxer   %r0
        .irp    r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        lfd     \r, FPR+8*\r(%r12)
        .endr
        .irp    r, 0,3,4,5,6,7,8,9,10,11,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30
        ld      \r, GPR+8*\r(%r12)
        .endr
        ld      %r12, GPR+8*12(%r12)
        blrl
        std     %r12, 56(%r31)
        ld      %r12, 48(%r31)
        .irp    r, 0,1,2,3,4,5,6,7,8,9,10,11,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        std     \r, GPR+8*\r(%r12)
        .endr
        ld      %r0, 56(%r31)
        std     %r0, GPR+8*12(%r12)
        .irp    r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        stfd    \r, FPR+8*\r(%r12)
        .endr
        mfcr    %r0
        std     %r0, CR(%r12)
        mfctr   %r0
        std     %r0, CTR(%r12)
        mfxer   %r0
        std     %r0, XER(%r12)
        mflr    %r0
        std     %r0, LR(%r12)
        mr      %r1, %r31
        .irp    r, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        ld      \r, 72+8*(\r-14)(%r1)
        lfd     \r, 216+8*(\r-14)(%r1)
        .endr
        ld      %r0, 64(%r1)
        mtcrf   0xff, %r0
        addi    %r1, %r1, FRAME
        ld      %r0, 16(%r1)
        mtlr    %r0
        blr
        .size   reg_call, . - .L.reg_call

# The stub caller (reg_call.h): position-independent, so that it runs where it is copied.
        .globl  stub_thunk, stub_thunk_end
        .p2align 2
stub_thunk:
        mflr    %r0
        std     %r1, -128(%r1)
        addi    %r1, %r1, -128
        std     %r17, 120(%r1)
        std     %r0, 112(%r1)
        std     %r3, 104(%r1)
        addis   %r17, %r2, save_LLTOC@toc@ha
        ld      %r17, save_LLTOC@toc@l(%r17)
        ld      %r4, 8(%r3)
        ld      %r5, 16(%r3)
        ld      %r6, 24(%r3)
        ld      %r7, 32(%r3)
        ld      %r3, 0(%r3)
        ld      %r0, -8(%r17)           # stub -2
        mtctr   %r0
        bctrl
        ld      %r3, 104(%r1)
        ld      %r4, 0(%r3)
        ld      %r3, 40(%r3)
        ld      %r0, -16(%r17)          # stub -3
        mtctr   %r0
        bctrl
        ld      %r0, 112(%r1)
        ld      %r17, 120(%r1)
        addi    %r1, %r1, 128
        mtlr    %r0
        blr
stub_thunk_end:

        .section .note.GNU-stack,"",@progbits
