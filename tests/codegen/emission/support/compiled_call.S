# compiled_call(entry, ee, a0..a5): calls compiled code as a compiled caller does (arguments in
# r3-r8, r14 = 0 so that no stack check traps, r16 = ee) and keeps the C caller's r14-r31 whatever
# the code does with them, and its CR2-CR4 (C callers expect them kept; compiled code uses cr2 and
# cr3 freely, and the VM's invokers save CR). compiled_call_sp holds the stack pointer of the call, so that a trap
# hook can leave the compiled code by resuming at compiled_call_bailout with r1 set to it.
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
	mflr 0
	std 0,16(1)
	stdu 1,-288(1)
	std 2,40(1)
	std 14,112(1)
	std 15,120(1)
	std 16,128(1)
	std 17,136(1)
	std 18,144(1)
	std 19,152(1)
	std 20,160(1)
	std 21,168(1)
	std 22,176(1)
	std 23,184(1)
	std 24,192(1)
	std 25,200(1)
	std 26,208(1)
	std 27,216(1)
	std 28,224(1)
	std 29,232(1)
	std 30,240(1)
	std 31,248(1)
	mfcr 0
	std 0,256(1)
	addis 11,2,compiled_call_sp@toc@ha
	std 1,compiled_call_sp@toc@l(11)
	mtctr 3
	mr 16,4
	li 14,0
	mr 3,5
	mr 4,6
	mr 5,7
	mr 6,8
	mr 7,9
	mr 8,10
	bctrl
.Lcompiled_call_back:
	ld 2,40(1)
	ld 14,112(1)
	ld 15,120(1)
	ld 16,128(1)
	ld 17,136(1)
	ld 18,144(1)
	ld 19,152(1)
	ld 20,160(1)
	ld 21,168(1)
	ld 22,176(1)
	ld 23,184(1)
	ld 24,192(1)
	ld 25,200(1)
	ld 26,208(1)
	ld 27,216(1)
	ld 28,224(1)
	ld 29,232(1)
	ld 30,240(1)
	ld 31,248(1)
	ld 0,256(1)
	mtcrf 0x38,0
	addi 1,1,288
	ld 0,16(1)
	mtlr 0
	blr
	.globl compiled_call_bailout
compiled_call_bailout:
	b .Lcompiled_call_back
	.size compiled_call,.-.L.compiled_call

	.section ".bss"
	.align 3
	.globl compiled_call_sp
compiled_call_sp:
	.space 8
