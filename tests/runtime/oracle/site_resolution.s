# Words the resolver writes into reserved areas: null checks, barriers, fillers, field
# accesses at displacements 24 and 32764 (r0 indexed beyond), and statics at 0x10002000 and
# 0x1234a008 (the D forms with a negative displacement for the second).
tdi 4,4,0
isync
lwsync
sync
nop
b .+8
b .+12
b .+16
b .+20
b .+24
b .+28
lwa 5,24(4)
lwa 5,32764(4)
lwax 5,4,0
ld 5,24(4)
ld 5,32764(4)
ldx 5,4,0
lfs 3,24(4)
lfs 3,32764(4)
lfsx 3,4,0
lfd 3,24(4)
lfd 3,32764(4)
lfdx 3,4,0
stw 5,24(4)
stw 5,32764(4)
stwx 5,4,0
std 5,24(4)
std 5,32764(4)
stdx 5,4,0
stfs 3,24(4)
stfs 3,32764(4)
stfsx 3,4,0
stfd 3,24(4)
stfd 3,32764(4)
stfdx 3,4,0
lis 0,0
ori 0,0,32768
lis 5,4096
ori 5,5,8192
lwa 5,0(5)
ld 5,0(5)
lis 11,4096
ori 11,11,8192
std 5,0(11)
lfs 3,8192(11)
lfd 3,8192(11)
stw 5,8192(11)
stfs 3,8192(11)
stfd 3,8192(11)
lis 5,4660
ori 5,5,40968
lis 11,4660
ori 11,11,40968
lis 11,4661
lfs 3,-24568(11)
lfd 3,-24568(11)
stw 5,-24568(11)
stfs 3,-24568(11)
stfd 3,-24568(11)
lis 6,0
ori 6,6,0
ld 6,0(6)
extsb 0,5
extsh 0,5
clrlwi 0,5,16
clrlwi 0,5,31
stw 0,24(4)
stw 0,32764(4)
stw 0,8192(11)
stw 0,-24568(11)
