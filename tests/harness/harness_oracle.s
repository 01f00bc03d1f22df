# Words the harness test executes, taken from the real assembler.
add 3,3,4
blr
tw 31,0,0       # unconditional trap
li 3,7
addi 3,3,1
