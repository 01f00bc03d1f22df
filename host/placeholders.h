// Functions of parts not built yet that this folder calls; their stand-ins are in
// host/placeholders.cpp. The registry of installed code: until it lands no record is found, so
// queued code stays unfreed.
#pragma once

struct cc_info;

cc_info *search_committed_code0(void *pc);
void deregister_committed_code(cc_info **records, int n);
void set_cc_delayed_free(cc_info *record);
cc_info *list_unmarked_committed_code();
cc_info *get_unmarked_cc_next(cc_info *record);
// Read holds of the registry lock that the calling thread has.
int jit_cc_read_hold_depth();
