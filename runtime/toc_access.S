# The TOC access routines: __returnToc gives this library's TOC pointer (the value of r2 in its
# functions), __getTocOffset the address of TOCspace, the immediate pool area inside the TOC.
    .section ".opd","aw"
    .align 3
    .globl __returnToc
    .hidden __returnToc
    .type __returnToc,@function
__returnToc:
    .quad .L.__returnToc, .TOC.@tocbase, 0
    .text
.L.__returnToc:
    mr 3,2
    blr
    .size __returnToc,.-.L.__returnToc

    .section ".opd","aw"
    .align 3
    .globl __getTocOffset
    .hidden __getTocOffset
    .type __getTocOffset,@function
__getTocOffset:
    .quad .L.__getTocOffset, .TOC.@tocbase, 0
    .text
.L.__getTocOffset:
    addis 3,2,TOCspace@toc@ha
    addi 3,3,TOCspace@toc@l
    blr
    .size __getTocOffset,.-.L.__getTocOffset
    .section .note.GNU-stack,"",@progbits
