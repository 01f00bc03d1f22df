# Words of the branch recording and jsr tests.
b .
bge 7,.
beq 7,.
bdnz .
blr
nop
addi 3,9,0
std 9,56(1)
