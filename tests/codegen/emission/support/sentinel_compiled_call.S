# sentinel_compiled_call(entry, ee, a0, a1, record): calls compiled code as a compiled caller does
# (arguments in r3-r4, r14 = 0, r16 = ee) with the sentinels of record->in_gpr[18..31] in r18-r31
# and record->in_fpr[14..31] in f14-f31, stores what those registers hold afterwards into
# record->out_gpr and record->out_fpr, and keeps the C caller's r14-r31 and f14-f31. Returns r3.
# Record layout: u64 in_gpr[32], u64 in_fpr[32], u64 out_gpr[32], u64 out_fpr[32].
#include "call_frame.inc"

#define IN_GPR 0
#define IN_FPR 256
#define OUT_GPR 512
#define OUT_FPR 768

	.section ".opd","aw"
	.align 3
	.globl sentinel_compiled_call
	.type sentinel_compiled_call,@function
sentinel_compiled_call:
	.quad .L.sentinel_compiled_call,.TOC.@tocbase,0
	.text
	.p2align 3
.L.sentinel_compiled_call:
	C_FRAME_PUSH 464
	std 7,400(1)
	REGS_TO_31 std,14,112,1
	REGS_TO_31 stfd,14,256,1
	COMPILED_CALLER_REGS 2
	REGS_TO_31 ld,18,IN_GPR+8*18,7
	REGS_TO_31 lfd,14,IN_FPR+8*14,7
	bctrl
	ld 2,40(1)
	ld 7,400(1)
	REGS_TO_31 std,18,OUT_GPR+8*18,7
	REGS_TO_31 stfd,14,OUT_FPR+8*14,7
	REGS_TO_31 ld,14,112,1
	REGS_TO_31 lfd,14,256,1
	C_FRAME_POP_RETURN 464
	.size sentinel_compiled_call,.-.L.sentinel_compiled_call
