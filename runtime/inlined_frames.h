// The inlined frame recorded at a pc of compiled code, from one of the method's two
// code-position-to-inlined-frame tables (include/cp2imf.h).
#pragma once
#include <cstdint>

struct cc_info;

// The inlined-frame record of the site at exactly pc in `table` (the call-site or the exception-site
// table of the committed code `record`), or null: for a pc between recorded sites, outside the
// recorded range or before the code start, and for a table whose offset width is not 1, 2 or 4.
void *search_inlined_method_frame_info(const void *table, const cc_info *record, uint64_t pc);
