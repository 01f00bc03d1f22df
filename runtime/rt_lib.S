# The runtime library block: the machine-code routines compiled code calls by number, laid out
# as one block that the code generator's start-up copies into code memory (runtime/rt_lib_block.h
# has the layout), followed in the library's text by what is not copied: the C-call stubs and the
# cache-flush primitive.
#
# The block runs from its copy, out of branch reach of the library's text, so inside it:
# - no relative branch leaves the block;
# - library data is reached only through r2 (the library's TOC, shared by compiled code, these
#   routines and the C functions);
# - C functions are called through the C-call stubs, whose addresses the copy's stub table holds
#   below save_LLTOC (stub index -n at save_LLTOC - 8(n-1)), or through their descriptors.
# Words of the block are named by local labels; the start-up globals of the same names
# (_rt_lib_size, _rt_lib_table, ...) point into the copy.
#
# The routines lie in the address order 0, 2, 1, 3-23, 27 = 28, 29-32, 24-26, then the end marker.

        # The systemcfg page (u64 fields, big-endian).
        .set    SCFG_TB_REFERENCE, 0x30    # time base at the reference point
        .set    SCFG_TB_INVERSE, 0x40      # 2^64-fraction: time-base ticks to 2^-20 seconds
        .set    SCFG_REFERENCE_TIME, 0x48  # the reference time, in 2^-20 seconds
        .set    SCFG_UPDATE_COUNT, 0x50    # odd while the kernel rewrites the fields

        # Thread (execution environment).
        .set    EE_PENDING, 0x70           # u8: an exception is pending
        .set    EE_LOCK_ID, 0x78           # u32: the thread's lock id (owner << 16)
        .set    EE_PENDING_OBJECT, 0x118   # the pending exception object
        .set    EE_JLF, 0x230              # head of the jlf chain
        # Method block, method table, class block.
        .set    MB_CLASS, 0x00
        .set    MB_ACCESS, 0x18            # u16: access flags
        .set    ACC_NO_BODY, 0x8400        # abstract, or an inherited interface method
        .set    MB_ITABLE_INDEX, 0x30      # u16: the method's index within its interface
        .set    MB_ENTRY, 0x88             # compiled entry (r12 = the method block)
        .set    MT_CLASS, 0x08
        .set    MT_SLOTS, 0x10
        .set    CB_STATUS, 0x180
        .set    CB_ITABLE, 0x198           # {u32 count; entries of {interface, u16 slot map} from 8}
        .set    CLASS_HAS_ICACHE, 0x1000
        # Interface-call cache block.
        .set    IC_INTERFACE, 0x70
        .set    IC_FILL, 0x78
        .set    IC_FULL, 0x70
        .set    IC_INDEX2, 0x7c
        # Raise context.
        .set    RAISE_CONTEXT_SIZE, 0x128
        .set    RC_RESULT, 0x100
        .set    RC_FRAME_POINTER, 0x108
        .set    RC_STACK_POINTER, 0x110
        .set    RC_RESUME, 0x118
        .set    RC_RETURN_ADDRESS, 0x120
        # Exception codes.
        .set    CODE_NOT_IMPLEMENTED, 7    # IncompatibleClassChangeError, "does not implement"
        .set    CODE_NO_BODY, 0x4002       # AbstractMethodError of an interface call (p1-p3:
                                           # the selected method, the receiver, the interface)
        .set    CODE_THROWN, 0x4009        # the pending exception, thrown
        # The routine save frame and the raise's C-call stub slot (stub -6 below save_LLTOC).
        .set    SAVE_FRAME, 224
        .set    SF_JLF, 0xc0
        .set    STUB_RAISE, -40

# ---- Helpers ------------------------------------------------------------------------------------

        # The offset of routine or stub \label from the block start, for the block's tables.
        .macro  OFFSET label
        .quad   \label - .Lrt_lib_H
        .endm

        # Fails the assembly when the block's next word is not at offset \offset.
        .macro  AT offset
        .if     (. - .Lrt_lib_H) - \offset
        .error  "runtime library block: a word is out of place"
        .endif
        .endm

        # Pushes a 128-byte ABI frame for a C call, with its back chain, r1 rounded down to 16 (the
        # hooks may be entered at 8 mod 16). r11 changes.
        .macro  C_CALL_FRAME
        clrldi  %r11, %r1, 60
        neg     %r11, %r11
        addi    %r11, %r11, -128
        stdux   %r1, %r1, %r11
        .endm

        # Calls the C function whose descriptor address the doubleword \entry holds (a TOC entry
        # or a library pointer variable, both reached through r2), from a C_CALL_FRAME, with the
        # descriptor's TOC; r2 is kept at 40 in the frame and comes back. r0, r11, r12 and the
        # volatile registers change.
        .macro  CALL_POINTER entry
        C_CALL_FRAME
        std     %r2, 40(%r1)
        addis   %r11, %r2, \entry@toc@ha
        ld      %r11, \entry@toc@l(%r11)
        ld      %r0, 0(%r11)
        ld      %r2, 8(%r11)
        mtctr   %r0
        ld      %r11, 16(%r11)
        bctrl
        ld      %r2, 40(%r1)
        ld      %r1, 0(%r1)
        .endm

        # The volatile registers' save area at r1: r3-r12 at 0 to 0x48, f0-f13 at 0x50 to 0xb8.
        # A register \stored (if any) is already in its slot and is left out.
        .macro  SAVE_VOLATILES stored=0
        .irp    n, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12
        .if     \n - \stored
        std     %r\n, 8*(\n-3)(%r1)
        .endif
        .endr
        .irp    n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13
        stfd    %f\n, 0x50+8*\n(%r1)
        .endr
        .endm

        .macro  RESTORE_VOLATILES
        .irp    n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13
        lfd     %f\n, 0x50+8*\n(%r1)
        .endr
        .irp    n, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12
        ld      %r\n, 8*(\n-3)(%r1)
        .endr
        .endm

        # The copies' inner step of 8 bytes as two words, ascending (\step 8) or descending (-8):
        # both loads before both stores, so that a copy towards lower addresses (ascending) or
        # higher ones (descending) never reads what it wrote. The word nearer the start goes first.
        .macro  TWO_WORDS step
        .if     \step > 0
        .set    .Lnear_word, 0
        .else
        .set    .Lnear_word, -4
        .endif
        lwz     %r0, .Lnear_word(%r9)
        lwz     %r12, .Lnear_word+\step/2(%r9)
        addi    %r9, %r9, \step
        stw     %r0, .Lnear_word(%r10)
        stw     %r12, .Lnear_word+\step/2(%r10)
        addi    %r10, %r10, \step
        .endm

        # One ascending element step of \size bytes through \reg: \load, then \store.
        .macro  ONE_UP load, store, reg, size
        \load   \reg, 0(%r9)
        addi    %r9, %r9, \size
        \store  \reg, 0(%r10)
        addi    %r10, %r10, \size
        .endm

        # CTR := count >> \shift and on to \loop when the count (r11, signed 32 bits) holds at
        # least one unit of 1 << \shift bytes; else on to \none. cr0 changes, XER does not.
        .macro  COUNT_UNITS shift, none
        cmpwi   0, %r11, 1 << \shift
        blt     0, \none
        srwi    %r0, %r11, \shift
        mtctr   %r0
        .endm

        # Source and destination to the ends of the ranges (the descending forms).
        .macro  TO_THE_ENDS
        extsw   %r11, %r11
        add     %r9, %r9, %r11
        add     %r10, %r10, %r11
        .endm

# ---- The block ----------------------------------------------------------------------------------

        .section ".opd","aw"
        .align  3
        .globl  _init_rt_lib
        .hidden _init_rt_lib
        .type   _init_rt_lib,@function
_init_rt_lib:
        .quad   .L._init_rt_lib, .TOC.@tocbase, 0

        .text
        .p2align 3
        # _init_rt_lib (): answers the block start H in r3; only LR's value passes through r4.
.L._init_rt_lib:
        mflr    %r4
        bcl     20, 31, .Lrt_lib_H
.Lrt_lib_H:
_init_rt_lib_:
        mflr    %r3
        mtlr    %r4
        blr
        .long   0
        AT      0x10
        .quad   .Lrt_lib_end - .Lrt_lib_H          # size: up to the end marker's word included
        .quad   0                                   # processor word
        .long   0x59800004, 0x45300000, 0x7fffffff, 0x59800008, 0
        .long   0, 0x3ff00000, 0, 0x3f800000, 0x40000000

        # The C-call stubs by index, -13 to -1, as offsets from H (0: none).
        AT      0x48
        OFFSET  __vamo_monitorFlatExitForJIT_       # -13
        .quad   0                                   # -12
        OFFSET  __jit_sysMonitorExitFromAsm_        # -11
        OFFSET  __jit_sysMonitorEnterFromAsm_       # -10
        OFFSET  __jit_monitorExitQuicker_           # -9
        OFFSET  __jit_monitorEnterQuicker_          # -8
        OFFSET  __vamo_jni_mkRefLocal_              # -7
        OFFSET  _JITRaiseException_                 # -6
        OFFSET  __vamo_modify_quick_                # -5
        OFFSET  __vamo_ResolveClassConstant_        # -4
        OFFSET  _printfspw_                         # -3
        OFFSET  _printfsp_                          # -2
        AT      0xa8
        .quad   0                                   # -1

        # The routine table, by routine number (rt_opnames), as offsets from H (0: absent).
        AT      0xb0
        OFFSET  __lookupswitch_                     # 0
        OFFSET  __invokeinterface_quick_            # 1
        OFFSET  __invokeinterface_pic_              # 2
        OFFSET  __athrow_                           # 3
        OFFSET  __monitorEnterPPCMP_                # 4
        OFFSET  __monitorExitMP_                    # 5
        OFFSET  __enterPPC_not_ours_MP_             # 6
        OFFSET  __monitorEnterPPCUP_                # 7
        OFFSET  __monitorExitUP_                    # 8
        OFFSET  __enterPPC_not_ours_UP_             # 9
        OFFSET  __monitorEnterTEAK_                 # 10
        OFFSET  __exit_inflated_                    # 11
        OFFSET  __exit_contended_                   # 12
        OFFSET  __memcopy_1byte_                    # 13
        OFFSET  __memcopy_1byte_r_                  # 14
        OFFSET  __memcopy_2byte_                    # 15
        OFFSET  __memcopy_2byte_r_                  # 16
        OFFSET  __memcopy_4byte_                    # 17
        OFFSET  __memcopy_4byte_r_                  # 18
        OFFSET  __memcopy_4byte_pointer_            # 19
        OFFSET  __memcopy_4byte_pointer_r_          # 20
        OFFSET  __memcopy_8byte_                    # 21
        OFFSET  __memcopy_8byte_r_                  # 22
        OFFSET  __getMillis_                        # 23
        OFFSET  __modify_quick_                     # 24
        OFFSET  __jni_addrefcell_                   # 25
        OFFSET  __gcclearstack_                     # 26
        OFFSET  __divu64_                           # 27
        OFFSET  __profile_on_entry_                 # 28
        OFFSET  __profile_on_entry_nofp_            # 29
        OFFSET  __profile_on_loop_backedge_         # 30
        OFFSET  __profile_on_loop_backedge_nofp_    # 31
        OFFSET  __profile_on_exit_                  # 32
        OFFSET  __dummy_last_                       # 33, the end marker
        AT      0x1c0

# ---- Switch search (0) --------------------------------------------------------------------------
# r11 = key, r9 = the lookupswitch operand block (default offset, n, then the n pairs {match,
# offset} sorted by match, pair i at 8i), r10 = n, LR = the call site's target table (the default,
# then pair i's target at 8i). Bisection with lo = 1, hi = n kept as pair addresses, the block's
# address in CTR; matches are compared as signed 32-bit values. Changes r0, r9, r10, r12, CTR,
# cr0 and cr1.

__lookupswitch_:
        mtctr   %r9
        addi    %r0, %r9, 8                 # lo
        extsw   %r10, %r10
        sldi    %r10, %r10, 3
        add     %r10, %r9, %r10             # hi
1:      subf    %r12, %r0, %r10
        sradi   %r12, %r12, 4
        sldi    %r12, %r12, 3
        add     %r12, %r12, %r0             # mid = (lo + hi) >> 1
        lwz     %r9, 0(%r12)                # pair mid's match value
        cmpld   1, %r0, %r10
        bgt     1, 3f                       # lo > hi: the default
        cmpw    0, %r11, %r9
        beq     0, 2f
        beq     1, 3f                       # lo = hi: the default
        bgt     0, 4f
        addi    %r10, %r12, -8              # key below: hi = mid - 1
        b       1b
4:      addi    %r0, %r12, 8                # key above: lo = mid + 1
        b       1b
2:      mfctr   %r9
        subf    %r0, %r9, %r12              # 8 mid
        mflr    %r12
        ldx     %r12, %r12, %r0
        mtctr   %r12
        bctr
3:      mflr    %r12
        ld      %r12, 0(%r12)
        mtctr   %r12
        bctr

# ---- Interface calls (2, 1) ---------------------------------------------------------------------
# Both end in a bctr to the method's compiled entry (mb+0x88) with r12 = the method block, so the
# callee returns straight to the compiled caller; the argument registers pass through. They use r0,
# r11, r12, r17 (which does not survive a Java call), CTR, cr0 and cr1, and the word at r1 - 8.
# A receiver whose class does not implement the interface raises IncompatibleClassChangeError
# (code 7) with the receiver and the interface's class block as its detail arguments. A selected
# method without a body (abstract, or a class's stand-in for an interface method it does not
# implement) raises AbstractMethodError (code 0x4002) with that method, the receiver and the
# interface's class block, so that the error names the interface method the call resolved as
# well; such a method is never cached.

# The call site's cache block (r17): seven entries {method table, method block} at 0x00-0x6f, the
# interface's class block at 0x70, the fill offset at 0x78 (0x70: full), the interface method's
# index times 2 at 0x7c. r3 = receiver, r11 = its method table, r12 = entry 0's key; LR is the
# caller's. A key is written after its method block (lwsync between): a racing reader that sees
# the key first still finds the block's initial method block, which leads back here.

        # On to the compiled entry of the method block in r12.
        .macro  JUMP_TO_ENTRY
        ld      %r0, MB_ENTRY(%r12)
        mtctr   %r0
        bctr
        .endm

__invokeinterface_pic_:
        cmpld   0, %r12, %r11
        beq     0, 10f
        .irp    k, 1, 2, 3, 4, 5, 6
        ld      %r12, 16*\k(%r17)
        cmpld   0, %r12, %r11
        beq     0, 1\k\()f
        .endr
        # A miss: the class's interface table from its last entry to the first.
        std     %r20, -8(%r1)
        ld      %r20, 0x60(%r17)
        cmpdi   1, %r20, 0                  # cr1.eq: the cache has room
        ld      %r12, MT_CLASS(%r11)
        ld      %r12, CB_ITABLE(%r12)
        lwz     %r0, 0(%r12)
        cmpwi   0, %r0, 0
        beq     0, 8f
        mtctr   %r0
        sldi    %r0, %r0, 4
        add     %r12, %r12, %r0             # entry i's interface at r12 - 8, from i = n - 1
        ld      %r0, IC_INTERFACE(%r17)
7:      ld      %r20, -8(%r12)
        cmpld   0, %r20, %r0
        beq     0, 9f
        addi    %r12, %r12, -16
        bdnz    7b
8:      ld      %r20, -8(%r1)
        mr      %r6, %r3
        ld      %r7, IC_INTERFACE(%r17)
        li      %r0, CODE_NOT_IMPLEMENTED
        b       raise_exception
9:      ld      %r12, 0(%r12)               # the entry's slot map
        lwz     %r0, IC_INDEX2(%r17)
        lhzx    %r12, %r12, %r0             # the method-table slot
        sldi    %r12, %r12, 3
        add     %r12, %r12, %r11
        ld      %r12, MT_SLOTS(%r12)        # the method block
        lhz     %r0, MB_ACCESS(%r12)
        andi.   %r0, %r0, ACC_NO_BODY
        bne-    0, 4f
        bne     1, 6f
        # The fill: claim the entry at the fill offset with a store-conditional of offset + 0x10.
        # (r11 serves as the offset; the method table is the receiver's word 0 again.)
        addi    %r20, %r17, IC_FILL
        lwarx   %r11, 0, %r20
        cmplwi  0, %r11, IC_FULL
        bge     0, 6f
        addi    %r11, %r11, 16
        stwcx.  %r11, 0, %r20
        bne-    0, 6f
        add     %r20, %r17, %r11
        std     %r12, -8(%r20)              # the method block, then the key
        lwsync
        ld      %r11, 0(%r3)
        std     %r11, -16(%r20)
        # The class's status word (the VM sets its bits too): flag 0x1000 by an atomic OR.
        ld      %r20, MT_CLASS(%r11)
        addi    %r20, %r20, CB_STATUS
5:      lwarx   %r0, 0, %r20
        ori     %r0, %r0, CLASS_HAS_ICACHE
        stwcx.  %r0, 0, %r20
        bne-    0, 5b
6:      ld      %r20, -8(%r1)
        JUMP_TO_ENTRY
        .irp    k, 0, 1, 2, 3, 4, 5, 6
1\k:    ld      %r12, 16*\k+8(%r17)
        JUMP_TO_ENTRY
        .endr
4:      ld      %r20, -8(%r1)
        mr      %r6, %r12
        mr      %r7, %r3
        ld      %r8, IC_INTERFACE(%r17)
        li      %r0, CODE_NO_BODY
        b       raise_exception

# The site is bl routine 1 and 12 data bytes: u64 the interface method's method block, u32 the
# cached interface-table index. r3 = receiver (not null), LR = the data. Returns past the data.
# A search stores the index it found into the site's word (in code memory).
__invokeinterface_quick_:
        ld      %r17, 0(%r3)
        ld      %r17, MT_CLASS(%r17)
        ld      %r17, CB_ITABLE(%r17)       # r17 = the interface table
        mflr    %r12
        addi    %r0, %r12, 12
        mtlr    %r0
        ld      %r11, 0(%r12)               # the interface method block, kept at r1 - 8
        std     %r11, -8(%r1)
        lwz     %r12, 8(%r12)               # the cached index
        ld      %r11, MB_CLASS(%r11)        # the interface's class block
        lwz     %r0, 0(%r17)
        cmplw   0, %r12, %r0
        bge     0, 2f
        sldi    %r12, %r12, 4
        add     %r12, %r12, %r17            # entry i at r12 + 8
        ld      %r0, 8(%r12)
        cmpld   0, %r0, %r11
        bne     0, 2f
1:      ld      %r12, 16(%r12)              # the entry's slot map
        ld      %r11, -8(%r1)
        lhz     %r11, MB_ITABLE_INDEX(%r11)
        sldi    %r11, %r11, 1
        lhzx    %r11, %r12, %r11            # the method-table slot
        ld      %r12, 0(%r3)
        sldi    %r11, %r11, 3
        add     %r12, %r12, %r11
        ld      %r12, MT_SLOTS(%r12)        # the method block
        lhz     %r0, MB_ACCESS(%r12)
        andi.   %r0, %r0, ACC_NO_BODY
        bne-    0, 5f
        JUMP_TO_ENTRY
        # A miss: the entries from the last to the first.
2:      lwz     %r12, 0(%r17)
        sldi    %r12, %r12, 4
        add     %r12, %r12, %r17            # entry i at r12 - 8, from i = n - 1
3:      cmpld   0, %r12, %r17
        ble     0, 4f
        ld      %r0, -8(%r12)
        cmpld   0, %r0, %r11
        addi    %r12, %r12, -16
        bne     0, 3b
        subf    %r0, %r17, %r12
        srdi    %r0, %r0, 4
        mflr    %r11
        stw     %r0, -4(%r11)               # the index into the site's word
        b       1b
        # Raised at the call site: LR back to the bl's return address.
4:      mflr    %r12
        addi    %r12, %r12, -12
        mtlr    %r12
        mr      %r6, %r3
        mr      %r7, %r11
        li      %r0, CODE_NOT_IMPLEMENTED
        b       raise_exception
        # A selected method without a body, raised at the call site as well.
5:      mflr    %r11
        addi    %r11, %r11, -12
        mtlr    %r11
        mr      %r6, %r12
        mr      %r7, %r3
        ld      %r8, -8(%r1)
        ld      %r8, MB_CLASS(%r8)
        li      %r0, CODE_NO_BODY
        b       raise_exception

# ---- Throw (3) and the raise sequence -----------------------------------------------------------
# __athrow_: r3 = the exception object, made pending. exception_thrown: raises the exception
# pending in the thread, code 0x4009, at the return address in LR. raise_exception: raises with
# the code in r0 (detail arguments in r6-r8) at the return address in LR. None returns.
# The sequence pushes a 32-byte jlf record {previous head, the caller's stack pointer, LR, r15}
# and builds the raise context below it (runtime/ raise context: r18-r31, f14-f31, then result,
# frame pointer, stack pointer, resume address, LR); exception dispatch fills the context and
# answers the restore mask (bit 32 + n: rn, bit n: fn), reloaded by groups of four bits. It runs
# from the copy and from the library's text (_exception_thrown branches here), since it reaches C
# only through save_LLTOC.

        # Reloads the registers of mask bits \first to \first + 3 (r0) from the context (r11).
        .macro  RESTORE_GROUP first
        rldicl. %r12, %r0, 64-\first, 60
        beq     0, 9f
        .irp    i, 0, 1, 2, 3
        .if     \first+\i >= 32+18
        rldicl. %r12, %r0, 64-(\first+\i), 63
        beq     0, 8f
        ld      \first+\i-32, 8*(\first+\i-32-18)(%r11)
8:
        .elseif \first+\i >= 14 && \first+\i < 32
        rldicl. %r12, %r0, 64-(\first+\i), 63
        beq     0, 8f
        lfd     \first+\i, 8*(\first+\i)(%r11)
8:
        .endif
        .endr
9:
        .endm

__athrow_:
        std     %r3, EE_PENDING_OBJECT(%r16)
        li      %r0, 1
        stb     %r0, EE_PENDING(%r16)
exception_thrown:
        li      %r0, CODE_THROWN
        .globl  raise_exception
        .hidden raise_exception
raise_exception:
        mr      %r5, %r0
        mr      %r4, %r16
        mflr    %r0
        ld      %r11, EE_JLF(%r16)
        stdu    %r11, -32(%r1)              # the jlf record R
        std     %r0, 16(%r1)
        std     %r15, 24(%r1)
        addi    %r11, %r1, 32
        std     %r11, 8(%r1)
        std     %r1, EE_JLF(%r16)
        # Below R: the context, then the C call's 128-byte frame (16-aligned, back chain R), taken
        # in one store so that nothing is written below the stack pointer.
        addi    %r12, %r1, -RAISE_CONTEXT_SIZE
        clrrdi  %r12, %r12, 4
        addi    %r12, %r12, -128
        subf    %r12, %r1, %r12
        stdux   %r1, %r1, %r12
        ld      %r3, 0(%r1)
        addi    %r3, %r3, -RAISE_CONTEXT_SIZE
        addi    %r11, %r3, RAISE_CONTEXT_SIZE+32
        std     %r11, RC_FRAME_POINTER(%r3)
        li      %r11, RAISE_CONTEXT_SIZE
        std     %r11, RC_RESUME(%r3)
        std     %r0, RC_RETURN_ADDRESS(%r3)
        addis   %r11, %r2, save_LLTOC@toc@ha
        ld      %r11, save_LLTOC@toc@l(%r11)
        ld      %r0, STUB_RAISE(%r11)
        mtctr   %r0
        bctrl
        ld      %r11, 0(%r1)                # R
        ld      %r12, 0(%r11)
        std     %r12, EE_JLF(%r16)
        addi    %r11, %r11, -RAISE_CONTEXT_SIZE
        mr      %r0, %r3
        .irp    g, 12, 16, 20, 24, 28, 48, 52, 56, 60
        RESTORE_GROUP \g
        .endr
        ld      %r12, RC_RETURN_ADDRESS(%r11)
        mtlr    %r12
        ld      %r12, RC_RESUME(%r11)
        mtctr   %r12
        ld      %r3, RC_RESULT(%r11)
        ld      %r15, RC_FRAME_POINTER(%r11)
        ld      %r1, RC_STACK_POINTER(%r11)
        bctr

# ---- Monitors (4-12) ----------------------------------------------------------------------------
# The thin lock is the u32 at object + 8: owner id in bits 31-16 (the thread's u32 at 0x78, low
# half 0), recursion count in 15-8, other flags in 7-0; the u32 at object - 8 has 0x40000000
# while threads wait for the lock. Fast paths take no frame and change only r0, r11, r12 and cr0;
# slow paths keep every register but those (and CTR and XER, which their C call loses). The MP
# forms order the critical section: isync after acquiring, lwsync before releasing.

        .macro  MONITOR_ENTER not_ours, barrier
        lwz     %r11, EE_LOCK_ID(%r16)
1:      lwarx   %r12, 0, %r9
        cmplwi  0, %r12, 0
        bne     0, 2f
        stwcx.  %r11, 0, %r9
        bne-    0, 1b
        \barrier
        blr
2:      rlwinm  %r0, %r12, 0, 0, 16         # owner and count bit 7
        cmplw   0, %r0, %r11
        bne     0, \not_ours
        addi    %r12, %r12, 0x100           # ours, count below 0x80: one more
        stw     %r12, 0(%r9)
        blr
        .endm

        # r9 = lock word, r12 = its value (reserved), r11 = id, r0 = r12 & 0xffff8000.
        .macro  ENTER_NOT_OURS again, barrier
        cmplwi  0, %r0, 0
        bne     0, __monitorEnterTEAK_
        or      %r0, %r11, %r12             # unowned with flags: take it, keeping them
        stwcx.  %r0, 0, %r9
        bne-    0, \again
        \barrier
        blr
        .endm

        # r9 = object.
        .macro  MONITOR_EXIT barrier
        lwz     %r12, 8(%r9)
        lwz     %r11, EE_LOCK_ID(%r16)
        \barrier
        li      %r0, 0
        cmplw   0, %r12, %r11
        bne     0, 2f
1:      stw     %r0, 8(%r9)                 # the release
        lwz     %r12, -8(%r9)
        andis.  %r12, %r12, 0x4000
        bne-    0, __exit_contended_
        blr
2:      rlwinm  %r0, %r12, 0, 0, 15
        cmplw   0, %r0, %r11
        bne     0, __exit_inflated_
        andi.   %r0, %r12, 0xff00
        bne     0, 3f
        rlwinm  %r0, %r12, 0, 16, 31        # count 0: release, keeping the flags
        b       1b
3:      addi    %r12, %r12, -0x100
        stw     %r12, 8(%r9)
        blr
        .endm

__monitorEnterPPCMP_:
        MONITOR_ENTER __enterPPC_not_ours_MP_, isync
__monitorExitMP_:
        MONITOR_EXIT lwsync
__enterPPC_not_ours_MP_:
        ENTER_NOT_OURS __monitorEnterPPCMP_, isync
__monitorEnterPPCUP_:
        MONITOR_ENTER __enterPPC_not_ours_UP_
__monitorExitUP_:
        MONITOR_EXIT
__enterPPC_not_ours_UP_:
        ENTER_NOT_OURS __monitorEnterPPCUP_

# The slow paths and the other routines that call C build the routine save frame: 224 bytes below
# the caller's stack pointer, r3-r12 at 0x00-0x48, f0-f13 at 0x50-0xb8, and at 0xc0 a jlf record
# {previous head, the caller's stack pointer, LR, the caller's r15} that is the thread's chain
# head during the call; r15 is the caller's stack pointer meanwhile.

        .macro  PUSH_SAVE_FRAME
        std     %r11, -SAVE_FRAME+0x40(%r1)
        mflr    %r11
        std     %r11, -SAVE_FRAME+SF_JLF+16(%r1)
        std     %r15, -SAVE_FRAME+SF_JLF+24(%r1)
        std     %r1, -SAVE_FRAME+SF_JLF+8(%r1)
        ld      %r11, EE_JLF(%r16)
        std     %r11, -SAVE_FRAME+SF_JLF(%r1)
        addi    %r1, %r1, -SAVE_FRAME
        SAVE_VOLATILES 11
        addi    %r15, %r1, SAVE_FRAME
        addi    %r11, %r1, SF_JLF
        std     %r11, EE_JLF(%r16)
        .endm

        .macro  POP_SAVE_FRAME
        ld      %r11, SF_JLF(%r1)
        std     %r11, EE_JLF(%r16)
        ld      %r15, SF_JLF+24(%r1)
        ld      %r11, SF_JLF+16(%r1)
        mtlr    %r11
        RESTORE_VOLATILES
        addi    %r1, %r1, SAVE_FRAME
        .endm

        # Calls C-call stub -\n (arguments in r3-r5) from a 128-byte frame with its back chain, r1
        # rounded down to 16. r0, r11, r12, CTR, XER and the volatile CR fields change.
        .macro  CALL_STUB n
        C_CALL_FRAME
        std     %r17, 120(%r1)
        addis   %r17, %r2, save_LLTOC@toc@ha
        ld      %r17, save_LLTOC@toc@l(%r17)
        ld      %r0, -8*(\n-1)(%r17)
        mtctr   %r0
        bctrl
        ld      %r17, 120(%r1)
        ld      %r1, 0(%r1)
        .endm

__monitorEnterTEAK_:
_lock_not_avail:
        PUSH_SAVE_FRAME
        addi    %r3, %r9, -8
        mr      %r4, %r16
        mr      %r5, %r15
        CALL_STUB 8
        POP_SAVE_FRAME
        blr

__exit_inflated_:
        PUSH_SAVE_FRAME
        mr      %r3, %r9
        mr      %r4, %r16
        mr      %r5, %r15
        CALL_STUB 9
        cmpwi   0, %r3, 0
        POP_SAVE_FRAME
        beqlr   0
        b       exception_thrown

__exit_contended_:
        PUSH_SAVE_FRAME
        mr      %r3, %r16
        mr      %r4, %r9
        mr      %r5, %r15
        CALL_STUB 13
        POP_SAVE_FRAME
        blr

# ---- Memory copies (13-22) ----------------------------------------------------------------------
# r9 source, r10 destination, r11 the number of bytes (signed 32 bits, a multiple of the element
# size, not negative). They change r0, r9-r12, CTR and cr0; the 1- and 2-byte forms also cr1,
# the 4-byte forms f0. Ascending forms suit a destination below the source, descending ones a
# destination above it.

__memcopy_1byte_:
        andi.   %r0, %r10, 3
        beq     0, 2f
        cmpwi   1, %r11, 3
        blt     1, 3f                   # fewer than 3 bytes: all of them singly
        li      %r12, 4
        subf    %r0, %r0, %r12          # bytes to the destination's next word
        mtctr   %r0
        subf    %r11, %r0, %r11
1:      ONE_UP  lbz, stb, %r12, 1
        bdnz    1b
2:      COUNT_UNITS 3, 3f
4:      TWO_WORDS 8
        bdnz    4b
3:      andi.   %r0, %r11, 7
        beqlr   0
        mtctr   %r0
5:      ONE_UP  lbz, stb, %r12, 1
        bdnz    5b
        blr

__memcopy_1byte_r_:
        TO_THE_ENDS
        andi.   %r0, %r10, 3            # bytes above the destination end's word boundary
        beq     0, 2f
        cmpwi   1, %r11, 3
        blt     1, 3f
        mtctr   %r0
        subf    %r11, %r0, %r11
1:      lbzu    %r12, -1(%r9)
        stbu    %r12, -1(%r10)
        bdnz    1b
2:      COUNT_UNITS 3, 3f
4:      TWO_WORDS -8
        bdnz    4b
3:      andi.   %r0, %r11, 7
        beqlr   0
        mtctr   %r0
5:      lbzu    %r12, -1(%r9)
        stbu    %r12, -1(%r10)
        bdnz    5b
        blr

__memcopy_2byte_:
        andi.   %r0, %r10, 3
        beq     0, 2f
        cmpwi   1, %r11, 0
        beqlr   1
        ONE_UP  lhz, sth, %r12, 2       # one halfword to the destination's next word
        addi    %r11, %r11, -2
2:      COUNT_UNITS 3, 3f
4:      TWO_WORDS 8
        bdnz    4b
3:      rlwinm. %r0, %r11, 31, 30, 31   # (count & 7) / 2 halfwords
        beqlr   0
        mtctr   %r0
5:      ONE_UP  lhz, sth, %r12, 2
        bdnz    5b
        blr

__memcopy_2byte_r_:
        TO_THE_ENDS
        andi.   %r0, %r10, 3
        beq     0, 2f
        cmpwi   1, %r11, 0
        beqlr   1
        lhzu    %r12, -2(%r9)
        sthu    %r12, -2(%r10)
        addi    %r11, %r11, -2
2:      COUNT_UNITS 3, 3f
4:      TWO_WORDS -8
        bdnz    4b
3:      rlwinm. %r0, %r11, 31, 30, 31
        beqlr   0
        mtctr   %r0
5:      lhzu    %r12, -2(%r9)
        sthu    %r12, -2(%r10)
        bdnz    5b
        blr

        # Doublewords through f0 (lfd/stfd move the bits unchanged), then one word.
__memcopy_4byte_:
        COUNT_UNITS 3, 3f
4:      ONE_UP  lfd, stfd, %f0, 8
        bdnz    4b
3:      andi.   %r0, %r11, 4
        beqlr   0
        lwz     %r0, 0(%r9)
        stw     %r0, 0(%r10)
        blr

__memcopy_4byte_r_:
        TO_THE_ENDS
        COUNT_UNITS 3, 3f
4:      lfdu    %f0, -8(%r9)
        stfdu   %f0, -8(%r10)
        bdnz    4b
3:      andi.   %r0, %r11, 4
        beqlr   0
        lwz     %r0, -4(%r9)
        stw     %r0, -4(%r10)
        blr

        # The copies by single accesses of 1 << \shift bytes through r0, ascending with \load and
        # \store, descending with their update forms \loadu and \storeu.
        .macro  ELEMENTS_UP shift, load, store
        COUNT_UNITS \shift, 3f
4:      ONE_UP  \load, \store, %r0, 1 << \shift
        bdnz    4b
3:      blr
        .endm

        .macro  ELEMENTS_DOWN shift, loadu, storeu
        TO_THE_ENDS
        COUNT_UNITS \shift, 3f
4:      \loadu  %r0, -(1 << \shift)(%r9)
        \storeu %r0, -(1 << \shift)(%r10)
        bdnz    4b
3:      blr
        .endm

        # References: each moved by one 32-bit access.
__memcopy_4byte_pointer_:
        ELEMENTS_UP 2, lwz, stw
__memcopy_4byte_pointer_r_:
        ELEMENTS_DOWN 2, lwzu, stwu
__memcopy_8byte_:
        ELEMENTS_UP 3, ld, std
__memcopy_8byte_r_:
        ELEMENTS_DOWN 3, ldu, stdu

# ---- System.currentTimeMillis (23) --------------------------------------------------------------
# r3 := the current time in milliseconds, from the time base and the kernel's systemcfg page at
# timeBaseP (mapped by start-up; code generation sets timeBaseP before it calls this routine),
# with the page's fields cached in tbBootVal, inverseTB and systemTimeStamp. Changes r0, r3-r9
# and cr0.
#   xsec := systemTimeStamp + high 64 bits of ((time base - tbBootVal) * inverseTB)
#   ms   := ((xsec >> 10) * 1000) >> 10
# The result stands when the cached reference time is the page's and the page's update counter
# is even; otherwise the cache is refreshed from a consistent set of fields (the counter even and
# unchanged across their reads) and the computation starts over. systemTimeStamp is written last,
# after an lwsync, and read first, the other two loads address-dependent on its value, so that a
# thread that sees a refreshed reference time sees the fields that came with it.

__getMillis_:
1:      addis   %r4, %r2, timeBaseP@toc@ha
        ld      %r4, timeBaseP@toc@l(%r4)
        addis   %r7, %r2, systemTimeStamp@toc@ha
        ld      %r7, systemTimeStamp@toc@l(%r7)
        xor     %r0, %r7, %r7
        addis   %r5, %r2, tbBootVal@toc@ha
        addi    %r5, %r5, tbBootVal@toc@l
        ldx     %r5, %r5, %r0
        addis   %r6, %r2, inverseTB@toc@ha
        addi    %r6, %r6, inverseTB@toc@l
        ldx     %r6, %r6, %r0
        ld      %r8, SCFG_REFERENCE_TIME(%r4)
        ld      %r9, SCFG_UPDATE_COUNT(%r4)
        mftb    %r3
        subf    %r3, %r5, %r3
        mulhdu  %r3, %r3, %r6
        add     %r3, %r3, %r7
        sradi   %r3, %r3, 10
        mulli   %r3, %r3, 1000
        sradi   %r3, %r3, 10
        cmpd    0, %r7, %r8
        bne-    0, 2f
        andi.   %r0, %r9, 1
        beqlr+  0
        # Refresh: the counter, then the fields (address-dependent on the counter's value), then
        # the counter again (dependent on the fields' values).
2:      ld      %r9, SCFG_UPDATE_COUNT(%r4)
        xor     %r0, %r9, %r9
        add     %r5, %r4, %r0
        ld      %r6, SCFG_TB_REFERENCE(%r5)
        ld      %r7, SCFG_TB_INVERSE(%r5)
        ld      %r8, SCFG_REFERENCE_TIME(%r5)
        or      %r0, %r6, %r7
        or      %r0, %r0, %r8
        xor     %r0, %r0, %r0
        add     %r5, %r4, %r0
        ld      %r0, SCFG_UPDATE_COUNT(%r5)
        cmpd    0, %r0, %r9
        bne-    0, 2b
        andi.   %r0, %r0, 1
        bne-    0, 2b
        addis   %r3, %r2, tbBootVal@toc@ha
        std     %r6, tbBootVal@toc@l(%r3)
        addis   %r3, %r2, inverseTB@toc@ha
        std     %r7, inverseTB@toc@l(%r3)
        lwsync
        addis   %r3, %r2, systemTimeStamp@toc@ha
        std     %r8, systemTimeStamp@toc@l(%r3)
        b       1b

# ---- Profiling hooks (27-32) ---------------------------------------------------------------------
# Reached by a plain branch from a method's polling stub, they return to LR. Each calls the
# polling profiler's counter with the value the stub put into r11 (entry, exit) or r0 (back edge)
# and keeps LR in its save area across that call. Entry and back edge keep every volatile register
# (and the back edge CTR and CR); exit keeps the result registers r3, r4 and f1. The stubs may
# branch here with r1 at 8 mod 16; the C call's frame is aligned by CALL_POINTER.

        # 27 has no routine of its own: it shares 28's address.
__divu64_:
__profile_on_entry_:
        addi    %r1, %r1, -208
        SAVE_VOLATILES
        mflr    %r3
        std     %r3, 0xc0(%r1)
        mr      %r3, %r11
        CALL_POINTER .Lpoll_inc_fn_entry
        ld      %r0, 0xc0(%r1)
        mtlr    %r0
        RESTORE_VOLATILES
        addi    %r1, %r1, 208
        blr

__profile_on_entry_nofp_:
        blr

        # The entry hook's area, LR at 0xc0, and CTR and CR at 0xd0 and 0xd8.
__profile_on_loop_backedge_:
        addi    %r1, %r1, -224
        SAVE_VOLATILES
        mflr    %r3
        std     %r3, 0xc0(%r1)
        mfctr   %r3
        std     %r3, 0xd0(%r1)
        mfcr    %r3
        std     %r3, 0xd8(%r1)
        mr      %r3, %r0
        CALL_POINTER .Lpoll_inc_loop_backedge
        ld      %r0, 0xd8(%r1)
        mtcrf   0xff, %r0
        ld      %r0, 0xd0(%r1)
        mtctr   %r0
        ld      %r0, 0xc0(%r1)
        mtlr    %r0
        RESTORE_VOLATILES
        addi    %r1, %r1, 224
        blr

__profile_on_loop_backedge_nofp_:
        blr

        # r3, r4 and f1 at 0, 8 and 16; LR at 24.
__profile_on_exit_:
        addi    %r1, %r1, -32
        std     %r3, 0(%r1)
        std     %r4, 8(%r1)
        stfd    %f1, 16(%r1)
        mflr    %r3
        std     %r3, 24(%r1)
        mr      %r3, %r11
        CALL_POINTER .Lpoll_inc_fn_exit
        ld      %r0, 24(%r1)
        mtlr    %r0
        ld      %r3, 0(%r1)
        ld      %r4, 8(%r1)
        lfd     %f1, 16(%r1)
        addi    %r1, %r1, 32
        blr

# ---- Unresolved-site resolution (24), JNI local references (25), stack clearing (26) -------------

# Called with bl from an unresolved-site stub: LR = the stub's data, whose u64 at 4 is the site.
# The resolutions of one stub are serialised by the integer-keyed monitor of LR; inside it the
# resolver runs only while the site's first word is still a branch (another thread may have
# resolved it meanwhile). Returns into the stub, or raises the resolver's exception as thrown at
# the site's first word. Whether to raise is kept in CR field 2 (eq set: raise), which the C
# functions preserve; every saved register, r12 included, comes back.
__modify_quick_:
        PUSH_SAVE_FRAME
        cmpdi   2, %r1, 0
        ld      %r3, SF_JLF+16(%r1)
        mr      %r4, %r16
        CALL_POINTER vamo_monitorEnterNonObject
        ld      %r11, SF_JLF+16(%r1)
        ld      %r11, 4(%r11)
        lwz     %r11, 0(%r11)
        rlwinm  %r11, %r11, 0, 0, 5
        lis     %r0, 0x4800
        cmpw    0, %r11, %r0
        bne     0, 1f
        ld      %r3, SF_JLF+16(%r1)
        mr      %r4, %r15
        mr      %r5, %r16
        CALL_STUB 5
        cmpdi   2, %r3, 0
1:      isync
        ld      %r3, SF_JLF+16(%r1)
        mr      %r4, %r16
        CALL_POINTER vamo_monitorExitNonObject
        POP_SAVE_FRAME
        bnelr   2
        mflr    %r12
        ld      %r12, 4(%r12)
        addi    %r12, %r12, 4
        mtlr    %r12
        b       exception_thrown

# r18 = an object; answers its JNI local reference in r18.
__jni_addrefcell_:
        PUSH_SAVE_FRAME
        mr      %r3, %r16
        mr      %r4, %r18
        CALL_STUB 7
        mr      %r18, %r3
        POP_SAVE_FRAME
        blr

__gcclearstack_:
        blr

        # The end marker: never called, it closes the last routine's address range.
_end_rt_lib:
__dummy_last_:
        .long   0
.Lrt_lib_end:
        .size   _init_rt_lib, .Lrt_lib_end - .L._init_rt_lib

# ---- C-call stubs (library text, not copied) -----------------------------------------------------
# Entered by bctrl from a routine with the C function's arguments in r3 and up; a 112-byte ABI
# frame, a direct bl to the function (the TOC is shared: the word after the bl stays the no-op
# cror 15,15,15), the function's r3 returned. The functions are hidden, so that the link binds the
# bl to them and not to a PLT stub.

        .macro  C_STUB name, function
        .hidden \function
\name:
        mflr    %r0
        std     %r0, 16(%r1)
        std     %r1, -112(%r1)
        addi    %r1, %r1, -112
        bl      \function
        .long   0x4def7b82
        addi    %r1, %r1, 112
        ld      %r0, 16(%r1)
        mtlr    %r0
        blr
        .endm

        C_STUB  __vamo_monitorFlatExitForJIT_, _vamo_monitorFlatExitForJIT
        C_STUB  __jit_sysMonitorExitFromAsm_, _jit_sysMonitorExitFromAsm
        C_STUB  __jit_sysMonitorEnterFromAsm_, _jit_sysMonitorEnterFromAsm
        C_STUB  __jit_monitorExitQuicker_, _jit_monitorExitQuicker
        C_STUB  __jit_monitorEnterQuicker_, _jit_monitorEnterQuicker
        C_STUB  __vamo_jni_mkRefLocal_, _vamo_jni_mkRefLocal
        C_STUB  _JITRaiseException_, JITRaiseException
        C_STUB  __vamo_modify_quick_, _vamo_modify_quick
        C_STUB  __vamo_ResolveClassConstant_, _vamo_ResolveClassConstant
        C_STUB  _printfspw_, printfspw
        C_STUB  _printfsp_, printfsp

        # The monitor entries of the replacement bodies: branches to the routines in this text.
        .globl  __monEnter_PPC, __monEnter_PPCMP, __monExit_UP, __monExit_MP
        .hidden __monEnter_PPC, __monEnter_PPCMP, __monExit_UP, __monExit_MP
__monEnter_PPC:
        b       __monitorEnterPPCUP_
__monEnter_PPCMP:
        b       __monitorEnterPPCMP_
__monExit_UP:
        b       __monitorExitUP_
__monExit_MP:
        b       __monitorExitMP_

        # The exported stub of the instance test for precompiled code (no table index).
        .section ".opd","aw"
        .align  3
        .globl  __jit_is_instance_of_for_precompiled_
        .type   __jit_is_instance_of_for_precompiled_,@function
__jit_is_instance_of_for_precompiled_:
        .quad   .L.__jit_is_instance_of_for_precompiled_, .TOC.@tocbase, 0
        .text
        C_STUB  .L.__jit_is_instance_of_for_precompiled_, _jit_is_instance_of_for_precompiled
        .size   __jit_is_instance_of_for_precompiled_, . - .L.__jit_is_instance_of_for_precompiled_

# ---- _sync_cache_ppc -----------------------------------------------------------------------------
# _sync_cache_ppc (first line, data-line size, data-line count, instruction-line size,
# instruction-line count): dcbf over the data lines, sync; icbi over the instruction lines, sync;
# isync. A count of 0 skips its loop and its sync.

        .section ".opd","aw"
        .align  3
        .globl  _sync_cache_ppc
        .hidden _sync_cache_ppc
        .type   _sync_cache_ppc,@function
_sync_cache_ppc:
        .quad   .L._sync_cache_ppc, .TOC.@tocbase, 0
        .text
.L._sync_cache_ppc:
        cmpdi   0, %r5, 0
        beq     0, 2f
        mtctr   %r5
        mr      %r9, %r3
1:      dcbf    0, %r9
        add     %r9, %r9, %r4
        bdnz    1b
        sync
2:      cmpdi   0, %r7, 0
        beq     0, 4f
        mtctr   %r7
        mr      %r9, %r3
3:      icbi    0, %r9
        add     %r9, %r9, %r6
        bdnz    3b
        sync
4:      isync
        blr
        .size   _sync_cache_ppc, . - .L._sync_cache_ppc

# ---- Data ----------------------------------------------------------------------------------------

        # The descriptors of the polling profiler's counters, for the hooks.
        .section ".toc","aw"
.Lpoll_inc_fn_entry:
        .tc     poll_inc_fn_entry[TC], poll_inc_fn_entry
.Lpoll_inc_fn_exit:
        .tc     poll_inc_fn_exit[TC], poll_inc_fn_exit
.Lpoll_inc_loop_backedge:
        .tc     poll_inc_loop_backedge[TC], poll_inc_loop_backedge

        # The time routine's cached systemcfg fields, 0 at load.
        .section ".bss","aw",@nobits
        .align  3
        .globl  tbBootVal, inverseTB, systemTimeStamp
        .hidden tbBootVal, inverseTB, systemTimeStamp
        .type   tbBootVal,@object
        .type   inverseTB,@object
        .type   systemTimeStamp,@object
tbBootVal:
        .space  8
        .size   tbBootVal, 8
inverseTB:
        .space  8
        .size   inverseTB, 8
systemTimeStamp:
        .space  8
        .size   systemTimeStamp, 8

        .section .note.GNU-stack,"",@progbits
