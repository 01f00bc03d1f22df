// Builds a compile context with its pools and block graph from the text form described in
// block_graph.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bbattr.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"

namespace {

[[noreturn]] void syntax_error(int line, const std::string &text, const std::string &why) {
  fprintf(stderr, "block-graph text, line %d: %s\n  %s\n", line, why.c_str(), text.c_str());
  abort();
}

// One code item in front of or behind the terminator. The has_ flags tell an explicit zero such as
// =0 from an absent suffix, since only given fields are written to the record. A non-null callee
// marks an invoke item.
struct CodeSpec {
  unsigned opcode;
  unsigned kind;
  MethodBlock *callee;
  bool has_subop = false;
  uint16_t subop = 0;     // op:NAME/S: the sub-operation's leading halfword
  bool has_const = false;
  int64_t constant = 0;   // op:NAME=V: the constant field
};

enum Term { T_FALL, T_IF, T_GOTO, T_SWITCH, T_RET, T_RETURN, T_THROW, T_JSR, T_CHA, T_IGOTO, T_END };

// Parsed form of one B line, holding block ids and no pointers, since the blocks it names may come
// later in the text. The id itself is the index in Spec::blocks. The default term T_FALL makes a
// line without a terminator run into the next block.
struct BlockSpec {
  bool present = false;
  std::vector<CodeSpec> code;
  Term term = T_FALL;
  unsigned if_opcode = OPC_ICMP2;
  bool if_has_subop = false;
  uint16_t if_subop = 0;  // if:NAME/S: the condition code
  // Branch targets in text order. They are range-checked only in bg_build, once the number of
  // blocks is known.
  std::vector<int> targets;
  int igoto_kind = 0;
  // Kept apart from targets because the second id of an igoto goes into the record and does not
  // become a successor.
  int igoto_second = 0;
  uint32_t flags = 0, flags2 = 0;
  uint32_t exit_link = 0;
  int inline_index = -1;
  int frame_supplement = 0;
  // Lets items written after the terminator stay behind it in the block's code: "nop goto B1 nop"
  // gives term_pos 1, so one nop lands on each side of the goto.
  size_t term_pos = SIZE_MAX;  // code items before the terminator; SIZE_MAX: all of them
};

struct HandlerSpec {
  int start, end, handler, type;
};
struct CcfSpec {
  int first, last, try_region, enclosing;
  MethodBlock *mb;
};
// One nesting level of a loop. For header, -1 means not given and the first member is taken. For
// entry, -1 means the header is used, while an explicit 0 means the level has no entry block.
struct LevelSpec {
  std::vector<int> members, exits, pre;
  int header = -1, entry = -1;
};
struct LoopSpec {
  bool flat = false;
  int pending = 0;
  std::vector<LevelSpec> levels;
};

// Accepts B followed by a decimal number and nothing else. The range is left to the callers,
// because B0 parses here although it is the entry pad, and the upper bound is unknown until the
// whole text is read.
int parse_block_ref(const std::string &tok, int line, const std::string &text) {
  if (tok.size() < 2 || tok[0] != 'B') syntax_error(line, text, "block reference expected: " + tok);
  char *end = nullptr;
  long v = strtol(tok.c_str() + 1, &end, 10);
  if (*end) syntax_error(line, text, "block reference expected: " + tok);
  return (int)v;
}

std::vector<int> parse_block_list(const std::string &csv, int line, const std::string &text) {
  std::vector<int> out;
  std::stringstream ss(csv);
  std::string item;
  // Empty items are skipped, so "B2,,B4" yields two ids and an empty string yields an empty list.
  while (std::getline(ss, item, ','))
    if (!item.empty()) out.push_back(parse_block_ref(item, line, text));
  return out;
}

unsigned opcode_by_name(const std::string &name, int line, const std::string &text) {
  // The index in OPC_names is the opcode value, so the position of the match is the answer.
  for (int i = 0; i < OPC_COUNT; i++)
    if (name == OPC_names[i]) return (unsigned)i;
  syntax_error(line, text, "unknown opcode " + name);
}

long parse_number(const std::string &tok, int line, const std::string &text) {
  char *end = nullptr;
  // Base 0 lets the texts write decimal or 0x values; a leading 0 means octal, so 010 reads as 8.
  long v = strtol(tok.c_str(), &end, 0);
  if (tok.empty() || *end) syntax_error(line, text, "number expected: " + tok);
  return v;
}

// OPC_NAME with an optional /S (sub-operation) and =V (constant), in either order.
CodeSpec parse_op(const std::string &tok, int line, const std::string &text) {
  size_t cut = tok.find_first_of("/=");
  CodeSpec cs{opcode_by_name(tok.substr(0, cut), line, text), 0, nullptr};
  // Each turn handles one suffix, running from its mark at cut to the next mark or the end. For
  // OPC_ILOAD/3=1 the first turn takes "3" as the sub-operation and the second takes "1" as the
  // constant. A suffix given twice keeps the last value.
  while (cut != std::string::npos) {
    char c = tok[cut];
    size_t next = tok.find_first_of("/=", cut + 1);
    std::string v = tok.substr(cut + 1, next == std::string::npos ? std::string::npos : next - cut - 1);
    if (c == '/') {
      cs.has_subop = true;
      cs.subop = (uint16_t)parse_number(v, line, text);
    } else {
      cs.has_const = true;
      cs.constant = parse_number(v, line, text);
    }
    cut = next;
  }
  return cs;
}

// Everything read from the text before any compile structure exists. Parsing fully first means the
// block count, the exit pad's id and the list of subroutine entries are all known when bg_build
// starts to lay out blocks.
struct Spec {
  std::vector<BlockSpec> blocks;  // index = block id (0 unused)
  // Text order is table order, and a lower index wins where ranges overlap, so inner handlers have
  // to be written before outer ones.
  std::vector<HandlerSpec> handlers;
  std::vector<CcfSpec> ccf;
  std::vector<int> jsr_entries;
  // Optional block lists of subroutine bodies, keyed by the entry's block id and not by its table
  // index.
  std::map<int, std::vector<int>> jsr_bodies;
  std::vector<int> dfs;
  std::vector<LoopSpec> loops;
  int xfer_target = -1;
  uint32_t flags = 0;
};

// Reads the items of one block from the rest of its line into sp.blocks[id]. Marks, code and at
// most one terminator may come in any order. It is also used by bg_make_block with a single-block
// Spec, so it must not depend on other blocks being present.
void parse_block_line(Spec &sp, const std::string &text, int line, std::istringstream &in,
                      int id) {
  // The table has to grow before the reference b is taken, since a resize may move the elements.
  // Lines may come in any order; slots skipped here stay not present and parse reports those that
  // never get filled.
  if ((int)sp.blocks.size() <= id) sp.blocks.resize(id + 1);
  BlockSpec &b = sp.blocks[id];
  if (b.present) syntax_error(line, text, "block given twice");
  b.present = true;
  std::string tok;
  bool have_term = false;
  // Reads exactly count block references, whatever follows them on the line, so marks may stand
  // after the targets.
  auto targets_until_end = [&](size_t count) {
    for (size_t i = 0; i < count; i++) {
      if (!(in >> tok)) syntax_error(line, text, "block reference missing");
      b.targets.push_back(parse_block_ref(tok, line, text));
    }
  };
  while (in >> tok) {
    auto term = [&](Term t) {
      if (have_term) syntax_error(line, text, "two terminators");
      have_term = true;
      b.term = t;
      // Records how many code items came before the terminator; items read later are put behind it
      // by install_block.
      b.term_pos = b.code.size();
    };
    if (tok == "nop") {
      b.code.push_back({OPC_OTHERS, OTHERS_NOP, nullptr});
    } else if (tok.rfind("nop*", 0) == 0) {
      long k = parse_number(tok.substr(4), line, text);
      for (long i = 0; i < k; i++) b.code.push_back({OPC_OTHERS, OTHERS_NOP, nullptr});
    } else if (tok.rfind("op:", 0) == 0) {
      b.code.push_back(parse_op(tok.substr(3), line, text));
    } else if (tok.rfind("invoke:", 0) == 0) {
      b.code.push_back({OPC_VINVOKE, 0, bg_method(tok.substr(7))});
      b.flags |= BB_HAS_INVOKE;
    } else if (tok == "if" || tok.rfind("if:", 0) == 0) {
      term(T_IF);
      // A plain "if" keeps the default opcode of the spec. Only the sub-operation suffix is
      // carried over from the parsed item; a constant on a branch is dropped.
      if (tok.size() > 3) {
        CodeSpec cs = parse_op(tok.substr(3), line, text);
        b.if_opcode = cs.opcode;
        b.if_has_subop = cs.has_subop;
        b.if_subop = cs.subop;
      }
      targets_until_end(1);
    } else if (tok == "goto") {
      term(T_GOTO);
      targets_until_end(1);
    } else if (tok == "igoto") {
      term(T_IGOTO);
      if (!(in >> tok)) syntax_error(line, text, "igoto kind missing");
      b.igoto_kind = (int)parse_number(tok, line, text);
      targets_until_end(2);
      // Both ids are read as targets, then the last is moved out so that only the first becomes an
      // edge. "igoto 2 B3 B5" leaves targets {3} and igoto_second 5.
      b.igoto_second = b.targets.back();
      b.targets.pop_back();
    } else if (tok == "switch") {
      term(T_SWITCH);
      while (in >> tok) {
        if (tok[0] != 'B') {
          // The list has no end mark, so the first word that does not start with B has already
          // been consumed. Stepping back by its length lets the outer loop read it again as a mark
          // or code item: in "switch B2 B3 rare" the word rare is still applied to the block.
          in.seekg(-(std::streamoff)tok.size(), std::ios_base::cur);
          break;
        }
        b.targets.push_back(parse_block_ref(tok, line, text));
      }
      if (b.targets.empty()) syntax_error(line, text, "switch without targets");
    } else if (tok == "fall") {
      term(T_FALL);
    } else if (tok == "ret") {
      term(T_RET);
    } else if (tok == "return") {
      term(T_RETURN);
    } else if (tok == "throw") {
      term(T_THROW);
    } else if (tok == "end") {
      term(T_END);
    } else if (tok == "jsr") {
      term(T_JSR);
      targets_until_end(1);
    } else if (tok == "cha") {
      term(T_CHA);
      targets_until_end(1);
    } else if (tok == "taken") {
      b.flags |= BB_TAKEN;
    } else if (tok == "nottaken") {
      b.flags2 |= BB2_NOT_TAKEN;
    } else if (tok == "deleted") {
      b.flags |= BB_DELETED;
    } else if (tok == "rare") {
      b.flags2 |= BB2_RARE;
    } else if (tok == "resume") {
      b.flags2 |= BB2_XFER_RESUME;
    } else if (tok == "exitlink") {
      b.exit_link = 1;
    } else if (tok.rfind("inline=", 0) == 0) {
      b.inline_index = (int)parse_number(tok.substr(7), line, text);
    } else if (tok.rfind("fs=", 0) == 0) {
      b.frame_supplement = (int)parse_number(tok.substr(3), line, text);
    } else if (tok.rfind("flags=", 0) == 0) {
      b.flags |= (uint32_t)parse_number(tok.substr(6), line, text);
    } else if (tok.rfind("flags2=", 0) == 0) {
      b.flags2 |= (uint32_t)parse_number(tok.substr(7), line, text);
    } else {
      syntax_error(line, text, "unknown item " + tok);
    }
  }
}

// Splits the text into lines, cuts comments and dispatches on the first word. It checks syntax
// only; whether a named block exists is tested by bg_build. Line numbers in messages start at 1
// and count blank and comment lines too.
Spec parse(const std::string &text) {
  Spec sp;
  sp.blocks.resize(1);
  std::istringstream all(text);
  std::string raw;
  int line = 0;
  while (std::getline(all, raw)) {
    line++;
    std::string s = raw.substr(0, raw.find('#'));
    std::istringstream in(s);
    std::string head;
    // Skips lines that are blank once the comment is removed.
    if (!(in >> head)) continue;
    if (head[0] == 'B' && head.back() == ':') {
      int id = parse_block_ref(head.substr(0, head.size() - 1), line, raw);
      if (id < 1) syntax_error(line, raw, "blocks are numbered from B1");
      parse_block_line(sp, raw, line, in, id);
    } else if (head == "eh") {
      std::string a, b, arrow, h, type, t;
      if (!(in >> a >> b >> arrow >> h) || arrow != "->") syntax_error(line, raw, "eh Bs Be -> Bh");
      HandlerSpec hs{parse_block_ref(a, line, raw), parse_block_ref(b, line, raw),
                     parse_block_ref(h, line, raw), 0};
      if (in >> type) {
        if (type != "type" || !(in >> t)) syntax_error(line, raw, "type N expected");
        hs.type = (int)parse_number(t, line, raw);
      }
      sp.handlers.push_back(hs);
    } else if (head == "ccf") {
      std::string a, b, tok;
      if (!(in >> a >> b)) syntax_error(line, raw, "ccf first last");
      CcfSpec c{(int)parse_number(a, line, raw), (int)parse_number(b, line, raw), -1, -1, nullptr};
      while (in >> tok) {
        if (tok.rfind("try=", 0) == 0) c.try_region = (int)parse_number(tok.substr(4), line, raw);
        else if (tok.rfind("enc=", 0) == 0) c.enclosing = (int)parse_number(tok.substr(4), line, raw);
        else if (tok.rfind("mb=", 0) == 0) c.mb = bg_method(tok.substr(3));
        else syntax_error(line, raw, "unknown ccf item " + tok);
      }
      sp.ccf.push_back(c);
    } else if (head == "jsr-entry") {
      std::string b;
      if (!(in >> b)) syntax_error(line, raw, "jsr-entry Bn");
      int e = parse_block_ref(b, line, raw);
      sp.jsr_entries.push_back(e);
      std::string tok;
      while (in >> tok) {
        if (tok.rfind("body=", 0) == 0) sp.jsr_bodies[e] = parse_block_list(tok.substr(5), line, raw);
        else syntax_error(line, raw, "unknown jsr-entry item " + tok);
      }
    } else if (head == "dfs") {
      std::string tok;
      while (in >> tok) sp.dfs.push_back(parse_block_ref(tok, line, raw));
    } else if (head == "xfer") {
      std::string b;
      if (!(in >> b)) syntax_error(line, raw, "xfer Bn");
      sp.xfer_target = parse_block_ref(b, line, raw);
    } else if (head == "flags") {
      std::string v;
      if (!(in >> v)) syntax_error(line, raw, "flags value");
      sp.flags = (uint32_t)parse_number(v, line, raw);
    } else if (head == "loop") {
      LoopSpec l;
      std::string tok;
      while (in >> tok) {
        if (tok == "flat") l.flat = true;
        else if (tok.rfind("pending=", 0) == 0) l.pending = (int)parse_number(tok.substr(8), line, raw);
        else syntax_error(line, raw, "unknown loop item " + tok);
      }
      sp.loops.push_back(l);
    } else if (head == "level") {
      // A level line belongs to the most recent loop line, so its position in the text matters.
      if (sp.loops.empty()) syntax_error(line, raw, "level before loop");
      LevelSpec lv;
      std::string tok;
      while (in >> tok) {
        if (tok.rfind("header=", 0) == 0) lv.header = parse_block_ref(tok.substr(7), line, raw);
        else if (tok.rfind("entry=", 0) == 0) {
          std::string v = tok.substr(6);
          lv.entry = v == "0" ? 0 : parse_block_ref(v, line, raw);
        } else if (tok.rfind("exits=", 0) == 0) lv.exits = parse_block_list(tok.substr(6), line, raw);
        else if (tok.rfind("pre=", 0) == 0) lv.pre = parse_block_list(tok.substr(4), line, raw);
        else lv.members.push_back(parse_block_ref(tok, line, raw));
      }
      if (lv.members.empty()) syntax_error(line, raw, "level without members");
      sp.loops.back().levels.push_back(lv);
    } else {
      syntax_error(line, raw, "unknown line");
    }
  }
  // Gaps can be found only here, because a later line may fill an earlier slot. The rest of the
  // builder relies on every index from 1 up being a real block.
  for (size_t i = 1; i < sp.blocks.size(); i++)
    if (!sp.blocks[i].present) syntax_error(0, "", "block B" + std::to_string(i) + " missing");
  for (auto &l : sp.loops)
    if (l.levels.empty()) syntax_error(0, "", "loop without levels");
  return sp;
}

template <typename T>
T *walloc(minfo *mi, size_t n) {
  // Asks for at least one element, so the result of an empty list can still be stored as an array
  // pointer. The memory is zeroed and no constructor runs, so T must be a plain record for which
  // all zero bytes are a valid start. It belongs to the context's pool and is not freed piece by
  // piece.
  size_t bytes = sizeof(T) * (n ? n : 1);
  void *p = jit_wmem_alloc(1, mi->wmem, bytes);
  memset(p, 0, bytes);
  return (T *)p;
}


// Gives block b the marks, code and successors of its spec; answers the successor ids. The code
// of a block that is not deleted counts in minfo.n_code.
template <typename JsrIndex>
std::vector<int> install_block(minfo *mi, bbattr *b, const BlockSpec &s, int next, int exit,
                               JsrIndex jsr_index) {
  std::vector<int> succ;
  b->flags |= s.flags;
  b->flags2 |= s.flags2;
  b->exit_link = s.exit_link;
  b->inline_index = s.inline_index;
  b->frame_supplement = (int16_t)s.frame_supplement;
  cattr term_attr{};
  bool has_term_attr = true;
  term_attr.pc = -1;
  switch (s.term) {
    // A fall-through leaves no record of its own; the edge exists only in the successor list. A
    // block with no code and this ending therefore has zero records.
    case T_FALL: has_term_attr = false; succ = {next}; break;
    case T_END: has_term_attr = false; break;
    case T_IF:
      term_attr.word0 = s.if_opcode;
      if (s.if_has_subop) term_attr.subop_h0 = s.if_subop;
      term_attr.target = (uint64_t)s.targets[0];
      // The fall-through edge comes first and the taken edge second. When the target is also the
      // next block, both entries stay: "if B3" in B2 gives {3, 3} and later counts two
      // predecessors for B3.
      succ = {next, s.targets[0]};
      break;
    case T_GOTO:
      term_attr.word0 = OPC_GOTO;
      term_attr.target = (uint64_t)s.targets[0];
      succ = {s.targets[0]};
      break;
    case T_IGOTO:
      term_attr.word0 = OPC_GOTO | ((uint32_t)s.igoto_kind << CA_KIND_SHIFT);
      term_attr.target = (uint64_t)s.targets[0];
      // The second block id travels in the record's sub-operation field and is not among the
      // successors.
      term_attr.subop = (uint64_t)s.igoto_second;
      term_attr.cflags = CF_CONST_OPERAND;
      succ = {s.targets[0]};
      break;
    case T_SWITCH:
      term_attr.word0 = OPC_SWITCH;
      // The targets are held in the successor list alone, in text order and with duplicates kept;
      // the record's target field stays zero.
      succ = s.targets;
      break;
    case T_RET:
      term_attr.word0 = OPC_OTHERS | (OTHERS_RET << CA_KIND_SHIFT);
      succ = {exit};
      break;
    case T_RETURN:
      term_attr.word0 = OPC_OTHERS | (OTHERS_RETURN << CA_KIND_SHIFT);
      succ = {exit};
      break;
    case T_THROW:
      term_attr.word0 = OPC_ATHROW;
      succ = {exit};
      break;
    case T_JSR:
      term_attr.word0 = OPC_JSR;
      term_attr.target = (uint64_t)s.targets[0];
      // The record carries both the entry's block id and its index in the subroutine table, so the
      // table's order must be settled before any block is installed. The successor is the block
      // after the call; the subroutine itself hangs off the entry pad.
      term_attr.subop = (uint64_t)jsr_index(s.targets[0]);
      succ = {next};
      break;
    case T_CHA:
      term_attr.word0 = OPC_CHA_PATCH;
      term_attr.subop_h0 = 0x1001;
      // For this opcode the target block id sits in the second halfword of the sub-operation, not
      // in the target field, and is cut to 16 bits.
      term_attr.subop_h1 = (uint16_t)s.targets[0];
      succ = {next, s.targets[0]};
      break;
  }
  std::vector<const CodeSpec *> before, after;
  size_t split = s.term_pos == SIZE_MAX ? s.code.size() : s.term_pos;
  for (size_t i = 0; i < s.code.size(); i++) (i < split ? before : after).push_back(&s.code[i]);
  uint32_t n_attr = (uint32_t)s.code.size() + (has_term_attr ? 1 : 0);
  // One slot more than needed is allocated and left null behind the last record. The records
  // themselves form one array, while b->cattr holds pointers to them in execution order.
  b->cattr_capacity = n_attr + 1;
  b->cattr = walloc<cattr *>(mi, n_attr + 1);
  cattr *recs = walloc<cattr>(mi, n_attr);
  uint32_t k = 0;
  auto put_code = [&](const CodeSpec *cs) {
    cattr *c = &recs[k];
    c->word0 = cs->opcode | (cs->kind << CA_KIND_SHIFT);
    c->pc = -1;
    if (cs->callee) {
      c->constant = (uint64_t)cs->callee;
      // The class is read from the first pointer-sized field of the method block, so this depends
      // on the class pointer being at offset zero there.
      c->ref = (uint64_t)(*(ClassBlock **)cs->callee);
    }
    if (cs->has_subop) c->subop_h0 = cs->subop;
    if (cs->has_const) c->constant = (uint64_t)cs->constant;
    c->oflags = OF_EXC_NIBBLE;
    b->cattr[k++] = c;
  };
  for (const CodeSpec *cs : before) put_code(cs);
  if (has_term_attr) {
    recs[k] = term_attr;
    recs[k].oflags = OF_EXC_NIBBLE;
    b->cattr[k] = &recs[k];
    k++;
  }
  for (const CodeSpec *cs : after) put_code(cs);
  b->n_cattr = n_attr;
  // The deleted mark must already be in b->flags here, which is why the spec's marks are copied at
  // the top.
  if (!(b->flags & BB_DELETED)) mi->n_code += n_attr;
  return succ;
}

}  // namespace

// Parses the text, then fills the context in dependent steps: ids and block records, code and
// successors, entry-pad edges, predecessor counts, and last the subroutine, handler, inlining and
// loop tables. The later steps only add flags to blocks that exist by then, so marks given in the
// text survive.
minfo *bg_build(const std::string &text) {
  bg_test_environment();
  Spec sp = parse(text);
  minfo *mi = bg_new_minfo();
  // Assigned before the transfer flag is added below; the other way round the value from the text
  // would wipe it.
  mi->flags = sp.flags;

  const int n_code_blocks = (int)sp.blocks.size() - 1;
  const bool xfer = sp.xfer_target > 0;
  if (xfer) mi->flags |= MI_XFER;
  const int xfer_id = xfer ? n_code_blocks + 1 : -1;
  // With three code blocks the exit pad is B4 and n_bb is 5. With a transfer entry, B4 is the
  // transfer block, the exit pad moves to B5 and n_bb is 6. The exit pad is the last block in both
  // cases.
  const int exit = n_code_blocks + 1 + (xfer ? 1 : 0);
  const uint32_t n_bb = (uint32_t)exit + 1;
  auto check_ref = [&](int id) {
    if (id < 1 || id > n_code_blocks) syntax_error(0, "", "B" + std::to_string(id) + " is no code block");
  };

  // Subroutine entries: declared ones first, then jsr targets in the order met.
  std::vector<int> jsr_entries = sp.jsr_entries;
  // All jsr blocks are scanned before any block is installed because their records need the final
  // table index. With "jsr-entry B9" and a "jsr B7" the list is {9, 7}, so that jsr gets index 1.
  for (int id = 1; id <= n_code_blocks; id++) {
    const BlockSpec &b = sp.blocks[id];
    if (b.term == T_JSR) {
      bool known = false;
      for (int e : jsr_entries) known |= e == b.targets[0];
      if (!known) jsr_entries.push_back(b.targets[0]);
    }
  }
  auto jsr_index = [&](int entry) {
    for (size_t k = 0; k < jsr_entries.size(); k++)
      if (jsr_entries[k] == entry) return (int)k;
    // Not reached for jsr targets, since the scan above has put each of them in the list.
    return -1;
  };

  bbattr *blocks = walloc<bbattr>(mi, n_bb);
  mi->bbattr = walloc<bbattr *>(mi, n_bb);
  mi->dfs = walloc<uint32_t>(mi, n_bb);
  mi->n_bb = mi->bb_capacity = n_bb;
  for (uint32_t i = 0; i < n_bb; i++) {
    bbattr *b = &blocks[i];
    b->id = i;
    b->try_region = -1;
    b->inline_index = -1;
    // Both pads and the transfer block get -2 to set them apart from code blocks, whose value is
    // then replaced by the one from their spec.
    b->frame_supplement = (i == 0 || (int)i == exit || (int)i == xfer_id) ? -2 : 0;
    b->mb = mi->mb;
    mi->bbattr[i] = b;
  }

  // Successors and code of the code blocks.
  std::vector<std::vector<int>> succ(n_bb);
  for (int id = 1; id <= n_code_blocks; id++) {
    const BlockSpec &s = sp.blocks[id];
    // Targets index the block table further down, so they are checked before they are used. The
    // pads and the transfer block are refused as targets.
    for (int t : s.targets) check_ref(t);
    // The last code block falls into the exit pad, stepping over the transfer block when there is
    // one.
    int next = id + 1 <= n_code_blocks ? id + 1 : exit;
    succ[id] = install_block(mi, mi->bbattr[id], s, next, exit, jsr_index);
  }

  // Entry pad: block 1, the handlers, the subroutine entries, the transfer block.
  succ[0].push_back(1);
  for (const HandlerSpec &h : sp.handlers) {
    check_ref(h.start);
    check_ref(h.handler);
    // The end is exclusive, so one past the last code block is allowed and lets a range cover that
    // block. Equal start and end are accepted and cover nothing.
    if (h.end < h.start || h.end > n_code_blocks + 1) syntax_error(0, "", "bad handler range");
    succ[0].push_back(h.handler);
  }
  for (int e : jsr_entries) {
    check_ref(e);
    // Subroutine entries are stored negated to tell them from ordinary edges of the entry pad. The
    // counting loop skips negative values, and call sites are counted instead.
    succ[0].push_back(-e);
  }
  if (xfer) {
    check_ref(sp.xfer_target);
    succ[0].push_back(xfer_id);
    succ[xfer_id] = {sp.xfer_target};
    bbattr *x = mi->bbattr[xfer_id];
    x->flags2 |= BB2_XFER_BLOCK | BB2_XFER_BLOCK2 | BB2_RARE;
    x->cattr_capacity = 1;
    x->cattr = walloc<cattr *>(mi, 1);
    cattr *g = walloc<cattr>(mi, 1);
    g->word0 = OPC_GOTO;
    g->target = (uint64_t)sp.xfer_target;
    g->pc = -1;
    g->oflags = OF_EXC_NIBBLE;
    x->cattr[0] = g;
    x->n_cattr = 1;
    mi->n_code += 1;
    mi->bbattr[sp.xfer_target]->flags2 |= BB2_XFER_RESUME;
  }

  // Install successor arrays and count predecessors (subroutine entries count their call sites).
  std::vector<int> exit_preds;
  // The exit pad is left out because its succ array holds predecessors, not successors, and is
  // filled afterwards from the list gathered here.
  for (uint32_t id = 0; id + 1 < n_bb; id++) {
    bbattr *b = mi->bbattr[id];
    b->n_succ = (uint32_t)succ[id].size();
    b->succ = walloc<int32_t>(mi, succ[id].size() + 1);
    for (size_t k = 0; k < succ[id].size(); k++) b->succ[k] = succ[id][k];
    // A deleted block keeps its successor array but adds nothing to the counts or to the exit
    // pad's list.
    if (b->flags & BB_DELETED) continue;
    for (int s : succ[id]) {
      if (s < 0) continue;
      if (s == exit) exit_preds.push_back((int)id);
      else mi->bbattr[s]->n_pred++;
    }
    // The edge from a jsr to its subroutine is not in the block's successors, so the call is
    // counted here. Two calls to the same entry give it a count of two.
    if (id > 0 && sp.blocks.size() > id && sp.blocks[id].term == T_JSR)
      mi->bbattr[sp.blocks[id].targets[0]]->n_pred++;
  }
  bbattr *xb = mi->bbattr[exit];
  xb->n_pred = (uint32_t)exit_preds.size();
  xb->succ = walloc<int32_t>(mi, exit_preds.size() + 1);
  for (size_t k = 0; k < exit_preds.size(); k++) xb->succ[k] = exit_preds[k];

  // A given depth-first list.
  if (!sp.dfs.empty()) {
    if (sp.dfs.size() > n_bb) syntax_error(0, "", "dfs list too long");
    mi->n_dfs = (uint32_t)sp.dfs.size();
    for (size_t i = 0; i < sp.dfs.size(); i++) mi->dfs[i] = (uint32_t)sp.dfs[i];
  }

  // Subroutine table.
  if (!jsr_entries.empty()) {
    mi->n_jsr = mi->jsr_capacity = (uint32_t)jsr_entries.size();
    mi->jsr = walloc<jsr_entry>(mi, jsr_entries.size());
    for (size_t k = 0; k < jsr_entries.size(); k++) {
      mi->jsr[k].last = -1;
      mi->bbattr[jsr_entries[k]]->flags |= BB_JSR_ENTRY;
      auto body = sp.jsr_bodies.find(jsr_entries[k]);
      // Without a body list the subroutine's block count stays zero and its block array null.
      if (body != sp.jsr_bodies.end()) {
        mi->jsr[k].n_block = (uint32_t)body->second.size();
        mi->jsr[k].block = walloc<uint32_t>(mi, body->second.size());
        for (size_t i = 0; i < body->second.size(); i++) mi->jsr[k].block[i] = (uint32_t)body->second[i];
      }
    }
  }

  // Handler table, try regions and catch frames (the first, innermost entry wins a block).
  const size_t nh = sp.handlers.size();
  if (nh) {
    mi->n_ehandler = mi->ehandler_capacity = mi->n_catchframe = (uint32_t)nh;
    mi->ehandler = walloc<ehandler_entry>(mi, nh);
    for (size_t i = 0; i < nh; i++) {
      const HandlerSpec &h = sp.handlers[i];
      mi->ehandler[i] = ehandler_entry{};
      mi->ehandler[i].start = (uint16_t)h.start;
      mi->ehandler[i].end = (uint16_t)h.end;
      mi->ehandler[i].handler = (uint16_t)h.handler;
      mi->ehandler[i].catch_type = (uint16_t)h.type;
      mi->bbattr[h.start]->flags |= BB_TRY_START;
      mi->bbattr[h.handler]->flags |= BB_HANDLER_ENTRY;  // its entry-pad edge counts it
    }
    // Walking from the last entry to the first lets lower indexes overwrite higher ones. With
    // entry 0 covering B2 to B4 and entry 1 covering B1 to B6, B2 and B3 end in region 0 and B1,
    // B4 and B5 in region 1.
    for (size_t i = nh; i-- > 0;) {
      const HandlerSpec &h = sp.handlers[i];
      for (int id = h.start; id < h.end; id++) {
        mi->bbattr[id]->try_region = (int32_t)i;
        mi->bbattr[id]->flags |= BB_IN_TRY;
      }
    }
    // True when either range contains the other, with equal ranges included; ranges that overlap
    // only partly do not nest.
    auto nests = [&](size_t a, size_t b) {
      const HandlerSpec &x = sp.handlers[a], &y = sp.handlers[b];
      return (x.start <= y.start && y.end <= x.end) || (y.start <= x.start && x.end <= y.end);
    };
    mi->catchframe = walloc<CatchFrameT>(mi, nh);
    void *cp = bg_constant_pool_of(mi->mb);
    for (size_t i = 0; i < nh; i++) {
      const HandlerSpec &h = sp.handlers[i];
      CatchFrameT *f = &mi->catchframe[i];
      if (i > 0) {
        const HandlerSpec &p = sp.handlers[i - 1];
        if (p.start == h.start && p.end == h.end && p.handler == h.handler && p.type == h.type) {
          // An entry that repeats its predecessor in all four fields gets -1 and no records of its
          // own. Only direct neighbours are compared.
          f->count = -1;
          continue;
        }
      }
      // A frame lists its own entry first, then the later entries whose ranges nest with it, in
      // table order. For an inner entry 0 and an outer entry 1, frame 0 has records 0 and 1, while
      // frame 1 has only record 1.
      std::vector<size_t> recs{i};
      for (size_t j = i + 1; j < nh; j++)
        if (nests(i, j)) recs.push_back(j);
      f->count = (int32_t)recs.size();
      f->records = walloc<CatchRecordT>(mi, recs.size());
      for (size_t k = 0; k < recs.size(); k++) {
        // This is the index in the handler table, not the handler's block id.
        f->records[k].handler = recs[k];
        f->records[k].cp = (uint64_t)cp;
        f->records[k].catch_type = (uint16_t)sp.handlers[recs[k]].type;
      }
    }
    // The first handler entry carries the address of the whole frame array, so this has to follow
    // the array's allocation.
    mi->ehandler[0].pointer = (uint64_t)mi->catchframe;
  }
  if (!sp.ccf.empty()) {
    mi->n_inlined_method = mi->inlined_method_capacity = (uint32_t)sp.ccf.size();
    mi->inlined_methods = walloc<inlined_method>(mi, sp.ccf.size());
    for (size_t r = 0; r < sp.ccf.size(); r++) {
      const CcfSpec &c = sp.ccf[r];
      // A record without mb= refers to the method being compiled.
      mi->inlined_methods[r].mb = c.mb ? c.mb : mi->mb;
      mi->inlined_methods[r].first = c.first;
      mi->inlined_methods[r].last = c.last;
      mi->inlined_methods[r].try_region = c.try_region;
      mi->inlined_methods[r].enclosing = c.enclosing;
    }
  }

  // Loop records, with the block marks the loop builder gives by level kind.
  if (!sp.loops.empty()) {
    mi->n_loop = mi->loop_capacity = (uint32_t)sp.loops.size();
    mi->linfo = walloc<linfo *>(mi, sp.loops.size());
    for (size_t l = 0; l < sp.loops.size(); l++) {
      const LoopSpec &ls = sp.loops[l];
      linfo *li = walloc<linfo>(mi, 1);
      mi->linfo[l] = li;
      li->index = (uint32_t)l;
      li->pending_growth = (int16_t)ls.pending;
      const int nl = (int)ls.levels.size();
      li->n_level = (int16_t)nl;
      if (ls.flat) {
        if (nl != 1) syntax_error(0, "", "a flat loop has one level");
        li->flags |= LI_FLAT;
      } else {
        // A flat loop leaves the level array null, so its single level is reached through
        // outermost only.
        li->level = walloc<lattr *>(mi, nl);
      }
      for (int k = 0; k < nl; k++) {
        const LevelSpec &lv = ls.levels[k];
        lattr *la = walloc<lattr>(mi, 1);
        if (li->level) li->level[k] = la;
        if (k == nl - 1) li->outermost = la;
        // Numbers the level by position: 3 for a loop's only level, 2 for the outermost of
        // several, 0 for the innermost and 1 for those between. Three levels give 0, 1, 2 and two
        // levels give 0, 2. The tests below use 0 or 3 for "innermost" and 2 or 3 for "outermost".
        int kind = nl == 1 ? 3 : k == nl - 1 ? 2 : k == 0 ? 0 : 1;
        la->level_index = (uint16_t)k;
        la->n_member = (uint32_t)lv.members.size();
        la->member_capacity = la->n_member;
        la->member = walloc<bbattr *>(mi, la->member_capacity);
        int top = lv.members[0], bottom = lv.members[0];
        for (size_t m = 0; m < lv.members.size(); m++) {
          int id = lv.members[m];
          check_ref(id);
          bbattr *b = mi->bbattr[id];
          la->member[m] = b;
          if (id < top) top = id;
          if (id > bottom) bottom = id;
          // A block of an inner level is listed in the outer levels too. The first level to reach
          // it sets the index, so this test must come before BB_LOOP is set.
          if (!(b->flags & BB_LOOP)) b->level_index = (int16_t)k;  // innermost level first
          b->loop_index = (int16_t)l;
          b->flags |= BB_LOOP;
          if (ls.flat) b->flags |= BB_FLAT_LOOP;
          if (!ls.flat && (kind == 0 || kind == 3)) b->flags |= BB_INNER_MEMBER;
          if (!ls.flat && (kind == 0 || kind == 1)) b->flags |= BB_NEST_MEMBER;
        }
        // Top and bottom are the lowest and highest member ids, whatever the order of the list,
        // while the default header is the first one listed. "level B4 B3 B5" gives top 3, bottom 5
        // and header B4.
        la->top = top;
        la->bottom = bottom;
        int header = lv.header > 0 ? lv.header : lv.members[0];
        la->header = mi->bbattr[header];
        la->header->flags |= BB_ALIGN_HEADER;
        la->entry = lv.entry >= 0 ? lv.entry : header;
        if (la->entry > 0) {
          bbattr *e = mi->bbattr[la->entry];
          e->flags |= BB_LOOP_ENTRY;
          if (kind == 0 || kind == 3) e->flags |= BB_INNER_ENTRY;
          if (kind == 0 || kind == 1) e->flags |= BB_NEST_ENTRY;
        }
        la->n_exit = (int16_t)lv.exits.size();
        for (int x : lv.exits) {
          bbattr *e = mi->bbattr[x];
          e->flags |= BB_LOOP_EXIT;
          if (kind == 0 || kind == 3) e->flags |= BB_INNER_EXIT;
          if (kind == 0 || kind == 1) e->flags |= BB_NEST_EXIT;
        }
        // Only the outermost level marks the loop's top and bottom blocks and gets an exit array;
        // inner levels record just the number of exits.
        if (kind >= 2) {
          mi->bbattr[top]->flags |= BB_LOOP_TOP;
          mi->bbattr[bottom]->flags |= BB_LOOP_BOTTOM;
          la->exit = walloc<uint32_t>(mi, lv.exits.size());
          for (size_t x = 0; x < lv.exits.size(); x++) la->exit[x] = (uint32_t)lv.exits[x];
        }
        // The tail pointer appends each node at the end, so the list keeps the text's order, and
        // an empty list leaves pre_entry null.
        bblist **tail = &la->pre_entry;
        for (int p : lv.pre) {
          bblist *node = walloc<bblist>(mi, 1);
          node->block = mi->bbattr[p];
          *tail = node;
          tail = &node->next;
        }
      }
    }
  }
  return mi;
}

// Makes one loose block from the items of a B line, without the "Bn:" head. It is not entered in
// the block table and no predecessor counts change, so linking it is up to the caller. Its code
// does count in minfo.n_code unless it is marked deleted.
bbattr *bg_make_block(minfo *mi, uint32_t id, const std::string &items) {
  Spec sp;
  std::istringstream in(items);
  // The spec always uses slot 1; the block's real id is the argument and matters only for the
  // block record and for the fall-through successor, which is id + 1.
  parse_block_line(sp, items, 0, in, 1);
  bbattr *b = walloc<bbattr>(mi, 1);
  b->id = id;
  b->try_region = -1;
  b->inline_index = -1;
  b->mb = mi->mb;
  int exit = (int)mi->n_bb - 1;
  // There is no subroutine list to search here, so a jsr in such a block always records index 0.
  auto no_jsr = [](int) { return 0; };
  std::vector<int> succ = install_block(mi, b, sp.blocks[1], (int)id + 1, exit, no_jsr);
  b->n_succ = (uint32_t)succ.size();
  b->succ = walloc<int32_t>(mi, succ.size() + 1);
  for (size_t k = 0; k < succ.size(); k++) b->succ[k] = succ[k];
  return b;
}
