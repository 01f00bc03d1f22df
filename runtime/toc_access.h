// The TOC access routines of the assembler runtime.
#pragma once
#include <cstdint>

extern "C" {
// This library's TOC pointer: the value of r2 in its own functions.
uint64_t __returnToc(void);
// The address of TOCspace, the area of the TOC immediate pool inside the library's TOC.
uint64_t __getTocOffset(void);
}
