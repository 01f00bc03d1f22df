// The inliner's explanations and reports: the text of every explanation code a call site carries,
// the settings print of the start-up banner, the list of analysed call sites (sub-options of
// COMPILING) and the inline report of the trace stream (debug option inlrpt). The reports change
// nothing.
#pragma once

#include <cstdint>
#include <cstdio>

struct milist;
struct MIainfoT;
struct MethodBlock;

struct mi2_explanation_entry {
  int32_t code;
  const char *text;
};
extern const mi2_explanation_entry mi2_explanation[74];

void show_method_inlining_setting_status(FILE *stream);
void print_analyzed_methods(milist *list, int depth, int inlining, int ninlining, int verbose,
                            FILE *stream);
void show_mi2_explanation_info(MIainfoT *mia);
void show_mi2_explanation_info_core(milist *list, MethodBlock *method, int depth, FILE *stream);
void show_a_mi2_explanation_text(const milist *r, int prefix, FILE *stream);
void show_depth(int depth, const char *tag, FILE *stream);
