// The quadruple report: per opcode (and per sub-operation of the arithmetic, OTHERS and invocation
// opcodes) how many quadruples the compiled methods held, and the method where each first
// appeared; written at VM exit.
#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "host/memory.h"
#include "host/pipeline.h"
#include "host/trace_streams.h"
#include "minfo.h"
#include "op_codes.h"
#include "opcodes.h"
#include "vmrecords.h"

// Adds up the quadruples of the compiled methods by opcode, and by sub-operation where the opcode
// has a sub-table. The first update allocates the counters, which also registers makeReport for
// exit; later updates add to the same totals. A counter going from 0 to 1 records the current
// method as its first appearance, and makeReport prints and frees those texts.
quad_report_counter *quadReportTable[212];

namespace {

constexpr char kUnderline[] =
    "________________________________________________________________________________________________";
// 96 underscores and the terminating null.
static_assert(sizeof kUnderline == 97);

// Guards the allocation, since a second one would replace the counters and register the exit
// report again.
bool report_initialized;

// Relies on the four invocation opcodes being numbered contiguously from OPC_IINVOKE to
// OPC_DINVOKE.
bool uses_kind_nibble(int opcode) {
  return opcode == OPC_OTHERS || (opcode >= OPC_IINVOKE && opcode <= OPC_DINVOKE);
}

// Does no range check; makeReport passes only numbers below the opcode's sub-table size.
const char *sub_name(int opcode, int sub) {
  if (opcode == OPC_OTHERS) return OP_OTHERS_names[sub];
  if (opcode >= OPC_IINVOKE && opcode <= OPC_DINVOKE) return OPINV_names[sub];
  return OPBU_names[sub];
}

// "class.method signature", for the first appearance of a counter.
const char *appearance(minfo *mi) {
  MethodBlock *mb = mi->mb;
  const char *cls = mb && mb->clazz && mb->clazz->name ? mb->clazz->name : "";
  const char *name = mb && mb->name ? mb->name : "";
  const char *sig = mb && mb->signature ? mb->signature : "";
  // The 3 covers the dot, the space and the terminating null: "A", "f" and "()V" need 1+1+3+3 = 8
  // bytes for "A.f ()V".
  size_t n = strlen(cls) + strlen(name) + strlen(sig) + 3;
  char *text = static_cast<char *>(jit_mem_alloc(n, JIT_MEM_REPORT));
  if (text) snprintf(text, n, "%s.%s %s", cls, name, sig);
  return text;
}

void count(uint32_t *counter, const char **first, minfo *mi) {
  // The text is built only on the step from 0 to 1. If its allocation fails, later hits do not
  // retry and the report shows the count without a method.
  if (++*counter == 1 && !*first) *first = appearance(mi);
}

void print_first(FILE *out, const char **first) {
  if (*first) {
    fputs(*first, out);
    // The text is released once printed, and the pointer is cleared so that it cannot be used or
    // freed again.
    jit_mem_free(const_cast<char *>(*first));
    *first = nullptr;
  }
  fputc('\n', out);
}

}  // namespace

void jit_debug_update_quad_report_table(minfo *mi) {
  if (!report_initialized) {
    allocate_quad_report_table(quadReportTable);
    report_initialized = true;
  }
  // Leaves out the first and the last block: with n_bb 5, blocks 1 to 3 are counted. Writing b + 1
  // < n_bb rather than subtracting avoids unsigned wraparound when n_bb is 0.
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!bb) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *c = bb->cattr[i];
      int op = cattr_opcode(c);
      if (op < 0 || op >= kQuadReportEntries || !quadReportTable[op]) continue;
      quad_report_counter *r = quadReportTable[op];
      if (!r->has_sub) {
        count(&r->count, &r->first, mi);
        continue;
      }
      // The sub-operation sits in the kind nibble for OTHERS and invocations, and in the low byte
      // of subop_h0 for the rest. Numbers beyond the sub-table are dropped by the next test.
      int sub = uses_kind_nibble(op) ? int(cattr_kind(c)) : (c->subop_h0 & 0xff);
      if (sub >= jit_quad_report_subs(op)) continue;
      count(&r->sub[sub].count, &r->sub[sub].first, mi);
    }
  }
}

int is_unused_opc(int) { return 0; }

// Answers 1 for a sub-operation the report should leave out, whatever its count. For OPC_FOP2, 7
// is listed and gives 0, while 9 is not and gives 1. Opcodes without a case have all their
// sub-operations left out.
int is_unused_sub_opc(int opcode, int sub) {
  auto in = [sub](int lo, int hi) { return sub >= lo && sub <= hi; };
  bool used;
  switch (opcode) {
    case OPC_OTHERS: used = in(1, 8); break;
    case OPC_IOP2: used = in(1, 8) || in(12, 23); break;
    case OPC_IOP1: used = in(24, 26) || sub == 40 || in(42, 48); break;
    case OPC_LOP2: used = in(1, 8) || sub == 12 || sub == 13 || sub == 16 || sub == 21 || sub == 22; break;
    case OPC_LOP15: used = in(14, 17) || sub == 20 || sub == 22; break;
    case OPC_LOP1: used = in(24, 26) || sub == 40 || sub == 49; break;
    case OPC_FOP2: used = in(1, 3) || sub == 7 || sub == 8 || sub == 12 || sub == 13; break;
    case OPC_FOP1: used = sub == 24 || sub == 25; break;
    case OPC_DOP2: used = in(1, 3) || in(7, 13); break;
    case OPC_DOP1: used = sub == 24 || sub == 25 || in(27, 38); break;
    case OPC_IINVOKE: case OPC_LINVOKE: case OPC_FINVOKE: case OPC_DINVOKE: used = in(1, 12); break;
    default: used = false;
  }
  return used ? 0 : 1;
}

void makeReport() {
  FILE *out = trace_fp ? trace_fp : stderr;
  fputs("\t\t\t\t***QUAD REPORT: Quad Count***\n", out);
  fputs("\t\t\t\t*****************************\n\n", out);
  fprintf(out, "%s\n", kUnderline);
  fputs("QUAD GENERATED\t\t\t#Ocr\tClass/Method of Appearance\t\t\t\n", out);
  fprintf(out, "%s\n", kUnderline);
  for (int op = 0; op < kQuadReportEntries; op++) {
    quad_report_counter *r = quadReportTable[op];
    // The table may have more entries than there are opcode names, so entries past OPC_COUNT print
    // an empty name.
    const char *name = op < OPC_COUNT ? OPC_names[op] : "";
    if (!r) continue;
    if (!r->has_sub) {
      if (is_unused_opc(op)) continue;
      fprintf(out, "%-32s%d\t", name, int(r->count));
      print_first(out, &r->first);
      continue;
    }
    fprintf(out, "%s\n", name);
    int n = jit_quad_report_subs(op);
    // Starts at 1, since no opcode's ranges in is_unused_sub_opc include 0.
    for (int sub = 1; sub < n; sub++) {
      if (is_unused_sub_opc(op, sub)) continue;
      fprintf(out, "  %-30s%d\t", sub_name(op, sub), int(r->sub[sub].count));
      print_first(out, &r->sub[sub].first);
    }
  }
  fprintf(out, "%s\n\n", kUnderline);
  fputs("\t\t\t\t\t***END OF QUAD REPORT***\n\n\n", out);
  fflush(out);
}
