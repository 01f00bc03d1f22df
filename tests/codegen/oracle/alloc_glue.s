# Words of the allocation glue.
li 0,1
stw 0,16(16)
lwz 6,20(16)
subf. 7,3,6
ld 0,24(16)
add 6,7,0
std 3,0(6)
std 4,8(6)
li 0,0
stw 5,16(6)
addi 3,6,8
stw 7,20(16)
stw 0,16(16)
lwsync
blr
andis. 0,4,0x8000
andis. 0,4,0xf000
