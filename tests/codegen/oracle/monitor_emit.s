# Words of the monitor emitters: the in-line enter and exit with their slow paths right behind
# them (uniprocessor k = 0, multiprocessor k = 1), the routines at 0x1000 (enter not ours,
# exit inflated), 0x1100 (exit contended) and 0x1200 (the full enter and exit) from the start.
lwz 11,120(16)
lwarx 12,0,9
cmplwi 0,12,0
bne 0,.+12
bne 0,.+16
stwcx. 11,0,9
bne- 0,.-16
isync
sync
rlwinm 0,12,0,0,16
cmpw 0,11,0
addi 11,12,256
stw 11,0(9)
b .-20
bl .+4048
bl .+4044
b .-28
lwz 12,8(9)
lwsync
li 0,0
cmpw 0,12,11
bne 0,.+20
stw 0,8(9)
lwz 12,-8(9)
andis. 12,12,16384
bne- 0,.+48
rlwinm 0,12,0,0,15
cmpw 1,11,0
andi. 0,12,65280
bne 1,.+24
xor 0,11,12
beq 0,.-36
addi 12,12,-256
stw 12,8(9)
b .-32
bl .+4024
bl .+4020
b .-40
bl .+4272
bl .+4268
b .-48
addi 9,5,8
addi 9,5,0
ld 9,72(1)
std 5,88(1)
std 5,80(1)
std 5,72(1)
ld 9,80(1)
ld 9,88(1)
cmpdi 0,5,0
cmpdi 0,9,0
