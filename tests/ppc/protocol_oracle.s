# Words of the protocol test.
add 3,4,31
add. 3,4,31
add 5,6,7
sync
srw 3,4,5
ld 9,0(2)
nop
