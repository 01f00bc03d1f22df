# vm_native_call(NativeCall *c): calls the function descriptor c->function with the parameter
# doublewords c->words[0 .. c->nwords) laid out by the 64-bit ELFv1 convention (the first eight
# in r3-r10, all of them in the caller's parameter save area) and c->fprs[0..12] in f1-f13.
# Stores r3 into c->ret and f1 into c->fret.
#
# NativeCall: 0 function, 8 nwords, 16 words, 24 fprs, 32 ret, 40 fret.
	.machine power4
	.section ".text"
	.align 2
	.p2align 4,,15
	.globl vm_native_call
	.section ".opd","aw"
	.align 3
vm_native_call:
	.quad .L.vm_native_call,.TOC.@tocbase,0
	.previous
	.type vm_native_call, @function
.L.vm_native_call:
	mflr 0
	std 0,16(1)
	std 31,-8(1)
	std 30,-16(1)
	mr 31,1                 # caller's stack pointer
	mr 30,3                 # the call record
	ld 4,8(30)              # nwords, at least 8 for the register doublewords
	cmpdi 4,8
	bge 1f
	li 4,8
1:	sldi 5,4,3              # frame = 48 + 8 * nwords + 32 (our saved registers), 16-aligned
	addi 5,5,48+32+15
	rldicr 5,5,0,59
	neg 5,5
	stdux 1,1,5
	ld 6,16(30)             # copy the doublewords into the parameter save area
	addi 7,1,48-8
	addi 6,6,-8
	mtctr 4
2:	ldu 8,8(6)
	stdu 8,8(7)
	bdnz 2b
	ld 11,24(30)            # floating-point arguments
	lfd 1,0(11)
	lfd 2,8(11)
	lfd 3,16(11)
	lfd 4,24(11)
	lfd 5,32(11)
	lfd 6,40(11)
	lfd 7,48(11)
	lfd 8,56(11)
	lfd 9,64(11)
	lfd 10,72(11)
	lfd 11,80(11)
	lfd 12,88(11)
	lfd 13,96(11)
	ld 12,16(30)            # register doublewords
	ld 3,0(12)
	ld 4,8(12)
	ld 5,16(12)
	ld 6,24(12)
	ld 7,32(12)
	ld 8,40(12)
	ld 9,48(12)
	ld 10,56(12)
	ld 12,0(30)             # the descriptor: entry, TOC, environment
	std 2,40(1)
	ld 0,0(12)
	ld 11,16(12)
	ld 2,8(12)
	mtctr 0
	bctrl
	ld 2,40(1)
	std 3,32(30)
	stfd 1,40(30)
	mr 1,31
	ld 30,-16(1)
	ld 31,-8(1)
	ld 0,16(1)
	mtlr 0
	blr
	.size vm_native_call,.-.L.vm_native_call
	.section .note.GNU-stack,"",@progbits
