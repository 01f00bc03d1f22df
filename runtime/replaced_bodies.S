# The replacement bodies of library methods: hand-written code that a few library methods run as
# their compiled code (host/replaced_methods.cpp installs them). They lie together between
# __replaced_text_start and __replaced_text_end, which the trap handler counts as compiled text.

#include "runtime/replaced_body_macros.inc"

        .text
        .align  2
        .globl  __replaced_text_start, __replaced_text_end
        .hidden __replaced_text_start, __replaced_text_end
__replaced_text_start:

#include "runtime/replaced_string_bodies.inc"
#include "runtime/replaced_leaf_bodies.inc"
#include "runtime/replaced_calling_bodies.inc"

        .text
__replaced_text_end:

        .section .note.GNU-stack,"",@progbits
