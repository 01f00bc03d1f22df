// The option store: the compile and debug option strings parsed into one process-wide table of
// option records keyed by name, with option groups, per-method glob filters and the queries every
// stage makes at its point of use.
//
// Syntax of an option string: items separated by ':'; an item is NAME, NAME(sub), NAME{filter}
// or NAME(sub){filter}. A filter is a list of {class}{method} pairs, a method pattern may end in
// a signature: {java/lang/*}{index*(I)I}{java/util/Vector}{*}. Patterns are globs anchored at
// both ends (see checkMethod).
#pragma once
#include <cstdint>
#include <cstdio>

struct OptionRecord {
  const char *name;    // zero-terminated
  const char *subopt;  // text between the parentheses, or null
  const char *filter;  // text between the outer braces ({C}{M} is kept as C}{M), or null
  uint8_t active;      // option on (for a filtered option: for the method activated last)
  OptionRecord *next;  // next record of the same bucket
};

struct OptionGroup {
  const char *name;
  const char *const *implied;  // null-terminated
};

// ---- Store ----
extern OptionRecord *hashTbl[256];
extern uint8_t optionsSet[2];           // [0] compile options given, [1] debug options given
extern uint8_t methodSpecificOptions;   // some option carries a filter
extern OptionRecord *availableHash, *unavailableHash;  // free part of the current record block
extern char *availableString, *unavailableString;      // free part of the current text block

// ---- Static tables ----
extern const OptionGroup generic[];       // compile-option groups, null-terminated
extern const OptionGroup genericDebug[];  // debug-option groups
extern const char *const impliedNALL[], *const impliedNQOPTIMIZE[], *const impliedNINLINING[],
    *const impliedNDOPT[], *const impliedNGLOBAL[], *const impliedNOTHER[],
    *const impliedNBACKEND[], *const impliedDebugALL[], *const impliedDebugxMIN[];
extern const char *const globalOptions[];
constexpr int kDocumentedOptions = 340;
constexpr int kDocumentedCompileOptions = 251;  // the first names of documentedOptions
extern const char *const documentedOptions[];   // null-terminated
extern const uint32_t randnums[64];
extern const uint32_t a7;

// Hash of a name: a value in 0..2^31; its low 8 bits select the bucket.
uint32_t hasher(uint32_t length, const char *text);
// The hash's product step: x * y modulo 2^31 - 1 with 32-bit intermediates (the result may be
// 2^31 - 1 itself, which stands for 0).
uint32_t hasher_mulmod(uint32_t x, uint32_t y);

// ---- Building the store (start-up, single-threaded) ----
void setCompileOptions(const char *text);  // null: nothing
void setDebugOptions(const char *text);
void setOptions(const char *text);
// Switches an option on: an option in the store that is off becomes active and unconditional; an
// option not in the store is created (active, no sub-option, no filter). Either way the first
// optionsSet byte is set. Answers 1 (the option is on afterwards).
int addOption(const char *name, int length);

// ---- Queries ----
int queryOption(const char *name);
int queryOptionPresent(const char *name, const char **subopt_out);
int queryOptionByMethod(const char *name, const char *class_name, const char *method_name,
                        const char *signature);
int queryClassCompileOption(const char *name, const char *class_name);
int querySubOptionStr(const char *name, const char **text_out);
int querySubOptionMatch(const char *name, const char *word);
int querySubOptionInt(const char *name, int32_t *value_out);
const char *getRestriction(const char *name);

// Sets the active byte of every filtered option for the method about to be compiled.
void activateOptions(const char *class_name, const char *method_name, const char *signature);

// Filter matching: the filter text as stored (C}{M}{C}{M...).
int checkMethod(const char *filter, const char *class_name, const char *method_name,
                const char *signature);
int checkClass(const char *filter, const char *class_name);

// ---- Listings ----
void spewOptions(FILE *stream, int global);
void showAllDocOptions();

// ---- Sub-option helpers ----
// A copy (vamo_malloc) of comma-separated field k (from 1) with blanks trimmed, or of the default.
char *getSubOpt(const char *text, int k, const char *default_text);
// N.M: 1 with both numbers; 0 (and both 0) without a point.
int getRange(const char *text, int64_t *first, int64_t *second);
// Classifies a VM property for the option reader (vm: the VM block).
int processJITProperty(void *vm, const char *key, const char *value);
