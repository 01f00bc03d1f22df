// Invocation parameter analysis: per call site, which arguments are caller locals or constants that
// the callee never overwrites, and the local-variable conversion table that lets an inlined body
// read such arguments in place; the argument-transfer code placed in front of an inlined body; and
// the replication of inlined-frame entries for copied bodies.
#pragma once

#include <cstdint>

struct minfo;
struct cattr;
struct milist;
struct MIsinfoT;
struct MIainfoT;
struct MethodBlock;
struct bbattr;

// Store and load opcodes by the low three bits of a parameter kind (reference, int, float, long,
// double).
extern const uint8_t xstore_table[5];
extern const uint8_t xload_table[5];

void parameter_analysis_on_bytecode_for_common_information(MIsinfoT *summary, MIainfoT *mia);
void analyze_an_invocation_parameter_for_root_method(milist *r, MIsinfoT *summary, MIainfoT *mia);
void analyze_an_invocation_parameter_type(milist *r, MIainfoT *mia);
void analyze_invokevirtualobject(milist *r, MIsinfoT *summary);

void parameter_analysis_for_lvar_table(milist *r, MIsinfoT *summary, MIainfoT *mia);
void analysis_read_only_argument(milist *r);
void generate_lvar_index_convert_table_on_bytecode(milist *r, MIsinfoT *summary, MIainfoT *mia);

void update_a_convtbl_for_inlining(milist *r, milist *enclosing, int32_t base, int32_t m,
                                   const uint8_t *F, const uint64_t *V, int keep);
milist *update_convtbl_for_inlining(milist *list, milist *enclosing, int32_t base, int32_t m);

// Writes the argument transfer of the site into out and returns the number of attributes (at
// least 1). cmb: the method whose class needs an initialisation check, or null.
int gen_bytecode_for_method_arglist_core(minfo *mi, milist *r, cattr **out, int32_t base,
                                         int nullcheck, int analysed, MethodBlock *cmb, int sfs);
// Appends n copies of the inlined-frame entries first..last; blocks (or null) name the copies'
// parent entries by their frame supplement index.
void replicate_supplement_info(minfo *mi, int n, int first, int last, bbattr **blocks);
