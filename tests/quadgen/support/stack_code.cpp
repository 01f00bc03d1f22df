// Stack-form methods for the register-assignment tests (see stack_code.h).
#include "support/stack_code.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/regalloc.h"
#include "support/block_graph.h"
#include "vmrecords.h"

namespace {

// Builds stack-form methods from text and runs the stack simulation on them for the tests.
// sc_build separates code lines from graph lines, builds the block graph, gives it its own method
// block, and has sc_code replace block code through parse_item before the depth-first order is
// made. Tables and attributes come from the method's working memory pool, so they must not be used
// after sc_free. sc_regalloc then simulates the whole method and sc_trace one block, and the
// remaining helpers read the results back as comparable, printable values. Malformed text ends the
// process through bad.
[[noreturn]] void bad(const std::string &item, const std::string &why) {
  fprintf(stderr, "stack-form code: %s: %s\n", why.c_str(), item.c_str());
  abort();
}

// Strips spaces and tabs only. Blank input finds no first character and gives an empty string,
// which callers treat as nothing to parse.
std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Accepts a block name or a plain number, so B3 and 3 both give 3. Base 0 lets strtoll take 0x for
// hexadecimal, and a leading 0 means octal: 010 is 8. Any leftover character aborts.
int64_t number(const std::string &tok, const std::string &item) {
  std::string v = tok;
  if (!v.empty() && v[0] == 'B') v = v.substr(1);
  char *end = nullptr;
  long long x = strtoll(v.c_str(), &end, 0);
  if (v.empty() || *end) bad(item, "number expected: " + tok);
  return x;
}

// No return is needed after the loop because bad does not return.
unsigned opcode_of(const std::string &name, const std::string &item) {
  std::string up = "OPC_";
  for (char ch : name) up += (char)toupper((unsigned char)ch);
  for (int i = 0; i < OPC_COUNT; i++)
    if (up == OPC_names[i]) return (unsigned)i;
  bad(item, "unknown opcode " + name);
}

// Lists the opcodes whose bare operand is a branch target. A jsr is left out: its bare operand is
// the table index, and its entry block comes from t=.
bool takes_target(unsigned op) {
  return op == OPC_GOTO || op == OPC_ICMP1 || op == OPC_ICMP2 || op == OPC_ACMP1 || op == OPC_ACMP2;
}

// Expects a zeroed record, since keys that are absent leave their fields untouched.
void parse_item(const std::string &item, cattr *c) {
  std::istringstream in(item);
  std::string head;
  in >> head;
  unsigned kind = 0;
  size_t slash = head.find('/');
  if (slash != std::string::npos) {
    kind = (unsigned)number(head.substr(slash + 1), item);
    head = head.substr(0, slash);
  }
  unsigned op;
  if (head == "return") {
    // These three names stand for kinds of one opcode, so they set the kind themselves and
    // override one given after a slash.
    op = OPC_OTHERS;
    kind = OTHERS_RETURN;
  } else if (head == "ret") {
    op = OPC_OTHERS;
    kind = OTHERS_RET;
  } else if (head == "nop") {
    op = OPC_OTHERS;
    kind = OTHERS_NOP;
  } else {
    op = opcode_of(head, item);
  }
  // This assignment must precede the operand loop, where w0= and range= only OR bits into the
  // word.
  c->word0 = op | (kind << CA_KIND_SHIFT);
  std::string tok;
  bool first = true;
  while (in >> tok) {
    size_t eq = tok.find('=');
    if (eq == std::string::npos) {
      if (!first) bad(item, "one bare operand only");
      int64_t v = number(tok, item);
      if (op == OPC_ICONST || op == OPC_LCONST || op == OPC_FCONST || op == OPC_DCONST) c->constant = (uint64_t)v;
      else if (op == OPC_JSR) c->subop = (uint64_t)v;
      else if (takes_target(op)) c->target = (uint64_t)v;
      else c->subop_h0 = (uint16_t)v;
      first = false;
      continue;
    }
    std::string key = tok.substr(0, eq), val = tok.substr(eq + 1);
    if (key == "h0") c->subop_h0 = (uint16_t)number(val, item);
    else if (key == "h1") c->subop_h1 = (uint16_t)number(val, item);
    else if (key == "nargs") c->subop_h1 = (uint16_t)((c->subop_h1 & 0xff00) | (number(val, item) & 0xff));
    else if (key == "sub") c->subop = (uint64_t)number(val, item);
    else if (key == "t") c->target = (uint64_t)number(val, item);
    else if (key == "c") c->constant = (uint64_t)number(val, item);
    else if (key == "w0") c->word0 |= (uint32_t)number(val, item);
    else if (key == "ref") c->ref = (uint64_t)number(val, item);
    else if (key == "range") {
      size_t colon = val.find(':');
      if (colon == std::string::npos) bad(item, "range=LO:HI");
      int32_t lo = (int32_t)number(val.substr(0, colon), item), hi = (int32_t)number(val.substr(colon + 1), item);
      c->word0 |= 0x80000000u;
      // Going through uint32_t keeps just the 32 bits of a negative bound before the shift. For
      // range=-1:10 the target is 0xffffffff00000000 and ref is 0xa00000000. Both words are
      // overwritten, so t= and ref= do not combine with range=.
      c->target = (uint64_t)(uint32_t)lo << 32;
      c->ref = (uint64_t)(uint32_t)hi << 32;
    } else {
      bad(item, "unknown key " + key);
    }
  }
}

// Clears the block explicitly so that callers can rely on zeroed fields. A request for 0 bytes
// still gets 8.
void *walloc(minfo *mi, size_t bytes) {
  void *p = jit_wmem_alloc(1, mi->wmem, bytes ? bytes : 8);
  memset(p, 0, bytes ? bytes : 8);
  return p;
}

}  // namespace

void sc_code(minfo *mi, uint32_t id, const std::string &code) {
  std::vector<std::string> items;
  std::stringstream ss(code);
  std::string item;
  while (std::getline(ss, item, ';')) {
    item = trim(item);
    // Empty items are dropped, so a trailing semicolon adds no attribute.
    if (!item.empty()) items.push_back(item);
  }
  bbattr *b = mi->bbattr[id];
  size_t n = items.size();
  // One pointer more than the code needs is allocated, which matches the capacity of n + 1 set
  // below.
  b->cattr = (cattr **)walloc(mi, sizeof(cattr *) * (n + 1));
  cattr *recs = (cattr *)walloc(mi, sizeof(cattr) * (n ? n : 1));
  for (size_t k = 0; k < n; k++) {
    cattr *c = &recs[k];
    // The pc is the index within the block, so it starts again at 0 in each block coded here.
    c->pc = (int64_t)k;
    c->oflags = OF_EXC_NIBBLE;
    // A zeroed slot would hold register number 0, so each one is marked as having no register
    // before parsing.
    for (opnd &s : c->slot) s.reg = OPND_REG_NONE;
    parse_item(items[k], c);
    b->cattr[k] = c;
  }
  // Takes the block's old count out before adding the new one, so n_cattr must still be the old
  // value here. With 10 in total, replacing 1 attribute by 4 gives 13.
  mi->n_code = mi->n_code - b->n_cattr + (uint32_t)n;
  b->n_cattr = (uint32_t)n;
  b->cattr_capacity = (uint32_t)n + 1;
}

minfo *sc_build(const sc_method &m) {
  std::string graph, line;
  std::vector<std::pair<uint32_t, std::string>> code;
  bool has_dfs = false;
  std::stringstream in(m.text);
  while (std::getline(in, line)) {
    // Cuts a comment at '#' for recognising the line; the graph text receives the line uncut.
    std::string t = trim(line.substr(0, line.find('#')));
    if (t.size() > 2 && t[0] == 'C' && isdigit((unsigned char)t[1])) {
      size_t colon = t.find(':');
      if (colon == std::string::npos) bad(t, "code line without ':'");
      code.push_back({(uint32_t)number(t.substr(1, colon - 1), t), t.substr(colon + 1)});
      continue;
    }
    if (t.rfind("dfs", 0) == 0) has_dfs = true;
    graph += line + "\n";
  }
  minfo *mi = bg_build(graph);
  // The method block is allocated per method so that name, signature and limits can differ, and
  // only the class is carried over. Each block has its own pointer to it, so those are redirected
  // as well.
  MethodBlock *mb = (MethodBlock *)calloc(1, sizeof(MethodBlock));
  mb->clazz = mi->mb->clazz;
  mb->name = "m";
  mb->signature = m.signature;
  mb->access = m.access;
  mb->maxstack = m.maxstack;
  mi->mb = mb;
  for (uint32_t b = 0; b < mi->n_bb; b++) mi->bbattr[b]->mb = mb;
  mi->maxstack = m.maxstack;
  mi->nlocals = m.nlocals;
  mi->wmem_aux = jit_wmem_init(0);
  for (auto &c : code) {
    // The first and last blocks cannot be given code: with 6 blocks, ids 1 to 4 are accepted.
    if (c.first == 0 || c.first + 1 >= mi->n_bb) bad(c.second, "no such code block");
    sc_code(mi, c.first, c.second);
  }
  // Runs after the code is in place because the depth-first build reads the jsr targets from the
  // attributes. An order given in the text is kept.
  if (!has_dfs && !regenerate_dfs_list(mi)) bad(m.text, "no depth-first order");
  return mi;
}

void sc_free(minfo *mi) {
  if (!mi) return;
  free((void *)mi->mb);
  // The auxiliary pool was created in sc_build, so it is released here and cleared before bg_free
  // receives the context.
  if (mi->wmem_aux) jit_wmem_free(mi->wmem_aux);
  mi->wmem_aux = nullptr;
  bg_free(mi);
}

// Sized for at least one local, so a method without locals still gets a table of 2 entries.
lv_entry *sc_method_table(minfo *mi) {
  return (lv_entry *)walloc(mi, sizeof(lv_entry) * 2 * (mi->nlocals ? mi->nlocals : 1));
}

lv_entry *sc_attach_block_table(minfo *mi, uint32_t id) {
  lv_entry *t = sc_method_table(mi);
  mi->bbattr[id]->lvtab = t;
  return t;
}

int sc_regalloc(minfo *mi, lv_entry **method_table) {
  lv_entry *t = sc_method_table(mi);
  // Handed out before the simulation runs, so a caller can inspect the table even when the result
  // is not 0.
  if (method_table) *method_table = t;
  bool_type_init_for_local_vars(mi, t);
  return BB_stack_regalloc(mi, mi->n_bb, mi->n_dfs, mi->dfs, mi->bbattr, t);
}

stk_entry sc_entry(uint32_t kind, int64_t origin, cattr **producer) {
  return stk_entry{kind, 0, origin, producer, 0};
}

sc_trace_result sc_trace(minfo *mi, uint32_t id, const std::vector<stk_entry> &entry) {
  sc_trace_result r{};
  const int ms = mi->maxstack;
  // At least one element is allocated so that data() points to real storage when maxstack is 0.
  // The entry stack must not be longer than maxstack, as the copy below does not check it.
  r.stack.assign(ms ? ms : 1, stk_entry{});
  r.scratch.assign(ms ? ms : 1, 0);
  int16_t depth = (int16_t)entry.size(), ni = 0, nf = 0;
  for (size_t k = 0; k < entry.size(); k++) {
    r.stack[k] = entry[k];
    // Depth counts entries, while these two sum the int and floating-point positions that each
    // kind occupies.
    ni += stk_int_positions(entry[k].kind);
    nf += stk_fp_positions(entry[k].kind);
  }
  r.rc = BB_stack_trace(mi, mi->bbattr, id, &depth, &ni, &nf, r.scratch.data(), r.stack.data());
  r.depth = depth;
  r.n_int = ni;
  r.n_fp = nf;
  // A depth outside 0 to maxstack gives an empty stack, but r.depth still reports the raw value.
  r.stack.resize(depth >= 0 && depth <= ms ? depth : 0);
  return r;
}

sc_tops sc_tops_of(const cattr *c) {
  // The cast is there because the accessors take a non-const pointer.
  cattr *m = const_cast<cattr *>(c);
  return {cattr_itop_in(m), cattr_itop_out(m), cattr_ftop_in(m), cattr_ftop_out(m)};
}

std::vector<sc_tops> sc_block_tops(minfo *mi, uint32_t id) {
  std::vector<sc_tops> out;
  bbattr *b = mi->bbattr[id];
  for (uint32_t k = 0; k < b->n_cattr; k++) out.push_back(sc_tops_of(b->cattr[k]));
  return out;
}

sc_counts sc_counts_of(bbattr *b) {
  // The order must follow the fields of sc_counts, since the values are matched by position.
  return {bb_stk_depth_in(b), bb_stk_int_in(b), bb_stk_fp_in(b),
          bb_stk_depth_min(b), bb_stk_int_max(b), bb_stk_fp_max(b)};
}

cattr *sc_attr(minfo *mi, uint32_t id, uint32_t index) { return mi->bbattr[id]->cattr[index]; }

std::string sc_describe(const sc_tops &t) {
  // Four ints of up to 11 characters plus 12 fixed ones need 57 bytes with the terminator, so the
  // text is not cut.
  char buf[64];
  snprintf(buf, sizeof buf, "{i %d->%d, f %d->%d}", t.itop_in, t.itop_out, t.ftop_in, t.ftop_out);
  return buf;
}

std::string sc_describe(const sc_counts &c) {
  char buf[96];
  snprintf(buf, sizeof buf, "{in %d/%d/%d, min %d, max %d/%d}", c.depth_in, c.int_in, c.fp_in, c.depth_min,
           c.int_max, c.fp_max);
  return buf;
}
