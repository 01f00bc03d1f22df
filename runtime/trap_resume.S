# The ordinary-context phase of a trap (runtime/trap_handler.h). The SIGTRAP handler returns here
# with r3 = the trap record, r1 = the record - 112 (a 16-aligned ABI frame of our own) and r2 =
# this library's TOC. trap_dispatch rewrites the record into the resume state; the trap at
# __trap_resume_ then has the handler load the record into the signal context, so every register
# of the trapping thread comes back as the dispatch left it.

        .section ".opd","aw"
        .align  3
        .globl  __trap_dispatch_
        .hidden __trap_dispatch_
        .type   __trap_dispatch_,@function
__trap_dispatch_:
        .quad   .L.__trap_dispatch_, .TOC.@tocbase, 0
        .text
        .p2align 4
.L.__trap_dispatch_:
        li      %r0, 0
        std     %r0, 0(%r1)                 # no back chain beyond this frame
        bl      trap_dispatch
        nop
        .globl  __trap_resume_
        .hidden __trap_resume_
__trap_resume_:
        trap
        .size   __trap_dispatch_, .-.L.__trap_dispatch_

        .section .note.GNU-stack,"",@progbits
