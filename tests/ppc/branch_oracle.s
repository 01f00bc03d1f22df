# Words the branch tests compose with the case words.
li 11,16
std 2,40(1)
li 2,28672
ld 2,40(1)
bl .+0
b .+0
bctr
bctrl
add 3,4,5
stb 0,0(9)
mflr 0; std 0,136(1)
ld 0,136(1); mtlr 0
