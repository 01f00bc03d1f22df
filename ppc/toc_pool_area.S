# The TOC immediate pool area: 32,000 zero bytes inside this library's TOC, so that compiled code
# reaches every entry with one `ld rd,offset(r2)`. Linked early so that the area starts near the
# bottom of the 64 KiB window around the TOC pointer; the pool's set-up checks the real offsets.
    .section ".toc","aw"
    .align 3
    .globl TOCspace
    .hidden TOCspace
    .type TOCspace,@object
    .size TOCspace,32000
TOCspace:
    .space 32000
    .section .note.GNU-stack,"",@progbits
