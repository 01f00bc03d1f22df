// String-building chains: `new StringBuffer`, `dup`, `<init>`, one to three `append` calls and
// `toString`, recognised during the prescan and compiled as one call of a String constructor that
// takes the parts. Also the members of java/lang/String that the String.indexOf expansion uses.
#pragma once
#include <cstdint>

struct ClassBlock;
struct MethodBlock;
struct MIsinfoT;
struct milist;
struct minfo;

// Process-wide, filled at start-up by psc_initialization and kept.
extern MethodBlock *java_lang_String_init_SI;   // String(String, int)
extern MethodBlock *java_lang_String_init_SC;   // String(String, char)
extern MethodBlock *java_lang_String_init_SS;   // String(String, String)
extern MethodBlock *java_lang_String_init_SSS;  // String(String, String, String)
extern MethodBlock *java_lang_String_indexOf_aCIIaCIIIIC;
extern void *java_lang_String_value, *java_lang_String_offset, *java_lang_String_count;
extern void *psc_cache_classloader;
extern int is_psc_initialized;
// StringBuffer's class and methods, cached on first sight (each written only while empty).
extern ClassBlock *psc_cache_StringBuffer_cb;
extern MethodBlock *psc_cache_StringBuffer_init_mb, *psc_cache_StringBuffer_append_String_mb,
    *psc_cache_StringBuffer_append_I_mb, *psc_cache_StringBuffer_append_C_mb,
    *psc_cache_StringBuffer_toString_mb;

// One recognised chain, in the summary's psc_info list (bytecode order).
struct psc_record {
  psc_record *next;
  int32_t new_offset;
  int32_t init_offset;
  int32_t append_offsets[3];
  int32_t count;  // append calls + 1
  int32_t tostring_offset;
};

// Looks the constructors, the search method and the fields up in the host's String class.
void psc_initialization();
// The constructor that replaces the chain, or null.
MethodBlock *psc_pattern_matching(MIsinfoT *mis, int32_t new_offset, int32_t init_offset,
                                  const int32_t *append_offsets, int n_append,
                                  int32_t tostring_offset, void *ee, minfo *mi);
// Appends the chain's record and marks its <init> and append call sites as removed.
void register_psc_info_to_misinfo(MIsinfoT *mis, milist *tostring_site, int32_t new_offset,
                                  int32_t init_offset, const int32_t *append_offsets,
                                  int n_append, int32_t tostring_offset, minfo *mi);

// ---- The prescan's recognition ----
struct psc_scan {
  int32_t new_offset;  // -1: none
  int32_t init_offset;
  int32_t append_offsets[3];
  int n_append;
  bool tostring_seen;
};
void psc_scan_reset(psc_scan *s);
// A `new` at pc of a usable class (cls), or a `new_quick`.
void psc_scan_new(psc_scan *s, ClassBlock *cls, uint32_t pc);
// An invocation at pc of (target or the named method). When a chain ends here, the constructor
// that replaces it; the caller then registers the call site as a call of that constructor and
// hands the record to psc_scan_chain_registered.
MethodBlock *psc_scan_invoke(psc_scan *s, unsigned op, MethodBlock *target, const char *name,
                             const char *signature, uint32_t pc, MIsinfoT *mis, minfo *mi,
                             void *ee);
void psc_scan_chain_registered(psc_scan *s, milist *site, MIsinfoT *mis, minfo *mi);
