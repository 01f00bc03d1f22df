# compiled_call(entry, ee, a0..a5): calls compiled code as a compiled caller does (arguments in
# r3-r8, r14 = 0 so that no stack check traps, r16 = ee) and keeps the C caller's r14-r31 whatever
# the code does with them, and its CR2-CR4 (C callers expect them kept; compiled code uses cr2 and
# cr3 freely, and the VM's invokers save CR). compiled_call_sp holds the stack pointer of the call, so that a trap
# hook can leave the compiled code by resuming at compiled_call_bailout with r1 set to it.
#include "call_frame.inc"

	.section ".opd","aw"
	.align 3
	.globl compiled_call
	.type compiled_call,@function
compiled_call:
	.quad .L.compiled_call,.TOC.@tocbase,0
# The same call for code that returns a float or double (in f1, which the call leaves alone).
	.globl compiled_call_d
	.type compiled_call_d,@function
compiled_call_d:
	.quad .L.compiled_call,.TOC.@tocbase,0
	.text
	.p2align 3
.L.compiled_call:
	C_FRAME_PUSH 288
	REGS_TO_31 std,14,112,1
	mfcr 0
	std 0,256(1)
	addis 11,2,compiled_call_sp@toc@ha
	std 1,compiled_call_sp@toc@l(11)
	COMPILED_CALLER_REGS 6
	bctrl
.Lcompiled_call_back:
	ld 2,40(1)
	REGS_TO_31 ld,14,112,1
	ld 0,256(1)
	mtcrf 0x38,0
	C_FRAME_POP_RETURN 288
	.globl compiled_call_bailout
compiled_call_bailout:
	b .Lcompiled_call_back
	.size compiled_call,.-.L.compiled_call

	.section ".bss"
	.align 3
	.globl compiled_call_sp
compiled_call_sp:
	.space 8
