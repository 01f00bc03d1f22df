# Words of the native-method glue.
mflr 11
std 15,-8(1)
mr 15,1
std 11,-16(1)
td 1,14,1
td 28,0,0
li 0,2
li 0,18
stdu 1,-144(1)
stb 4,112(1)
mr 31,9
mr 9,31
blr
stw 0,0(0)
