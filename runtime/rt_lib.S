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
# Routines 0-12 and 24-26 (switch search, interface calls, throw, monitors, resolution, JNI
# references, stack clearing) are not in this block: their table entries are 0 (absent), and the
# emitters refuse a method that would call one.

        # The systemcfg page (u64 fields, big-endian).
        .set    SCFG_TB_REFERENCE, 0x30    # time base at the reference point
        .set    SCFG_TB_INVERSE, 0x40      # 2^64-fraction: time-base ticks to 2^-20 seconds
        .set    SCFG_REFERENCE_TIME, 0x48  # the reference time, in 2^-20 seconds
        .set    SCFG_UPDATE_COUNT, 0x50    # odd while the kernel rewrites the fields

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

        # Calls the C function whose descriptor address the TOC entry \entry holds, from a 128-byte
        # ABI frame with its back chain, r1 rounded down to 16 (the hooks may be entered at 8 mod
        # 16); r2 is kept at 40 in the frame. r0, r11, r12 and the volatile registers change.
        .macro  CALL_DESCRIPTOR entry
        clrldi  %r11, %r1, 60
        neg     %r11, %r11
        addi    %r11, %r11, -128
        stdux   %r1, %r1, %r11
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

        # The hooks' save area at r1: r3-r12 at 0 to 0x48, f0-f13 at 0x50 to 0xb8.
        .macro  SAVE_VOLATILES
        .irp    n, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12
        std     %r\n, 8*(\n-3)(%r1)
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
        # higher ones (descending) never reads what it wrote.
        .macro  TWO_WORDS_UP
        lwz     %r0, 0(%r9)
        lwz     %r12, 4(%r9)
        addi    %r9, %r9, 8
        stw     %r0, 0(%r10)
        stw     %r12, 4(%r10)
        addi    %r10, %r10, 8
        .endm

        .macro  TWO_WORDS_DOWN
        lwz     %r0, -4(%r9)
        lwz     %r12, -8(%r9)
        addi    %r9, %r9, -8
        stw     %r0, -4(%r10)
        stw     %r12, -8(%r10)
        addi    %r10, %r10, -8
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
        .fill   13, 8, 0                            # 0-12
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
        .fill   3, 8, 0                             # 24-26
        OFFSET  __divu64_                           # 27
        OFFSET  __profile_on_entry_                 # 28
        OFFSET  __profile_on_entry_nofp_            # 29
        OFFSET  __profile_on_loop_backedge_         # 30
        OFFSET  __profile_on_loop_backedge_nofp_    # 31
        OFFSET  __profile_on_exit_                  # 32
        OFFSET  __dummy_last_                       # 33, the end marker
        AT      0x1c0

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
1:      lbz     %r12, 0(%r9)
        addi    %r9, %r9, 1
        stb     %r12, 0(%r10)
        addi    %r10, %r10, 1
        bdnz    1b
2:      COUNT_UNITS 3, 3f
4:      TWO_WORDS_UP
        bdnz    4b
3:      andi.   %r0, %r11, 7
        beqlr   0
        mtctr   %r0
5:      lbz     %r12, 0(%r9)
        addi    %r9, %r9, 1
        stb     %r12, 0(%r10)
        addi    %r10, %r10, 1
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
4:      TWO_WORDS_DOWN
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
        lhz     %r12, 0(%r9)            # one halfword to the destination's next word
        addi    %r9, %r9, 2
        sth     %r12, 0(%r10)
        addi    %r10, %r10, 2
        addi    %r11, %r11, -2
2:      COUNT_UNITS 3, 3f
4:      TWO_WORDS_UP
        bdnz    4b
3:      rlwinm. %r0, %r11, 31, 30, 31   # (count & 7) / 2 halfwords
        beqlr   0
        mtctr   %r0
5:      lhz     %r12, 0(%r9)
        addi    %r9, %r9, 2
        sth     %r12, 0(%r10)
        addi    %r10, %r10, 2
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
4:      TWO_WORDS_DOWN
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
4:      lfd     %f0, 0(%r9)
        addi    %r9, %r9, 8
        stfd    %f0, 0(%r10)
        addi    %r10, %r10, 8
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

        # References: each moved by one 32-bit access.
__memcopy_4byte_pointer_:
        COUNT_UNITS 2, 3f
4:      lwz     %r0, 0(%r9)
        addi    %r9, %r9, 4
        stw     %r0, 0(%r10)
        addi    %r10, %r10, 4
        bdnz    4b
3:      blr

__memcopy_4byte_pointer_r_:
        TO_THE_ENDS
        COUNT_UNITS 2, 3f
4:      lwzu    %r0, -4(%r9)
        stwu    %r0, -4(%r10)
        bdnz    4b
3:      blr

__memcopy_8byte_:
        COUNT_UNITS 3, 3f
4:      ld      %r0, 0(%r9)
        addi    %r9, %r9, 8
        std     %r0, 0(%r10)
        addi    %r10, %r10, 8
        bdnz    4b
3:      blr

__memcopy_8byte_r_:
        TO_THE_ENDS
        COUNT_UNITS 3, 3f
4:      ldu     %r0, -8(%r9)
        stdu    %r0, -8(%r10)
        bdnz    4b
3:      blr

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
# branch here with r1 at 8 mod 16; the C call's frame is aligned by CALL_DESCRIPTOR.

        # 27 has no routine of its own: it shares 28's address.
__divu64_:
__profile_on_entry_:
        addi    %r1, %r1, -208
        SAVE_VOLATILES
        mflr    %r3
        std     %r3, 0xc0(%r1)
        mr      %r3, %r11
        CALL_DESCRIPTOR .Lpoll_inc_fn_entry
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
        CALL_DESCRIPTOR .Lpoll_inc_loop_backedge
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
        CALL_DESCRIPTOR .Lpoll_inc_fn_exit
        ld      %r0, 24(%r1)
        mtlr    %r0
        ld      %r3, 0(%r1)
        ld      %r4, 8(%r1)
        lfd     %f1, 16(%r1)
        addi    %r1, %r1, 32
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
