// Quadruple methods from text, and the dump with live sets and last-use marks (quad_text.h).
#include "support/quad_text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "frontend/blockgraph.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "vmrecords.h"

namespace {

// Every malformed input ends here, and abort() means that no caller has to handle a half-parsed
// record. Because of [[noreturn]], opcode_of can end on a call to it without returning a value.
[[noreturn]] void bad(const std::string &line, const std::string &why) {
  fprintf(stderr, "quadruple text: %s\n  %s\n", why.c_str(), line.c_str());
  abort();
}

// The position of a letter is the type number parse_operand stores, so 'i' gives 1 and 'l' gives
// 2. The '?' holds place 0 and is refused as an operand type. The order must match the QT_ values.
const char kTypeLetters[] = "?ialdfemw";
constexpr uint16_t kPoolEntries = 256;

std::vector<std::string> split_words(const std::string &s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// With the default base 0, strtoll's prefixes apply: "0x10" is 16 and "010" is 8. The second
// attempt keeps bit patterns that do not fit a signed long, so 0xffffffffffffffff comes back as
// -1. A token with trailing characters also reaches that attempt and is refused there.
int64_t number(const std::string &tok, const std::string &line, int base = 0) {
  char *end = nullptr;
  errno = 0;
  long long v = strtoll(tok.c_str(), &end, base);
  if (tok.empty() || *end || errno == ERANGE) {
    // Values above INT64_MAX (long constants) read as unsigned.
    unsigned long long u = strtoull(tok.c_str(), &end, base);
    if (tok.empty() || *end) bad(line, "number expected: " + tok);
    return (int64_t)u;
  }
  return v;
}

// A sub-operation halfword: a number, or an arithmetic operation's name as the dump prints it.
int64_t sub_operation(const std::string &tok, const std::string &line) {
  // Names are tried before numbers, and the index of the match is the value stored. Entry 0 is
  // left out, so sub-operation 0 has to be written as a number.
  for (int k = 1; k < OP_CODE_COUNT; k++)
    if (tok == OPBU_names[k]) return k;
  return number(tok, line);
}

// The empty string gives false, which keeps a bare "r" from being read as a register. The cast is
// needed because isdigit is undefined for negative char values.
bool all_digits(const std::string &s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (!isdigit((unsigned char)ch)) return false;
  return true;
}

// Zeroed memory from the method's own work area, so nothing in this file frees it piece by piece.
// A request for 0 bytes becomes 8. Callers rely on the zeros for list ends, unset fields and
// unused second words.
void *walloc(minfo *mi, size_t bytes) {
  void *p = jit_wmem_alloc(1, mi->wmem, bytes ? bytes : 8);
  memset(p, 0, bytes ? bytes : 8);
  return p;
}

// The name is matched without regard to case after the OPC_ prefix is added, and the table index
// is the opcode itself.
unsigned opcode_of(const std::string &name, const std::string &line) {
  std::string up = "OPC_";
  for (char ch : name) up += (char)toupper((unsigned char)ch);
  for (int i = 0; i < OPC_COUNT; i++)
    if (up == OPC_names[i]) return (unsigned)i;
  bad(line, "unknown opcode " + name);
}

// Gives the type of the operand "ret", which carries no type letter of its own. For opcodes other
// than the five value returns the type is QT_NONE.
uint8_t return_type(unsigned op) {
  switch (op) {
    case OPC_IRETURN: return QT_INT;
    case OPC_LRETURN: return QT_LONG;
    case OPC_FRETURN: return QT_FLOAT;
    case OPC_DRETURN: return QT_DOUBLE;
    case OPC_ARETURN: return QT_REF;
    default: return QT_NONE;
  }
}

// One operand: kind, register halfword, and the constant word it brings (if any).
struct Operand {
  uint16_t kind = 0;
  uint16_t reg = OPND_REG_NONE;
  // Kept apart from the value because 0 is a valid constant. A record has one constant word, and
  // an operand that brings none must leave it alone.
  bool has_const = false;
  uint64_t constant = 0;
};

// Reads "-", "ret" or "T:form", with T a letter of kTypeLetters and a final '!' for a last use.
// Constants that need storage get it from the method's memory, and the operand then holds the
// address. The caller copies the result into a slot or a list node.
Operand parse_operand(minfo *mi, unsigned op, std::string tok, const std::string &line) {
  Operand o;
  bool last_use = false;
  if (tok.size() > 1 && tok.back() == '!') {
    last_use = true;
    tok.pop_back();
  }
  if (tok == "-") {
    // no operand
  } else if (tok == "ret") {
    o.kind = quad_kind(return_type(op), QF_RETVAL);
    o.reg = 0;
  } else {
    // Requiring three characters means the form text below is never empty, so f[0] and f.back()
    // always exist.
    if (tok.size() < 3 || tok[1] != ':') bad(line, "operand expected: " + tok);
    const char *t = strchr(kTypeLetters, tok[0]);
    if (!t || tok[0] == '?') bad(line, "operand type expected: " + tok);
    const uint8_t type = (uint8_t)(t - kTypeLetters);
    std::string f = tok.substr(2);
    uint8_t form = QF_NONE;
    if (f == "none") {
      form = QF_NONE;
    } else if (f[0] == 'r' && all_digits(f.substr(1))) {
      form = QF_REG;
      o.reg = (uint16_t)number(f.substr(1), line);
    } else if (f.rfind("#-", 0) == 0) {
      // Tested before the plain '#' form, which would match it too. The sign moves into the form
      // and the halfword holds the magnitude: "i:#-5" becomes QF_NIMM with 5.
      form = QF_NIMM;
      o.reg = (uint16_t)number(f.substr(2), line);
    } else if (f[0] == '#') {
      form = QF_IMM;
      o.reg = (uint16_t)number(f.substr(1), line);
    } else if (f.rfind("arg(", 0) == 0 && f.back() == ')') {
      size_t comma = f.find(',');
      if (comma == std::string::npos) bad(line, "arg(P,I) expected: " + tok);
      form = QF_ARG;
      o.reg = (uint16_t)(number(f.substr(4, comma - 4), line) << 8 |
                         (number(f.substr(comma + 1, f.size() - comma - 2), line) & 0xff));
    } else if (f[0] == '=') {
      form = QF_CONST;
      std::string v = f.substr(1);
      // "=const" sets the form without a value, which leaves a constant given by a "c=", "class="
      // or "callee=" item in place. With a value, the operand overwrites such an item, because
      // operands are placed after all items are read.
      if (v != "const") {
        o.has_const = true;
        const int64_t x = number(v, line);
        // A long other than 0 and 1 is held in an 8-byte cell and the constant word is the cell's
        // address; 0 and 1 stand in the word directly. Thus "l:=5" gives a pointer, while "l:=1"
        // gives 1.
        if (type == QT_LONG && x != 0 && x != 1) {
          auto *cell = (uint64_t *)walloc(mi, 8);
          *cell = (uint64_t)x;
          o.constant = (uint64_t)cell;
        } else {
          o.constant = (uint64_t)x;
        }
      }
    } else if ((f.rfind("pool(", 0) == 0 || f.rfind("own(", 0) == 0) && f.back() == ')') {
      form = f[0] == 'p' ? QF_CONST : QF_CONST2;
      size_t open = f.find('(');
      const uint64_t bits = (uint64_t)number(f.substr(open + 1, f.size() - open - 2), line);
      // Both forms point at pool-style words and differ in the form number alone. A double is
      // stored with its high word first, whatever the host's byte order: 0x3ff0000000000000 gives
      // w[0] = 0x3ff00000 and w[1] = 0. Other types fill w[0] with the low 32 bits.
      auto *w = (uint32_t *)walloc(mi, 8);
      if (type == QT_DOUBLE) {
        w[0] = (uint32_t)(bits >> 32);
        w[1] = (uint32_t)bits;
      } else {
        w[0] = (uint32_t)bits;
      }
      o.has_const = true;
      o.constant = (uint64_t)w;
    } else if (f.rfind("form", 0) == 0 && f.back() == ')') {
      size_t open = f.find('(');
      if (open == std::string::npos) bad(line, "formN(R) expected: " + tok);
      // This takes the form number as written, for forms without a spelling of their own:
      // "i:form7(12)" gives form 7 with halfword 12.
      form = (uint8_t)number(f.substr(4, open - 4), line);
      o.reg = (uint16_t)number(f.substr(open + 1, f.size() - open - 2), line);
    } else {
      bad(line, "operand expected: " + tok);
    }
    o.kind = quad_kind(type, form);
  }
  // The flag is added after the kind has been assigned, since the assignments above would erase
  // it.
  if (last_use) o.kind |= OPND_LAST_USE;
  return o;
}

// Classes are reached through their methods: asking bg_method for a method m()V of the class
// yields a record whose clazz is the class wanted.
ClassBlock *class_named(const std::string &name) { return bg_method(name + ".m()V")->clazz; }

// Capital letters set the target marks and small ones the tested marks. The bits are ORed, so
// order and repetition do not matter: "Bb" and "bBb" give the same word.
uint32_t marks_of(const std::string &m, const std::string &line) {
  uint32_t w = 0;
  for (char ch : m) {
    switch (ch) {
      case 'B': w |= TM_ARRAY_BASE_TARGET; break;
      case 'I': w |= TM_ARRAY_INDEX_TARGET; break;
      case 'b': w |= TM_ARRAY_BASE_TESTED; break;
      case 'i': w |= TM_ARRAY_INDEX_TESTED; break;
      case 't': w |= TM_ARRAY_TYPE_TESTED; break;
      default: bad(line, "unknown mark " + std::string(1, ch));
    }
  }
  return w;
}

// At least one letter is required, so "[]" is not taken for marks and stays available as the empty
// operand list.
bool is_marks(const std::string &tok) {
  if (tok.size() < 3 || tok.front() != '[' || tok.back() != ']') return false;
  for (size_t i = 1; i + 1 < tok.size(); i++)
    if (!strchr("BIbit", tok[i])) return false;
  return true;
}

// Expects a record already cleared by parse_quad_into: it sets the words that distinguish a
// removed quadruple and leaves the operand kinds at 0.
void make_removed(cattr *c) {
  c->word0 = (uint32_t)OTHERS_NOP << CA_KIND_SHIFT;
  c->pc = -1;
  c->oflags = OF_EXC_NIBBLE | OF_REMOVED;
  c->cflags = CF_CONST_OPERAND;
  for (opnd &s : c->slot) s.reg = OPND_REG_NONE;
}

// Fills one record from a line in two stages. The items are read first, some going straight into
// the record and operands into ops or list; then the operands are placed and the source count is
// settled. The line may come from a dump, so things the record does not need are skipped instead
// of refused.
void parse_quad_into(minfo *mi, cattr *c, const std::string &line) {
  std::vector<std::string> t = split_words(line);
  size_t k = 0;
  memset(c, 0, sizeof *c);
  c->pc = -1;
  c->oflags = OF_EXC_NIBBLE;
  c->mb = mi->mb;
  for (opnd &s : c->slot) s.reg = OPND_REG_NONE;
  // A dump line starts with the quadruple's index, which is ignored; position in the block comes
  // from the order of the lines.
  if (k < t.size() && all_digits(t[k])) k++;
  if (k >= t.size()) bad(line, "opcode expected");
  if (t[k] == "nop") {
    make_removed(c);
    if (k + 1 != t.size()) bad(line, "nothing may follow nop");
    return;
  }
  if (t[k].rfind("pc=", 0) == 0) c->pc = number(t[k++].substr(3), line);
  if (k >= t.size()) bad(line, "opcode expected");
  std::string name = t[k++];
  unsigned kind = 0;
  size_t slash = name.find('/');
  if (slash != std::string::npos) {
    kind = (unsigned)number(name.substr(slash + 1), line);
    name = name.substr(0, slash);
  }
  const unsigned op = opcode_of(name, line);
  c->word0 = op | (kind << CA_KIND_SHIFT);
  int nsrc = -1;
  std::vector<Operand> ops;
  std::vector<Operand> list;
  bool have_list = false;
  for (; k < t.size(); k++) {
    const std::string &w = t[k];
    // sub=, marks, nN, oN and cf= are recognised up to the first operand, and later they count as
    // operand text. Targets, constants, classes and callees are accepted in either place.
    const bool in_operands = !ops.empty() || have_list;
    if (!in_operands && w.rfind("sub=", 0) == 0) {
      std::string v = w.substr(4);
      size_t comma = v.find(',');
      c->subop_h0 = (uint16_t)sub_operation(v.substr(0, comma), line);
      if (comma != std::string::npos) c->subop_h1 = (uint16_t)number(v.substr(comma + 1), line);
    } else if (!in_operands && is_marks(w)) {
      c->word0 |= marks_of(w.substr(1, w.size() - 2), line);
    } else if (!in_operands && w.size() == 2 && w[0] == 'n' && isdigit((unsigned char)w[1])) {
      nsrc = w[1] - '0';
      if (nsrc > 3) bad(line, "source count above 3");
    } else if (!in_operands && w.size() == 2 && w[0] == 'o' && isxdigit((unsigned char)w[1])) {
      // The hex digit replaces the top four bits of oflags, which start as OF_EXC_NIBBLE, and
      // keeps the lower twelve: "o3" puts 0x3000 there.
      c->oflags = (uint16_t)((c->oflags & 0x0fff) | (number(w.substr(1), line, 16) << 12));
    } else if (!in_operands && w.rfind("cf=", 0) == 0) {
      c->cflags = (uint16_t)number(w.substr(3), line, 16);
    } else if (w.rfind("->B", 0) == 0) {
      c->target = (uint64_t)(int64_t)number(w.substr(3), line);
    } else if (w.rfind("w0=", 0) == 0) {
      // The bits are ORed in, so the opcode and kind already set survive; this item can add bits
      // but cannot clear them.
      c->word0 |= (uint32_t)number(w.substr(3), line);
    } else if (w.rfind("c=", 0) == 0) {
      c->constant = (uint64_t)number(w.substr(2), line);
    } else if (w.rfind("t=", 0) == 0) {
      c->target = (uint64_t)number(w.substr(2), line);
    } else if (w.rfind("class=", 0) == 0 || (w == "class" && k + 1 < t.size())) {
      std::string cls = w == "class" ? t[++k] : w.substr(6);
      ClassBlock *cb = class_named(cls);
      // OPC_CLSINITIALIZE keeps its class in the constant word, while the other opcodes keep it in
      // target.
      if (op == OPC_CLSINITIALIZE) c->constant = (uint64_t)cb;
      else c->target = (uint64_t)cb;
    } else if (w.rfind("callee=", 0) == 0) {
      MethodBlock *m = bg_method(w.substr(7));
      c->constant = (uint64_t)m;
      c->ref = (uint64_t)m->clazz;
    } else if (w == "field" && k + 1 < t.size()) {
      k++;  // the dump names the field; the record does not need it
    } else if (w == "call" && k + 1 < t.size() && t[k + 1][0] == '{') {
      // The dump's callee, {class}{method}{signature}; "?" parts leave it unnamed.
      std::string n = t[++k];
      std::vector<std::string> part;
      // Cuts "{A}{run}{()V}" into "A", "run" and "()V", which are joined as "A.run()V" for
      // bg_method. With an unknown part the constant and ref words stay as they were.
      for (size_t a = 0; a < n.size() && n[a] == '{';) {
        size_t b = n.find('}', a);
        if (b == std::string::npos) bad(line, "callee without '}'");
        part.push_back(n.substr(a + 1, b - a - 1));
        a = b + 1;
      }
      if (part.size() == 3 && part[0] != "?" && part[1] != "?" && part[2] != "?") {
        MethodBlock *m = bg_method(part[0] + "." + part[1] + part[2]);
        c->constant = (uint64_t)m;
        c->ref = (uint64_t)m->clazz;
      }
    } else if (w == "unresolved") {
      c->word0 |= CA_UNRESOLVED;
    } else if (w == "!stack" || w[0] == '{') {
      // the dump's stack-form flag; names the dump may print for an invocation
    } else if (!have_list && ops.size() == 1 && w[0] == '[') {
      // The operand list: "[]", "[a]", "[a b ...]".
      have_list = true;
      // Words were split at blanks, so the brackets stick to the first and last items. For "[i:r3
      // i:r4!]" the second item loses its ']' before parse_operand sees the '!'. For "[]" the item
      // is "]", which becomes empty and ends the list without a node.
      std::string item = w.substr(1);
      for (;;) {
        bool last = !item.empty() && item.back() == ']';
        if (last) item.pop_back();
        if (!item.empty()) list.push_back(parse_operand(mi, op, item, line));
        if (last) break;
        if (++k >= t.size()) bad(line, "operand list without ']'");
        item = t[k];
      }
    } else if (!have_list && ops.size() < 3) {
      ops.push_back(parse_operand(mi, op, w, line));
    } else {
      bad(line, "unexpected item " + w);
    }
  }
  auto place = [&](opnd &s, const Operand &o) {
    s.kind = o.kind;
    s.reg = o.reg;
    if (o.has_const) c->constant = o.constant;
  };
  for (size_t i = 0; i < ops.size(); i++) place(c->slot[i], ops[i]);
  if (have_list) {
    // The head is stored as bytes: the slot was written as an operand above.
    oprand_node *head = nullptr, *last = nullptr;
    for (const Operand &o : list) {
      auto *n = (oprand_node *)walloc(mi, sizeof(oprand_node));
      n->kind = o.kind;
      n->value = o.reg;
      // All nodes share the record's one constant word, so when several bring a constant the last
      // one stays.
      if (o.has_const) c->constant = o.constant;
      if (last) last->next = n;
      else head = n;
      last = n;
    }
    // The list head takes the place of the source operands, starting at slot[1]. It is copied as
    // bytes because the slot's type is opnd, not a pointer.
    memcpy(&c->slot[1], &head, sizeof head);
  }
  // Without an nN item the count follows from the operands: a list gives 3, otherwise the last
  // source with a nonzero kind decides. "i:r3 i:r1 -" gives 1, because "-" has kind 0.
  if (nsrc < 0) {
    if (have_list) nsrc = 3;
    else if (ops.size() >= 3 && ops[2].kind != 0) nsrc = 2;
    else if (ops.size() >= 2 && ops[1].kind != 0) nsrc = 1;
    else nsrc = 0;
  }
  // A count of 3 tells readers that slot[1] holds a list pointer. Accepting it without a list
  // would make derive_counts follow operand bits as an address.
  if (nsrc == 3 && !have_list) bad(line, "source count 3 without an operand list");
  c->oflags = (uint16_t)((c->oflags & ~OF_NSRC_MASK) | nsrc);
}

// Splits at newlines and semicolons and drops blank pieces, so "a; ;b" gives two lines. The last
// piece needs no terminator.
std::vector<std::string> code_lines(const std::string &lines) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : lines) {
    if (ch == '\n' || ch == ';') {
      if (cur.find_first_not_of(" \t") != std::string::npos) out.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (cur.find_first_not_of(" \t") != std::string::npos) out.push_back(cur);
  return out;
}

// Replaces the block's code with new records in one array and a pointer table with a spare zero
// entry. Pointers obtained from the old table still refer to the old records, not to the block's
// code. The method's counts are left to the caller.
void set_code(minfo *mi, uint32_t id, const std::vector<std::string> &lines) {
  bbattr *b = mi->bbattr[id];
  const size_t n = lines.size();
  b->cattr = (cattr **)walloc(mi, sizeof(cattr *) * (n + 1));
  auto *recs = (cattr *)walloc(mi, sizeof(cattr) * (n ? n : 1));
  for (size_t k = 0; k < n; k++) {
    parse_quad_into(mi, &recs[k], lines[k]);
    b->cattr[k] = &recs[k];
  }
  b->n_cattr = (uint32_t)n;
  b->cattr_capacity = (uint32_t)n + 1;
}

// A live set from "{0,3}" for a method of `width` variables.
uint64_t live_set(minfo *mi, const std::string &tok, int width, const std::string &line) {
  if (tok.size() < 2 || tok.front() != '{' || tok.back() != '}') bad(line, "{..} expected: " + tok);
  RefSet s(width);
  std::stringstream ss(tok.substr(1, tok.size() - 2));
  std::string item;
  while (std::getline(ss, item, ',')) {
    if (item.empty()) continue;
    int64_t v = number(item, line);
    if (v < 0 || v >= width) bad(line, "variable outside the method: " + item);
    s[v] = true;
  }
  // Up to 64 variables the set is the word itself; above that the word is the address of a bit
  // vector. qt_live_text decides by the same width, so nlocals must not cross 64 between storing
  // and printing a set.
  if (width <= 64) return ref_to_word(s);
  auto *v = (uint64_t *)walloc(mi, 8 * dataflow_bv_words(width));
  ref_to_vector(s, v);
  return (uint64_t)v;
}

// A '#' at the start of a line or after a blank starts a comment ("i:#1" is an immediate).
std::string strip_comment(const std::string &raw) {
  for (size_t i = 0; i < raw.size(); i++)
    if (raw[i] == '#' && (i == 0 || raw[i - 1] == ' ' || raw[i - 1] == '\t')) return raw.substr(0, i);
  return raw;
}

struct BlockText {
  int id;
  // Set when the block line has "succ". Such a block's successors are held back from the graph
  // text and added by install_successors.
  bool dump_form = false;
  std::vector<int32_t> succ;  // dump form
  std::vector<std::string> quads;
  bool has_quads = false;
  std::string live;  // the live line, if any
};

struct Header {
  std::string method = "Test.m()V";
  bool is_static = false;
  bool is_synchronized = false;
  // -1 means not given, and args_size then stays at the 0 of the cleared method block.
  int args = -1;
  std::map<std::string, int64_t> counts;
};

void parse_header(Header &h, const std::vector<std::string> &w, const std::string &line) {
  if (w[0] == "method") {
    if (w.size() < 2) bad(line, "method Class.name(desc) expected");
    h.method = w[1];
    for (size_t i = 2; i < w.size(); i++) {
      if (w[i] == "static") h.is_static = true;
      else if (w[i] == "synchronized") h.is_synchronized = true;
      else if (w[i].rfind("args=", 0) == 0) h.args = (int)number(w[i].substr(5), line);
      else bad(line, "unknown method item " + w[i]);
    }
    return;
  }
  // registers N key N ... (the dump also writes "code N" and "quadruples")
  for (size_t i = 0; i < w.size(); i++) {
    // This word stands alone, while all others come in pairs: "registers 5 maxstack 2 quadruples"
    // stores two counts.
    if (w[i] == "quadruples") continue;
    if (i + 1 >= w.size()) bad(line, "value missing after " + w[i]);
    h.counts[w[i]] = number(w[i + 1], line);
    i++;
  }
}

// Gives the dump-form blocks their successors and recounts the predecessors they add.
void install_successors(minfo *mi, const std::vector<BlockText> &blocks) {
  const int exit = (int)mi->n_bb - 1;
  bbattr *xb = mi->bbattr[exit];
  // The exit pad, the last block, uses its succ array for its predecessors, with n_pred as the
  // length. The ones already there are copied first so that edges from dump-form blocks can be
  // appended.
  std::vector<int32_t> exit_preds(xb->succ, xb->succ + xb->n_pred);
  for (const BlockText &bt : blocks) {
    if (!bt.dump_form) continue;
    bbattr *b = mi->bbattr[bt.id];
    b->n_succ = (uint32_t)bt.succ.size();
    b->succ = (int32_t *)walloc(mi, sizeof(int32_t) * (bt.succ.size() + 1));
    for (size_t k = 0; k < bt.succ.size(); k++) {
      const int32_t s = bt.succ[k];
      if (s < -exit || s > exit) bad("B" + std::to_string(bt.id), "successor outside the method");
      b->succ[k] = s;
      // A deleted block keeps its successor list but adds no predecessors. Otherwise an edge to
      // the exit extends the exit's list, a positive successor gets its count raised, and zero or
      // a negative number changes no count.
      if (b->flags & BB_DELETED) continue;
      if (s == exit) exit_preds.push_back(bt.id);
      else if (s > 0) mi->bbattr[s]->n_pred++;
    }
  }
  xb->n_pred = (uint32_t)exit_preds.size();
  xb->succ = (int32_t *)walloc(mi, sizeof(int32_t) * (exit_preds.size() + 1));
  for (size_t k = 0; k < exit_preds.size(); k++) xb->succ[k] = exit_preds[k];
}

// Counts the method needs: registers, argument slots.
void derive_counts(minfo *mi, const Header &h) {
  int max_reg = -1, max_arg = -1;
  uint32_t n_code = 0;
  auto see = [&](uint16_t kind, uint16_t reg, bool dest_or_node) {
    if (quad_kind_form(kind) == QF_REG && reg != OPND_REG_NONE && (int)reg > max_reg) max_reg = reg;
    // QF_ARG counts as an outgoing argument in a destination or a list node. In slots 1 and 2 it
    // does not raise the number of outgoing slots, which is why those calls pass false.
    if (dest_or_node && quad_kind_form(kind) == QF_ARG && (int)(reg & 0xff) > max_arg)
      max_arg = reg & 0xff;
  };
  for (uint32_t id = 1; id + 1 < mi->n_bb; id++) {
    bbattr *b = mi->bbattr[id];
    // Quadruples of deleted blocks stay out of n_code, yet their registers are still scanned
    // below. Removed quadruples are the reverse: counted here, but skipped for registers.
    if (!(b->flags & BB_DELETED)) n_code += b->n_cattr;
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *c = b->cattr[i];
      if (c->oflags & OF_REMOVED) continue;
      see(c->slot[0].kind, c->slot[0].reg, true);
      if ((c->oflags & OF_NSRC_MASK) == 3) {
        for (oprand_node *n = quad_oprand_head(c); n; n = n->next) see(n->kind, n->value, true);
      } else {
        see(c->slot[1].kind, c->slot[1].reg, false);
        see(c->slot[2].kind, c->slot[2].reg, false);
      }
    }
  }
  mi->n_code = n_code;
  auto count = [&](const char *key, int64_t dflt) {
    auto it = h.counts.find(key);
    return it == h.counts.end() ? dflt : it->second;
  };
  mi->nlocals = (uint16_t)count("registers", max_reg + 1);
  mi->maxstack = (uint16_t)count("maxstack", 1);
  mi->n_own_locals = (uint16_t)count("own-locals", mi->n_own_locals);
  mi->n_int_stack = (uint16_t)count("int-stack", mi->n_int_stack);
  mi->n_fp_stack = (uint16_t)count("fp-stack", mi->n_fp_stack);
  mi->n_outargs = (uint16_t)count("outargs", max_arg + 1);
  mi->flags |= MI_QUADS;
}

}  // namespace

// The record belongs to the method's memory but to no block; the caller has to link it in and
// adjust n_code.
cattr *qt_quad(minfo *mi, const std::string &line) {
  auto *c = (cattr *)walloc(mi, sizeof(cattr));
  parse_quad_into(mi, c, line);
  return c;
}

void qt_code(minfo *mi, uint32_t id, const std::string &lines) {
  // The first and last blocks are the entry and exit pads, which take no code from text.
  if (id == 0 || id + 1 >= mi->n_bb) bad(lines, "no such code block");
  bbattr *b = mi->bbattr[id];
  const uint32_t before = (b->flags & BB_DELETED) ? 0 : b->n_cattr;
  set_code(mi, id, code_lines(lines));
  // Keeps the total in step with the exchange: with 10 in the method, replacing 3 quadruples by 5
  // gives 12. Register and argument counts are not derived again, so new lines should stay within
  // those the method has.
  mi->n_code = mi->n_code - before + ((b->flags & BB_DELETED) ? 0 : b->n_cattr);
}

cattr *qt_at(minfo *mi, uint32_t id, uint32_t index) {
  if (id >= mi->n_bb || index >= mi->bbattr[id]->n_cattr) {
    fprintf(stderr, "quadruple text: no quadruple B%u.%u\n", id, index);
    abort();
  }
  return mi->bbattr[id]->cattr[index];
}

// Sorts the lines into header, graph text and block code, then builds in a fixed order. The method
// block precedes the code, because records copy mi->mb; code precedes the counts derived from it;
// live sets come last, because their layout depends on nlocals.
minfo *qt_build(const std::string &text) {
  Header h;
  std::vector<BlockText> blocks;
  std::string graph;
  bool has_dfs = false, has_b0 = false;
  std::istringstream all(text);
  std::string raw;
  while (std::getline(all, raw)) {
    std::string s = strip_comment(raw);
    std::vector<std::string> w = split_words(s);
    if (w.empty()) continue;
    const bool indented = isspace((unsigned char)s[0]);
    // Indented lines belong to the latest block, except that an indented "B2:" still opens a new
    // one.
    if (indented && !(w[0].size() > 1 && w[0][0] == 'B' && w[0].back() == ':')) {
      if (blocks.empty()) bad(raw, "quadruple line before any block line");
      BlockText &bt = blocks.back();
      if (w[0] == "live-in") bt.live = s;
      else bt.quads.push_back(s);
      bt.has_quads |= w[0] != "live-in";
      continue;
    }
    if (w[0] == "method" || w[0] == "registers") {
      parse_header(h, w, raw);
      continue;
    }
    if (w[0] == "after") continue;  // "after renumbering by type:" between two dumps
    if (w[0].size() > 1 && w[0][0] == 'B' && w[0].back() == ':') {
      BlockText bt;
      bt.id = (int)number(w[0].substr(1, w[0].size() - 2), raw);
      size_t k = 1;
      std::string items;
      if (k < w.size() && w[k] == "deleted") {
        items += " deleted";
        k++;
      }
      if (k < w.size() && w[k] == "succ") {
        bt.dump_form = true;
        for (k++; k < w.size() && (isdigit((unsigned char)w[k][0]) || w[k][0] == '-'); k++)
          bt.succ.push_back((int32_t)number(w[k], raw));
        // Words after the successor numbers are block items and go on to the graph builder. The
        // block itself is passed as "end", so that its edges are not given twice.
        for (; k < w.size(); k++) items += " " + w[k];
        if (bt.id == 0) {
          has_b0 = true;
          continue;
        }
        graph += w[0] + " end" + items + "\n";
      } else {
        if (bt.id == 0) bad(raw, "the entry pad is made by the builder");
        graph += s + "\n";
      }
      blocks.push_back(bt);
      continue;
    }
    if (w[0] == "dfs") has_dfs = true;
    graph += s + "\n";
  }
  // A dump lists the exit pad as its last block.
  if (has_b0 && !blocks.empty() && blocks.back().dump_form && !blocks.back().has_quads) {
    const std::string last = "B" + std::to_string(blocks.back().id) + ":";
    size_t at = graph.rfind(last);
    // Removes the exit's line from the graph text, newline included. The search runs from the back
    // because this block was added last.
    graph.erase(at, graph.find('\n', at) - at + 1);
    blocks.pop_back();
  }

  minfo *mi = bg_build(graph);
  const MethodBlock *shared = bg_method(h.method);
  // The method gets its own record so that the access flags and argument size set below do not
  // leak into the one bg_method returned.
  auto *mb = (MethodBlock *)walloc(mi, sizeof(MethodBlock));
  // The method's own class: a copy of the fake class with a constant pool of kPoolEntries empty
  // entries (the word three words before a pool names its class).
  auto *cb = (ClassBlock *)walloc(mi, sizeof(ClassBlock));
  memcpy(cb, shared->clazz, sizeof(ClassBlock));
  auto *pool = (uint64_t *)walloc(mi, sizeof(uint64_t) * (kPoolEntries + 3));
  pool[0] = (uint64_t)cb;
  cb->constantpool = pool + 3;
  cb->cp_count = kPoolEntries;
  mb->clazz = cb;
  mb->name = shared->name;
  mb->signature = shared->signature;
  mb->access = uint16_t((h.is_static ? ACC_STATIC : 0) | (h.is_synchronized ? ACC_SYNCHRONIZED : 0));
  if (h.args >= 0) mb->args_size = (uint16_t)h.args;
  mi->mb = mb;
  for (uint32_t b = 0; b < mi->n_bb; b++) mi->bbattr[b]->mb = mb;

  for (const BlockText &bt : blocks)
    if (bt.has_quads) set_code(mi, (uint32_t)bt.id, bt.quads);
  install_successors(mi, blocks);
  derive_counts(mi, h);
  // A "dfs" line in the text fixes the order. Otherwise it is computed here, after the dump-form
  // successors have been installed, since it depends on the edges.
  if (!has_dfs && !regenerate_dfs_list(mi)) bad(text, "no depth-first order");
  for (const BlockText &bt : blocks) {
    if (bt.live.empty()) continue;
    std::vector<std::string> w = split_words(bt.live);
    // The sets must be written without blanks, as in "live-in {0,1} live-out {2} peak 2"; a blank
    // inside the braces changes the word count.
    if (w.size() != 6 || w[2] != "live-out" || w[4] != "peak")
      bad(bt.live, "live-in {..} live-out {..} peak N");
    bbattr *b = mi->bbattr[bt.id];
    b->live_in = live_set(mi, w[1], mi->nlocals, bt.live);
    b->live_out = live_set(mi, w[3], mi->nlocals, bt.live);
    b->live_peak = (uint16_t)number(w[5], bt.live);
  }
  return mi;
}

void qt_free(minfo *mi) { bg_free(mi); }

std::string qt_live_text(const minfo *mi, uint64_t set) {
  const int width = mi->nlocals;
  if (width <= 64) return ref_text(ref_from_word(set, width));
  // For a wide method the word is an address, and 0 means no vector was ever made, so it prints as
  // the empty set and is not followed.
  if (!set) return "{}";
  return ref_text(ref_from_vector(reinterpret_cast<const uint64_t *>(set), width));
}

namespace {

// The attribute's dump line with '!' after every operand whose last-use flag is set.
std::string mark_last_uses(minfo *mi, const cattr *c) {
  std::string s = quad_dump_attr(mi, c);
  if (c->oflags & OF_REMOVED) return s;
  // The double blank separates the head of the dump line from its operands. A line without one is
  // returned unmarked.
  size_t at = s.find("  ");
  if (at == std::string::npos) return s;
  // The marks are in printing order, destination first and then the sources or list nodes, so the
  // k-th mark belongs to the k-th word after the gap.
  std::vector<bool> marks{(c->slot[0].kind & OPND_LAST_USE) != 0};
  const bool list = (c->oflags & OF_NSRC_MASK) == 3;
  if (list) {
    for (const oprand_node *n = quad_oprand_head(const_cast<cattr *>(c)); n; n = n->next)
      marks.push_back((n->kind & OPND_LAST_USE) != 0);
  } else {
    marks.push_back((c->slot[1].kind & OPND_LAST_USE) != 0);
    marks.push_back((c->slot[2].kind & OPND_LAST_USE) != 0);
  }
  std::string out = s.substr(0, at + 2);
  size_t pos = at + 2;
  for (size_t k = 0; k < marks.size() && pos <= s.size(); k++) {
    size_t end = s.find(' ', pos);
    if (end == std::string::npos) end = s.size();
    std::string tok = s.substr(pos, end - pos);
    if (list && tok == "[]") {  // no nodes: nothing to mark
      out += tok;
      pos = end;
      break;
    }
    if (marks[k]) {
      // The mark goes inside the bracket, "i:r4!]", since the parser removes ']' first and then
      // looks for '!' at the end of the operand.
      if (list && k > 0 && tok.back() == ']') tok.insert(tok.size() - 1, "!");
      else tok += "!";
    }
    out += tok;
    pos = end;
    if (k + 1 < marks.size()) {
      out += ' ';
      pos++;
    }
  }
  return out + s.substr(pos);
}

}  // namespace

std::string qt_blocks(minfo *mi) {
  const std::string s = quad_dump_text(mi);
  // Skips the two heading lines of the dump, so that comparisons see the blocks alone.
  size_t at = s.find('\n');
  at = s.find('\n', at + 1);
  return s.substr(at + 1);
}

std::string qt_dump(minfo *mi) {
  std::istringstream in(quad_dump_text(mi));
  std::string line, out;
  uint32_t block = 0;
  while (std::getline(in, line)) {
    unsigned id = 0, index = 0;
    int used = 0;
    // sscanf returns 1 as soon as the number is read, even when the colon is missing. %n is
    // reached after the colon, so a nonzero count shows that the whole pattern matched.
    if (sscanf(line.c_str(), "B%u:%n", &id, &used) == 1 && used > 0) {
      block = id;
      out += line + "\n";
      const bbattr *b = mi->bbattr[id];
      // Pads have no live line, nor do blocks whose three live values are all 0, as before any
      // live sets are computed. The layout printed is the one qt_build reads back.
      if (id > 0 && id + 1 < mi->n_bb && (b->live_in || b->live_out || b->live_peak))
        out += "  live-in " + qt_live_text(mi, b->live_in) + " live-out " +
               qt_live_text(mi, b->live_out) + " peak " + std::to_string(b->live_peak) + "\n";
      continue;
    }
    if (sscanf(line.c_str(), "  %u %n", &index, &used) == 1 && used > 0 &&
        index < mi->bbattr[block]->n_cattr) {
      // The line is made afresh from the record, because the plain dump's text has no last-use
      // marks.
      out += "  " + std::to_string(index) + " " +
             mark_last_uses(mi, mi->bbattr[block]->cattr[index]) + "\n";
      continue;
    }
    out += line + "\n";
  }
  return out;
}
