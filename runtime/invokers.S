# The invokers between the interpreter and compiled code, and the compile glue of compiled callers.
#
# Compiled code's conventions, which these routines rely on and establish: r1 is the stack pointer
# (compiled frames have no back chain and no linkage area); r2 this library's TOC; r3-r10 and
# f1-f8 carry the first eight integer-class and floating-point arguments, r3 or f1 the result;
# r12 holds the callee's method block at every method entry; r14 the thread's stack limit; r15 the
# frame pointer (the caller's stack pointer at the call; the callee keeps its return address at
# r15-16 and the caller's r15 at r15-8); r16 the thread. A compiled caller reserves one 8-byte slot
# per argument above its stack pointer, the last argument at SP+0; only arguments that find no
# register of their class are read from their slot. Ints live sign-extended in registers.
#
# Interpreter slots are 8 bytes: a 32-bit value in the first (most significant) 4 bytes, long and
# double in the first of two slots, a reference in one.
#
# The terse signature (mb+0x20) has one code per argument (receiver excluded), the end code, then
# the return code. The argument loops dispatch on it without tables in data: each register has its
# own code block (integer blocks 40 bytes apart, floating-point blocks 44 apart, each followed by
# the block for arguments in memory), and the address of the next block of each class is kept in a
# register, so an argument reaches its register by one bctr.
#
# Calls into C are made from a 128-byte frame with its back chain, r1 rounded down to 16 where the
# caller may be at 8 mod 16; calls into the VM go through its descriptors, with r2 kept at 40(r1).

        # Method block.
        .set    MB_ACCESS, 0x18
        .set    MB_TERSE, 0x20
        .set    MB_ARGS_SIZE, 0x68
        .set    MB_COUNT, 0x80
        .set    MB_NLONG, 0x82
        .set    MB_ENTRY, 0x88
        .set    ACC_STATIC, 0x8
        .set    ACC_NO_BODY, 0x8400        # abstract, or an inherited interface method
        # Thread.
        .set    EE_PENDING, 0x70
        .set    EE_FRAME, 0x108
        .set    EE_MODE, 0x228
        .set    EE_JLF, 0x230
        .set    EE_COMPILING, 0x260
        .set    EE_STACK_LIMIT, 0x270
        .set    EXEC_INTERPRETING, 0
        .set    EXEC_COMPILED, 1
        # Interpreter frame.
        .set    FRAME_TOP, 0x10
        .set    FRAME_PREV, 0x20
        # Terse signature codes.
        .set    T_REF, 1
        .set    T_LONG, 2
        .set    T_DOUBLE, 3
        .set    T_FLOAT, 9
        .set    T_VOID, 10
        .set    T_END, 11
        # Exception codes of the trap protocol.
        .set    CODE_ABSTRACT_METHOD, 0x7002
        .set    CODE_PENDING_AFTER_CALL, 0x4024

# ---- Helpers ------------------------------------------------------------------------------------

        # A 128-byte frame below r1 with its back chain, r1 rounded down to 16 (r11 changes).
        .macro  ABI_FRAME
        clrldi  %r11, %r1, 60
        subfic  %r11, %r11, -128
        stdux   %r1, %r1, %r11
        .endm

        # Calls the VM function whose descriptor the variable \fn holds (r0, r11 change).
        .macro  CALL_VM fn
        addis   %r11, %r2, \fn@toc@ha
        ld      %r11, \fn@toc@l(%r11)
        std     %r2, 40(%r1)
        ld      %r0, 0(%r11)
        ld      %r2, 8(%r11)
        mtctr   %r0
        ld      %r11, 16(%r11)
        bctrl
        ld      %r2, 40(%r1)
        .endm

        # Pushes the 32-byte last-compiled-frame record of a compiled caller at the call:
        # {previous chain head, the caller's stack pointer, LR, the caller's r15}. r1 = the record,
        # which becomes the chain head; r0 = LR; r11 changes.
        .macro  PUSH_CALLER_RECORD
        mflr    %r0
        ld      %r11, EE_JLF(%r16)
        stdu    %r11, -32(%r1)
        std     %r0, 16(%r1)
        std     %r15, 24(%r1)
        addi    %r11, %r1, 32
        std     %r11, 8(%r1)
        std     %r1, EE_JLF(%r16)
        .endm

        # Unlinks that record (r1 = the record): LR, r15 and the caller's stack pointer come back.
        .macro  POP_CALLER_RECORD
        ld      %r0, 16(%r1)
        mtlr    %r0
        ld      %r0, 0(%r1)
        std     %r0, EE_JLF(%r16)
        ld      %r15, 24(%r1)
        addi    %r1, %r1, 32
        .endm

        # Checks that a code block has the size the dispatch relies on.
        .macro  BLOCK_END start, size
        .if     (. - \start) - \size
        .error  "argument block of the wrong size"
        .endif
        .endm

        # The argument loop's dispatch on the next signature code, at \loop (\loop_wide first
        # steps over the second slot of a long or double): r29 the signature, r26 the operand
        # stack, r30 the slot pointer (every argument owns a slot), r0 the code; \int_next and
        # \fp_next hold the next block of each class; the end code goes to \done.
        .macro  DISPATCH loop, int_next, fp_next, done
\loop\()_wide:
        addi    %r26, %r26, 8
\loop:
        lbz     %r0, 0(%r29)
        addi    %r29, %r29, 1
        cmpwi   7, %r0, T_END
        beq-    7, \done
        addi    %r30, %r30, -8
        cmpwi   7, %r0, T_DOUBLE
        cmpwi   6, %r0, T_FLOAT
        cror    4*7+2, 4*7+2, 4*6+2
        beq-    7, 1f
        mtctr   \int_next
        bctr
1:      mtctr   \fp_next
        bctr
        .endm

        # The floating-point block of register \reg: a float by \single (its 4 bytes in the slot's
        # first 4), a double by \double; \next moves to the next block; back to \loop.
        .macro  FP_BLOCK reg, single, double, next, loop
2:      cmpwi   7, %r0, T_DOUBLE
        addi    \next, \next, 44
        beq-    7, 3f
        \single \reg, 0(%r26)
        addi    %r26, %r26, 8
        b       \loop
3:      \double \reg, 0(%r26)
        addi    %r26, %r26, 8
        b       \loop\()_wide
        nop
        nop
        BLOCK_END 2b, 44
        .endm

# ---- SelectInvokerFromJIT: compiled callers of a method that is not compiled ---------------------
# The method's compiled entry while it is not compiled. A method without a body traps with code
# 0x7002 (AbstractMethodError for the method in r12, raised at the caller); otherwise the
# invocation is counted down: while the count stays non-negative the call runs in the interpreter,
# at zero the method is compiled and the call continues in the new code.

        .text
        # The invokers' text, where the trap handler accepts the checks of the invokers.
        .globl  __invokers_text_start
        .hidden __invokers_text_start
__invokers_text_start:
        .globl  SelectInvokerFromJIT
        .hidden SelectInvokerFromJIT
        .p2align 4
SelectInvokerFromJIT:
        lhz     %r0, MB_ACCESS(%r12)
        andi.   %r0, %r0, ACC_NO_BODY
        beq+    Not_A_Miranda_Method
        li      %r0, CODE_ABSTRACT_METHOD
        tw      31, %r11, %r0
Not_A_Miranda_Method:
        lhz     %r11, MB_COUNT(%r12)
        addic.  %r11, %r11, -1
        blt-    Compile_Glue
        sth     %r11, MB_COUNT(%r12)
        b       invokerFromJIT_entry

# ---- Compile_Glue: compiles the method for a compiled caller, then continues in the new code -----
# Two last-compiled-frame records mark the compiled caller while the compiler runs: the first for
# the caller at the call, the second (in the save frame) with the first as its frame. The compiling
# word is 1 for the time of the compile. Every argument register, r12 and LR are as they were at
# the call when the new code is entered; a failed compile completes the call in the interpreter.

        .globl  Compile_Glue
        .hidden Compile_Glue
Compile_Glue:
        PUSH_CALLER_RECORD
        mr      %r15, %r1                   # r15 = the first record
        stdu    %r3, -224(%r1)              # the save frame: r3-r12, f0-f13, the second record
        std     %r4, 0x08(%r1)
        std     %r5, 0x10(%r1)
        std     %r6, 0x18(%r1)
        std     %r7, 0x20(%r1)
        std     %r8, 0x28(%r1)
        std     %r9, 0x30(%r1)
        std     %r10, 0x38(%r1)
        std     %r11, 0x40(%r1)
        std     %r12, 0x48(%r1)
        stfd    %f0, 0x50(%r1)
        stfd    %f1, 0x58(%r1)
        stfd    %f2, 0x60(%r1)
        stfd    %f3, 0x68(%r1)
        stfd    %f4, 0x70(%r1)
        stfd    %f5, 0x78(%r1)
        stfd    %f6, 0x80(%r1)
        stfd    %f7, 0x88(%r1)
        stfd    %f8, 0x90(%r1)
        stfd    %f9, 0x98(%r1)
        stfd    %f10, 0xa0(%r1)
        stfd    %f11, 0xa8(%r1)
        stfd    %f12, 0xb0(%r1)
        stfd    %f13, 0xb8(%r1)
        std     %r15, 0xc0(%r1)             # second record: previous head = the first record
        std     %r15, 0xc8(%r1)             # its frame = the first record
        std     %r0, 0xd0(%r1)              # LR
        ld      %r11, 8(%r15)
        std     %r11, 0xd8(%r1)             # r15 of that frame = the caller's stack pointer
        addi    %r11, %r1, 0xc0
        std     %r11, EE_JLF(%r16)
        li      %r11, 1
        std     %r11, EE_COMPILING(%r16)
        ABI_FRAME
        std     %r0, 0x70(%r1)
        mr      %r3, %r12                   # _jit_fast_compile(mb, thread, 0, 0, 0, 0)
        mr      %r4, %r16
        li      %r5, 0
        li      %r6, 0
        li      %r7, 0
        li      %r8, 0
        bl      _jit_fast_compile
        nop
        ld      %r1, 0(%r1)                 # the save frame
        li      %r0, 0
        std     %r0, EE_COMPILING(%r16)
        std     %r15, EE_JLF(%r16)          # the chain head is the first record again
        cmpwi   %r3, 0
        ld      %r3, 0x00(%r1)
        ld      %r4, 0x08(%r1)
        ld      %r5, 0x10(%r1)
        ld      %r6, 0x18(%r1)
        ld      %r7, 0x20(%r1)
        ld      %r8, 0x28(%r1)
        ld      %r9, 0x30(%r1)
        ld      %r10, 0x38(%r1)
        ld      %r11, 0x40(%r1)
        ld      %r12, 0x48(%r1)
        lfd     %f0, 0x50(%r1)
        lfd     %f1, 0x58(%r1)
        lfd     %f2, 0x60(%r1)
        lfd     %f3, 0x68(%r1)
        lfd     %f4, 0x70(%r1)
        lfd     %f5, 0x78(%r1)
        lfd     %f6, 0x80(%r1)
        lfd     %f7, 0x88(%r1)
        lfd     %f8, 0x90(%r1)
        lfd     %f9, 0x98(%r1)
        lfd     %f10, 0xa0(%r1)
        lfd     %f11, 0xa8(%r1)
        lfd     %f12, 0xb0(%r1)
        lfd     %f13, 0xb8(%r1)
        addi    %r1, %r1, 224
        POP_CALLER_RECORD
        bne-    Compile_Error
        ld      %r0, MB_ENTRY(%r12)         # compiled: the call goes on in the new code
        mtctr   %r0
        bctr
Compile_Error:
        b       invokerFromJIT_entry

# ---- invokerFromJIT: a compiled caller calls a method that runs in the interpreter ---------------
# The arguments go from their registers and slots onto the current interpreter frame's operand
# stack (its top is not advanced); the VM runs the method and pushes the result, which is popped
# into r3 or f1. An exception that ended the method is raised at the caller's call site. Keeps
# r14-r31, f14-f31, r2, r16 and every CR field but 1.

        .globl  invokerFromJIT_entry
        .hidden invokerFromJIT_entry
        .globl  invokerFromJIT
        .hidden invokerFromJIT
invokerFromJIT:
invokerFromJIT_entry:
        PUSH_CALLER_RECORD
        stdu    %r29, -128(%r1)             # the save area (its first word holds r29)
        std     %r25, 8(%r1)
        std     %r26, 16(%r1)
        std     %r30, 24(%r1)
        std     %r31, 32(%r1)
        mfcr    %r0
        std     %r0, 48(%r1)
        std     %r3, 64(%r1)
        std     %r4, 72(%r1)
        std     %r5, 80(%r1)
        std     %r6, 88(%r1)
        std     %r7, 96(%r1)
        std     %r8, 104(%r1)
        std     %r9, 112(%r1)
        std     %r10, 120(%r1)
        # r29: the signature; r26: the operand-stack top; r30: just above the first argument's
        # slot; r31, r25: the next integer and floating-point blocks.
        ld      %r29, MB_TERSE(%r12)
        ld      %r11, EE_FRAME(%r16)
        ld      %r26, FRAME_TOP(%r11)
        lhz     %r0, MB_ARGS_SIZE(%r12)
        lbz     %r11, MB_NLONG(%r12)
        subf    %r0, %r11, %r0
        sldi    %r0, %r0, 3
        ld      %r30, 128+8(%r1)            # the caller's stack pointer, from the record
        add     %r30, %r30, %r0
        bcl     20, 31, 1f
1:      mflr    %r31
        addi    %r31, %r31, .Ljit_int_blocks - 1b
        addi    %r25, %r31, .Ljit_fp_blocks - .Ljit_int_blocks
        lhz     %r0, MB_ACCESS(%r12)
        andi.   %r0, %r0, ACC_STATIC
        bne-    .Ljit_next
        std     %r3, 0(%r26)                # the receiver, from r3
        addi    %r26, %r26, 8
        addi    %r30, %r30, -8
        addi    %r31, %r31, 40
        b       .Ljit_next

        DISPATCH .Ljit_next, %r31, %r25, .Ljit_args_done

        # Integer class from register rN: reference and long as 8 bytes, a 32-bit value shifted
        # into the slot's first 4 bytes.
        .macro  JIT_INT_BLOCK reg
2:      cmpwi   7, %r0, T_REF
        cmpwi   6, %r0, T_LONG
        cror    4*7+2, 4*7+2, 4*6+2
        beq-    7, 3f
        sldi    \reg, \reg, 32
3:      std     \reg, 0(%r26)
        addi    %r26, %r26, 8
        addi    %r31, %r31, 40
        beq-    6, .Ljit_next_wide
        b       .Ljit_next
        BLOCK_END 2b, 40
        .endm


.Ljit_int_blocks:
        JIT_INT_BLOCK %r3
        JIT_INT_BLOCK %r4
        JIT_INT_BLOCK %r5
        JIT_INT_BLOCK %r6
        JIT_INT_BLOCK %r7
        JIT_INT_BLOCK %r8
        JIT_INT_BLOCK %r9
        JIT_INT_BLOCK %r10
        # Integer class from its slot: the slot's 8 bytes unchanged.
        ld      %r11, 0(%r30)
        std     %r11, 0(%r26)
        addi    %r26, %r26, 8
        cmpwi   6, %r0, T_LONG
        beq-    6, .Ljit_next_wide
        b       .Ljit_next
.Ljit_fp_blocks:
        FP_BLOCK %f1, stfs, stfd, %r25, .Ljit_next
        FP_BLOCK %f2, stfs, stfd, %r25, .Ljit_next
        FP_BLOCK %f3, stfs, stfd, %r25, .Ljit_next
        FP_BLOCK %f4, stfs, stfd, %r25, .Ljit_next
        FP_BLOCK %f5, stfs, stfd, %r25, .Ljit_next
        FP_BLOCK %f6, stfs, stfd, %r25, .Ljit_next
        FP_BLOCK %f7, stfs, stfd, %r25, .Ljit_next
        FP_BLOCK %f8, stfs, stfd, %r25, .Ljit_next
        # Floating point from its slot: a float's first 4 bytes, a double's 8.
        cmpwi   7, %r0, T_DOUBLE
        beq-    7, 3f
        lwz     %r11, 0(%r30)
        stw     %r11, 0(%r26)
        addi    %r26, %r26, 8
        b       .Ljit_next
3:      ld      %r11, 0(%r30)
        std     %r11, 0(%r26)
        addi    %r26, %r26, 8
        b       .Ljit_next_wide

.Ljit_args_done:                            # r29 points at the return code
        ABI_FRAME
        mr      %r3, %r16                   # vamo_mmijExecuteJavaFromJIT(thread, mb)
        mr      %r4, %r12
        CALL_VM vamo_mmijExecuteJavaFromJIT
        ld      %r1, 0(%r1)                 # the save area
        cmpwi   1, %r3, 0                   # field 1: nonzero when the method ended in an exception
        lbz     %r0, 0(%r29)
        ld      %r11, EE_FRAME(%r16)
        ld      %r26, FRAME_TOP(%r11)
        bne-    1, .Ljit_popped
        cmpwi   7, %r0, T_VOID
        beq-    7, .Ljit_popped
        cmpwi   7, %r0, T_FLOAT
        beq-    7, .Ljit_pop_float
        cmpwi   7, %r0, T_DOUBLE
        beq-    7, .Ljit_pop_double
        cmpwi   7, %r0, T_LONG
        beq-    7, .Ljit_pop_long
        cmpwi   7, %r0, T_REF
        beq-    7, .Ljit_pop_ref
        ldu     %r3, -8(%r26)               # a 32-bit value, sign-extended as ints live
        sradi   %r3, %r3, 32
        b       .Ljit_popped
.Ljit_pop_float:
        lfsu    %f1, -8(%r26)
        b       .Ljit_popped
.Ljit_pop_double:
        lfdu    %f1, -16(%r26)
        b       .Ljit_popped
.Ljit_pop_long:
        ldu     %r3, -16(%r26)
        b       .Ljit_popped
.Ljit_pop_ref:
        ldu     %r3, -8(%r26)
.Ljit_popped:
        std     %r26, FRAME_TOP(%r11)
        ld      %r0, 48(%r1)
        mtcrf   0xbf, %r0
        ld      %r29, 0(%r1)
        ld      %r25, 8(%r1)
        ld      %r26, 16(%r1)
        ld      %r30, 24(%r1)
        ld      %r31, 32(%r1)
        addi    %r1, %r1, 128
        POP_CALLER_RECORD
        bne-    1, _exception_thrown
        blr

# ---- _exception_thrown: the exception pending in the thread is raised at the call site in LR ----
# The one raise of an exception left pending by a call out of compiled code.

        .globl  _exception_thrown
        .hidden _exception_thrown
_exception_thrown:
        li      %r0, CODE_PENDING_AFTER_CALL
        b       raise_exception

# ---- invokerFromMMI (object, mb, argument size, thread): the interpreter calls a compiled method --
# Pushes the Java frame of the compiled activation, moves the arguments from the operand stack of
# the interpreter frame into registers and outgoing slots, runs the compiled code, stores its result
# on that frame's operand stack and pops the Java frame. 1 on normal completion, 0 with an exception
# pending. Exception dispatch resumes at invokerFromMMI_callpoint when no compiled frame catches.

        .macro  SAVE_MMI_FRAME
        mflr    %r0
        stdu    %r1, -128(%r1)
        std     %r0, 0x08(%r1)
        std     %r13, 0x10(%r1)
        std     %r14, 0x18(%r1)
        std     %r16, 0x20(%r1)
        std     %r17, 0x28(%r1)
        std     %r29, 0x30(%r1)
        std     %r25, 0x38(%r1)
        std     %r26, 0x40(%r1)
        std     %r30, 0x48(%r1)
        std     %r31, 0x50(%r1)
        std     %r28, 0x58(%r1)
        mfcr    %r0
        std     %r0, 0x60(%r1)
        std     %r15, 0x68(%r1)
        .endm

        .macro  RESTORE_MMI_FRAME
        ld      %r0, 0x08(%r1)
        mtlr    %r0
        ld      %r13, 0x10(%r1)
        ld      %r14, 0x18(%r1)
        ld      %r16, 0x20(%r1)
        ld      %r17, 0x28(%r1)
        ld      %r29, 0x30(%r1)
        ld      %r25, 0x38(%r1)
        ld      %r26, 0x40(%r1)
        ld      %r30, 0x48(%r1)
        ld      %r31, 0x50(%r1)
        ld      %r28, 0x58(%r1)
        ld      %r0, 0x60(%r1)
        mtcrf   0xff, %r0
        ld      %r15, 0x68(%r1)
        addi    %r1, %r1, 128
        .endm

        .section ".opd","aw"
        .align  3
        .globl  invokerFromMMI
        .hidden invokerFromMMI
        .type   invokerFromMMI,@function
invokerFromMMI:
        .quad   .L.invokerFromMMI, .TOC.@tocbase, 0
        .text
.L.invokerFromMMI:
        SAVE_MMI_FRAME
        mr      %r29, %r6                   # thread
        mr      %r31, %r4                   # method block
        ld      %r30, EE_FRAME(%r6)         # the interpreter frame, before anything is pushed
        stdu    %r1, -128(%r1)
        mr      %r3, %r29
        mr      %r4, %r31
        bl      jit_PrepareForInvokerFromMMI
        nop
        addi    %r1, %r1, 128
        mr      %r16, %r29
        lbz     %r0, EE_PENDING(%r16)
        cmpwi   %r0, 0
        beq+    .Lmmi_pushed
        # No frame: a ThreadDeath pending also pops it; the call did not run.
        stdu    %r1, -128(%r1)
        mr      %r3, %r16
        bl      jit_isExcThreadDeathError
        nop
        cmpwi   %r3, 1
        bne+    1f
        mr      %r3, %r16
        CALL_VM vamo_mmijPopJavaFrame
1:      addi    %r1, %r1, 128
        li      %r3, 0
        b       .Lmmi_leave

        # r29: the signature; r26: the first argument on the operand stack; r28: this frame;
        # r30: the slot pointer, from r28 down; r25, r31: the next integer and floating-point
        # blocks; r12: the method block.
.Lmmi_pushed:
        ld      %r14, EE_STACK_LIMIT(%r16)
        mr      %r12, %r31
        ld      %r29, MB_TERSE(%r31)
        ld      %r26, FRAME_TOP(%r30)
        mr      %r28, %r1
        lhz     %r0, MB_ARGS_SIZE(%r31)
        lbz     %r11, MB_NLONG(%r31)
        subf    %r0, %r11, %r0
        sldi    %r0, %r0, 3
        subf    %r1, %r0, %r28              # one outgoing slot per argument
        mr      %r30, %r28
        bcl     20, 31, 1f
1:      mflr    %r25
        addi    %r25, %r25, .Lmmi_int_blocks - 1b
        addi    %r31, %r25, .Lmmi_fp_blocks - .Lmmi_int_blocks
        lhz     %r0, MB_ACCESS(%r12)
        andi.   %r0, %r0, ACC_STATIC
        bne-    .Lmmi_next
        ld      %r3, 0(%r26)                # the receiver, into r3
        addi    %r26, %r26, 8
        addi    %r30, %r30, -8
        addi    %r25, %r25, 40
        b       .Lmmi_next

        DISPATCH .Lmmi_next, %r25, %r31, .Lmmi_args_done

        # Integer class into register rN: reference and long as 8 bytes, a 32-bit value from the
        # slot's first 4 bytes, sign-extended.
        .macro  MMI_INT_BLOCK reg
2:      ld      \reg, 0(%r26)
        cmpwi   7, %r0, T_LONG
        addi    %r26, %r26, 8
        addi    %r25, %r25, 40
        beq-    7, .Lmmi_next_wide
        cmpwi   7, %r0, T_REF
        beq-    7, .Lmmi_next
        sradi   \reg, \reg, 32
        b       .Lmmi_next
        nop
        BLOCK_END 2b, 40
        .endm


.Lmmi_int_blocks:
        MMI_INT_BLOCK %r3
        MMI_INT_BLOCK %r4
        MMI_INT_BLOCK %r5
        MMI_INT_BLOCK %r6
        MMI_INT_BLOCK %r7
        MMI_INT_BLOCK %r8
        MMI_INT_BLOCK %r9
        MMI_INT_BLOCK %r10
        # Integer class into its slot: the interpreter slot's 8 bytes unchanged.
        ld      %r11, 0(%r26)
        std     %r11, 0(%r30)
        addi    %r26, %r26, 8
        cmpwi   7, %r0, T_LONG
        beq-    7, .Lmmi_next_wide
        b       .Lmmi_next
.Lmmi_fp_blocks:
        FP_BLOCK %f1, lfs, lfd, %r31, .Lmmi_next
        FP_BLOCK %f2, lfs, lfd, %r31, .Lmmi_next
        FP_BLOCK %f3, lfs, lfd, %r31, .Lmmi_next
        FP_BLOCK %f4, lfs, lfd, %r31, .Lmmi_next
        FP_BLOCK %f5, lfs, lfd, %r31, .Lmmi_next
        FP_BLOCK %f6, lfs, lfd, %r31, .Lmmi_next
        FP_BLOCK %f7, lfs, lfd, %r31, .Lmmi_next
        FP_BLOCK %f8, lfs, lfd, %r31, .Lmmi_next
        # Floating point into its slot: a float's 4 bytes into the slot's first 4, a double's 8.
        cmpwi   7, %r0, T_DOUBLE
        beq-    7, 3f
        lwz     %r11, 0(%r26)
        stw     %r11, 0(%r30)
        addi    %r26, %r26, 8
        b       .Lmmi_next
3:      ld      %r11, 0(%r26)
        std     %r11, 0(%r30)
        addi    %r26, %r26, 8
        b       .Lmmi_next_wide

.Lmmi_args_done:
        li      %r0, EXEC_COMPILED
        stw     %r0, EE_MODE(%r16)
        lbz     %r29, 0(%r29)               # the return code
        ld      %r0, MB_ENTRY(%r12)
        mtctr   %r0
        bctrl
        .globl  invokerFromMMI_callpoint
        .hidden invokerFromMMI_callpoint
invokerFromMMI_callpoint:
        # The result goes onto the operand stack of the frame below the Java frame.
        mr      %r1, %r28
        ld      %r11, EE_FRAME(%r16)
        ld      %r11, FRAME_PREV(%r11)
        ld      %r12, FRAME_TOP(%r11)
        cmpwi   7, %r29, T_VOID
        beq-    7, .Lmmi_stored
        cmpwi   7, %r29, T_FLOAT
        beq-    7, .Lmmi_store_float
        cmpwi   7, %r29, T_DOUBLE
        beq-    7, .Lmmi_store_double
        cmpwi   7, %r29, T_LONG
        beq-    7, .Lmmi_store_long
        cmpwi   7, %r29, T_REF
        beq-    7, .Lmmi_store_ref
        sldi    %r3, %r3, 32                # a 32-bit value: its low word into the first 4 bytes
.Lmmi_store_ref:
        std     %r3, 0(%r12)
        addi    %r12, %r12, 8
        b       .Lmmi_store_top
.Lmmi_store_long:
        std     %r3, 0(%r12)
        addi    %r12, %r12, 16
        b       .Lmmi_store_top
.Lmmi_store_float:
        stfs    %f1, 0(%r12)
        addi    %r12, %r12, 8
        b       .Lmmi_store_top
.Lmmi_store_double:
        stfd    %f1, 0(%r12)
        addi    %r12, %r12, 16
.Lmmi_store_top:
        std     %r12, FRAME_TOP(%r11)
.Lmmi_stored:
        stdu    %r1, -128(%r1)
        mr      %r3, %r16
        CALL_VM vamo_mmijPopJavaFrame
        addi    %r1, %r1, 128
        lbz     %r0, EE_PENDING(%r16)
        li      %r3, 1
        cmpwi   %r0, 0
        beq+    .Lmmi_leave
        li      %r3, 0
.Lmmi_leave:
        li      %r0, EXEC_INTERPRETING
        stw     %r0, EE_MODE(%r16)
        RESTORE_MMI_FRAME
        blr
        .size   invokerFromMMI, .-.L.invokerFromMMI

# ---- invokerForXfer (thread, mb, pc, transfer-point information) ---------------------------------
# Moves a running interpreted activation into a compiled frame and continues at the transfer entry;
# the compiled method returns through invokerFromMMI_callpoint, which finishes the call as for
# invokerFromMMI. -1, with the execution mode untouched, when the frame cannot be built.

        .section ".opd","aw"
        .align  3
        .globl  invokerForXfer
        .hidden invokerForXfer
        .type   invokerForXfer,@function
invokerForXfer:
        .quad   .L.invokerForXfer, .TOC.@tocbase, 0
        .text
.L.invokerForXfer:
        SAVE_MMI_FRAME
        mr      %r29, %r3                   # thread
        mr      %r31, %r4                   # method block
        mr      %r30, %r5                   # pc
        mr      %r26, %r6                   # transfer-point information
        mr      %r28, %r1
        # The 32-byte transfer area right below this frame, and a call frame below it.
        stdu    %r1, -160(%r1)
        mr      %r3, %r29                   # vamo_CalculateXferInfo(thread, mb, r28, area, info)
        mr      %r4, %r31
        mr      %r5, %r28
        addi    %r6, %r1, 128
        mr      %r7, %r26
        bl      vamo_CalculateXferInfo
        nop
        lbz     %r25, 128+16(%r1)           # the return code
        ld      %r15, 128+0(%r1)            # the compiled frame pointer
        ld      %r1, 128+8(%r1)             # the compiled stack pointer
        mr      %r5, %r1
        bl      getAddr_invokerFromMMI_callpoint
        mflr    %r8
        ABI_FRAME
        mr      %r3, %r31                   # vamo_CreateJitFrame(mb, r28, sp, thread, pc,
        mr      %r4, %r28                   #   invokerFromMMI_callpoint, info)
        mr      %r6, %r29
        mr      %r7, %r30
        mr      %r9, %r26
        bl      vamo_CreateJitFrame
        nop
        ld      %r1, 0(%r1)
        cmpdi   %r3, 0
        beq-    .Lxfer_failed
        mr      %r30, %r3                   # the resume address
        ABI_FRAME
        mr      %r3, %r29                   # jit_PrepareForInvokerForXfer(thread, mb)
        mr      %r4, %r31
        bl      jit_PrepareForInvokerForXfer
        nop
        ld      %r1, 0(%r1)
        cmpwi   %r3, 0
        beq-    .Lxfer_failed
        mr      %r16, %r29
        ld      %r14, EE_STACK_LIMIT(%r16)
        mr      %r12, %r31
        li      %r0, EXEC_COMPILED
        stw     %r0, EE_MODE(%r16)
        mr      %r29, %r25
        bl      getAddr_invokerFromMMI_callpoint  # LR = the callpoint
        mtctr   %r30
        bctr
.Lxfer_failed:
        mr      %r1, %r28
        RESTORE_MMI_FRAME
        li      %r3, -1
        blr
        .size   invokerForXfer, .-.L.invokerForXfer

# ---- getAddr_invokerFromMMI_callpoint: returns to its caller with LR = invokerFromMMI_callpoint --

        .globl  getAddr_invokerFromMMI_callpoint
        .hidden getAddr_invokerFromMMI_callpoint
getAddr_invokerFromMMI_callpoint:
        mflr    %r0
        bcl     20, 31, 1f
1:      mflr    %r11
        addi    %r11, %r11, invokerFromMMI_callpoint - 1b
        mtlr    %r11
        mtctr   %r0
        bctr
        .globl  __invokers_text_end
        .hidden __invokers_text_end
__invokers_text_end:

        .section .note.GNU-stack,"",@progbits
