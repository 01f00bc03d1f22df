// Class-file reader. Every read is bounds-checked: a truncated or inconsistent file is refused with
// the error the JVMS names, never read past its end. The result is an unlinked class
// block whose constant pool, fields and methods are laid out in metadata memory as the compiler
// reads them (see include/vmrecords.h).
#include "vm/classfile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <string_view>


// Turns class-file bytes into a class block by reading the parts strictly in file order, with the
// constant pool first because later parts name things by pool index. A Reader steps through the
// bytes and remembers running off the end, while a Parser adds the pool and the error messages.
// Names are interned through one locked symbol table, so equal names are equal pointers and
// duplicates are found by comparing addresses. The first error put into the ClassError stays, so
// outer code may report again without hiding the cause. The pool helpers accept both unresolved
// and resolved slots, so they also work after parsing.
void vm_class_error(ClassError *err, const char *cls, const char *fmt, ...) {
  if (err->cls) return;  // keep the first error
  err->cls = cls;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(err->msg, sizeof err->msg, fmt, ap);
  va_end(ap);
}

// ---------------------------------------------------------------------------------------------
// Symbols.

namespace {
// Guards the symbols pointer as well as the set's contents, since the set is created on first use.
std::mutex symbol_lock;
std::unordered_set<std::string_view> *symbols;
}  // namespace

// Interns a string: the same bytes give the same address on each call, which is what lets the
// parser compare names with ==. The lock covers both the lookup and the insertion; otherwise two
// threads could each add a copy of one name and get different pointers.
const char *vm_symbol(const char *s, size_t len) {
  std::lock_guard<std::mutex> g(symbol_lock);
  if (!symbols) symbols = new std::unordered_set<std::string_view>(4096);
  auto it = symbols->find(std::string_view(s, len));
  // The key's data can be returned as a C string because the set holds only views of the
  // terminated copies made below.
  if (it != symbols->end()) return it->data();
  char *copy = static_cast<char *>(vm_meta_alloc(len + 1, 8));
  memcpy(copy, s, len);
  copy[len] = 0;
  // The key must view the copy and not s, since the caller's buffer (class-file bytes, for
  // instance) may go away while the set stays.
  symbols->insert(std::string_view(copy, len));
  return copy;
}

const char *vm_symbol(const char *s) { return vm_symbol(s, strlen(s)); }

// ---------------------------------------------------------------------------------------------
// Descriptors.

size_t vm_parse_field_type(const char *s, bool allow_void) {
  // Returns how many characters one type takes, or 0 when it is malformed. Text after the type is
  // not an error here, so a caller that wants the whole string to be one type compares the result
  // with strlen. "[[I" gives 3, "Ljava/lang/String;" gives 18, and "Ix" gives 1.
  size_t i = 0;
  int dims = 0;
  while (s[i] == '[') {
    i++;
    // An array type has at most 255 dimensions; the 256th bracket is refused.
    if (++dims > 255) return 0;
  }
  switch (s[i]) {
    case 'B': case 'C': case 'D': case 'F': case 'I': case 'J': case 'S': case 'Z':
      return i + 1;
    case 'V':
      // Void counts only as a bare return type: "V" gives 1 when allowed, "[V" gives 0 in either
      // case.
      return (allow_void && dims == 0) ? 1 : 0;
    case 'L': {
      size_t j = i + 1;
      while (s[j] && s[j] != ';') {
        if (s[j] == '.' || s[j] == '[') return 0;
        j++;
      }
      // Refuses a name that runs to the end of the string without a semicolon, and the empty name
      // "L;".
      if (s[j] != ';' || j == i + 1) return 0;
      return j + 1;
    }
    default:
      return 0;
  }
}

// Checks a whole method descriptor and counts the argument slots, without the receiver. "(IJ[D)V"
// takes 1 for the int, 2 for the long and 1 for the array reference, so 4. arg_slots may be null
// and is written only on success.
bool vm_parse_method_descriptor(const char *s, int *arg_slots) {
  if (*s != '(') return false;
  size_t i = 1;
  int slots = 0;
  // A missing ')' cannot run past the string: at the terminator vm_parse_field_type returns 0 and
  // the descriptor is refused.
  while (s[i] != ')') {
    size_t n = vm_parse_field_type(s + i, false);
    if (n == 0) return false;
    // Only a plain long or double takes two slots; an array of them starts with '[' and is a
    // single reference.
    slots += (n == 1 && (s[i] == 'J' || s[i] == 'D')) ? 2 : 1;
    i += n;
  }
  i++;
  size_t n = vm_parse_field_type(s + i, true);
  // The return type must end the string, so "(I)Vx" is refused.
  if (n == 0 || s[i + n] != 0) return false;
  if (arg_slots) *arg_slots = slots;
  return true;
}

// The result points into desc and is not a copy, so it lives as long as desc does.
const char *vm_return_type(const char *desc) {
  const char *p = strchr(desc, ')');
  return p ? p + 1 : desc;
}

static uint8_t terse_code(char c) {
  switch (c) {
    case 'L': case '[': return TERSE_REF;
    case 'J': return TERSE_LONG;
    case 'D': return TERSE_DOUBLE;
    case 'F': return TERSE_FLOAT;
    case 'V': return TERSE_VOID;
    // The types int, short, char, byte and boolean all share the int code.
    default: return TERSE_INT;
  }
}

// Encodes a descriptor as one byte per argument (not per slot), then TERSE_END, then the return
// type: "(IJ)V" becomes TERSE_INT, TERSE_LONG, TERSE_END, TERSE_VOID. vm_parse_class calls it only
// after checking the descriptor and the limit of 255 slots, so the cap of 256 arguments is not
// reached from there.
const uint8_t *vm_terse_signature(const char *desc) {
  uint8_t buf[300];
  size_t n = 0;
  const char *p = desc + 1;
  while (*p && *p != ')' && n < 256) {
    buf[n++] = terse_code(*p);
    size_t len = vm_parse_field_type(p, false);
    // Steps over one character when the type does not parse, so that the loop still moves forward.
    p += len ? len : 1;
  }
  buf[n++] = TERSE_END;
  buf[n++] = terse_code(*p ? p[1] : 'V');
  auto *t = static_cast<uint8_t *>(vm_meta_alloc(n, 8));
  memcpy(t, buf, n);
  return t;
}

// ---------------------------------------------------------------------------------------------
// Constant-pool helpers.

const char *vm_cp_utf8(const uint64_t *cp, int index) {
  // Index 0 is refused because cp[0] holds the address of the tag array and not a constant.
  if (index <= 0 || static_cast<uint64_t>(index) >= cp_count(cp)) return nullptr;
  // The mask drops the top bit of the tag, so only the kind of the entry is compared.
  if ((cp_tags(cp)[index] & 0x7f) != CONSTANT_Utf8) return nullptr;
  return reinterpret_cast<const char *>(cp[index]);
}

// A Class, String or member slot is read once: its low bit tells whether it still holds the
// unresolved form (odd) or the resolved pointer (even), whatever the tag byte says at that moment
// (another thread may be resolving the entry; it stores the slot before the tag).
const char *vm_cp_class_name(const uint64_t *cp, int index) {
  if (index <= 0 || static_cast<uint64_t>(index) >= cp_count(cp)) return nullptr;
  if ((cp_tags(cp)[index] & 0x7f) != CONSTANT_Class) return nullptr;
  uint64_t slot = __atomic_load_n(&cp[index], __ATOMIC_RELAXED);
  // An even slot is a class block's address, and the name then comes from that block; a zero slot
  // gives null.
  if (!(slot & 1)) return slot ? reinterpret_cast<ClassBlock *>(slot)->name : nullptr;
  return vm_cp_utf8(cp, cp_unresolved_class_name(slot));
}

// Resolved member slots keep their names through the member block; unresolved ones through the
// NameAndType entry.
bool vm_cp_member(const uint64_t *cp, int index, const char **cls, const char **name, const char **sig) {
  // Each of cls, name and sig may be null when the caller does not need it. A false result leaves
  // them unwritten.
  if (index <= 0 || static_cast<uint64_t>(index) >= cp_count(cp)) return false;
  uint8_t t = cp_tags(cp)[index] & 0x7f;
  if (t != CONSTANT_Fieldref && t != CONSTANT_Methodref && t != CONSTANT_InterfaceMethodref) return false;
  uint64_t slot = __atomic_load_n(&cp[index], __ATOMIC_RELAXED);
  if (!(slot & 1)) {
    // Field and method blocks share their first three words: class, signature, name.
    auto *fb = reinterpret_cast<FieldBlock *>(slot);
    if (cls) *cls = fb->clazz->name;
    if (name) *name = fb->name;
    if (sig) *sig = fb->signature;
    return true;
  }
  // The slot read above is used for both the NameAndType and the class index, so the two belong
  // together even if another thread resolves the entry meanwhile.
  int nat = cp_unresolved_member_nat(slot);
  if (nat <= 0 || static_cast<uint64_t>(nat) >= cp_count(cp) || (cp_tags(cp)[nat] & 0x7f) != CONSTANT_NameAndType)
    return false;
  if (cls) *cls = vm_cp_class_name(cp, cp_unresolved_member_class(slot));
  if (name) *name = vm_cp_utf8(cp, cp_nat_name(cp[nat]));
  if (sig) *sig = vm_cp_utf8(cp, cp_nat_sig(cp[nat]));
  return true;
}

// ---------------------------------------------------------------------------------------------
// The reader.

namespace {

constexpr const char *CFE = "java/lang/ClassFormatError";

// Big-endian cursor over a byte range it does not own. Once a read fails, bad stays set and later
// reads give 0 or null, so callers may do several reads and test bad once, before they use the
// values.
struct Reader {
  const uint8_t *p, *end;
  bool bad = false;
  // Compares n with the bytes left rather than computing p + n, which could pass the end of the
  // buffer for a length such as 0xFFFFFFFF.
  bool has(size_t n) const { return !bad && static_cast<size_t>(end - p) >= n; }
  uint8_t u1() {
    if (!has(1)) { bad = true; return 0; }
    return *p++;
  }
  uint16_t u2() {
    if (!has(2)) { bad = true; p = end; return 0; }
    // The high byte comes first: 0x01 0x02 reads as 258.
    uint16_t v = static_cast<uint16_t>(p[0] << 8 | p[1]);
    p += 2;
    return v;
  }
  uint32_t u4() {
    if (!has(4)) { bad = true; p = end; return 0; }
    // The bytes are widened to unsigned before the shift; a byte of 0x80 or more shifted by 24 as
    // an int would reach the sign bit.
    uint32_t v = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                 static_cast<uint32_t>(p[2]) << 8 | p[3];
    p += 4;
    return v;
  }
  // Returns a pointer into the input, not a copy, so whatever must outlive the input has to be
  // copied by the caller.
  const uint8_t *bytes(size_t n) {
    if (!has(n)) { bad = true; p = end; return nullptr; }
    const uint8_t *r = p;
    p += n;
    return r;
  }
};

// State shared by the steps of one parse. major must be set before parse_cp, which uses it to
// judge tags, and parse_cp must succeed before tag and utf8 can find entries. The methods that
// report an error return false, so a caller can report and leave in one statement.
struct Parser {
  ClassError *err;
  Reader r;
  const char *name = "?";  // class name for messages, once known
  uint16_t major = 0;
  uint16_t cp_n = 0;
  uint64_t *cp = nullptr;
  uint8_t *tags = nullptr;

  bool truncated() {
    vm_class_error(err, CFE, "Truncated class file");
    return false;
  }
  bool fail(const char *fmt, const char *a = nullptr, const char *b = nullptr) {
    char buf[400];
    snprintf(buf, sizeof buf, fmt, a ? a : "", b ? b : "");
    vm_class_error(err, CFE, "%s in class file %s", buf, name);
    return false;
  }
  bool bad_index(unsigned idx) {
    vm_class_error(err, CFE, "Invalid constant pool index %u in class file %s", idx, name);
    return false;
  }
  // Gives 0 for index 0 and for an index outside the pool, so comparing the result with a constant
  // kind also does the range check.
  uint8_t tag(unsigned i) const { return i > 0 && i < cp_n ? (tags[i] & 0x7f) : 0; }
  const char *utf8(unsigned i) const { return tag(i) == CONSTANT_Utf8 ? reinterpret_cast<const char *>(cp[i]) : nullptr; }

  // A field's or method's head: access flags, name, signature and attribute count. False, with
  // the error reported, when the file ends early or the name or signature is no Utf8 entry.
  struct Member {
    uint16_t access, n_attributes;
    const char *name, *signature;
  };
  bool member(Member *m) {
    m->access = r.u2();
    uint16_t ni = r.u2();
    uint16_t si = r.u2();
    m->n_attributes = r.u2();
    // Checked before the names are looked up, so a short file is reported as truncated and not as
    // a bad index 0.
    if (r.bad) return truncated();
    m->name = utf8(ni);
    m->signature = utf8(si);
    if (!m->name) return bad_index(ni);
    if (!m->signature) return bad_index(si);
    return true;
  }
  // An attribute's name, length and body, read from in. False, with the error reported, when
  // it ends early or the name is no Utf8 entry.
  struct Attribute {
    const char *name;
    uint32_t length;
    const uint8_t *body;
  };
  // Moves in past the whole attribute, even one the caller does not know; skipping an attribute
  // therefore needs no further code. The body still points into the input.
  bool attribute(Reader &in, Attribute *a) {
    uint16_t an = in.u2();
    a->length = in.u4();
    a->body = in.bytes(a->length);
    if (in.bad) return truncated();
    a->name = utf8(an);
    if (!a->name) return bad_index(an);
    return true;
  }

  bool parse_cp();
  bool check_cp();
};

// Modified UTF-8 as class files use it: no zero bytes, no 4-byte forms, well-formed sequences.
bool valid_mutf8(const uint8_t *s, size_t n) {
  // A zero character is accepted only in its two-byte form C0 80. Since no raw zero byte gets
  // through, strlen and strcmp see the whole of each name taken from the pool.
  for (size_t i = 0; i < n;) {
    uint8_t c = s[i];
    if (c == 0 || c >= 0xf0) return false;
    if (c < 0x80) { i++; continue; }
    if ((c & 0xe0) == 0xc0) {
      if (i + 1 >= n || (s[i + 1] & 0xc0) != 0x80) return false;
      i += 2;
    } else if ((c & 0xf0) == 0xe0) {
      if (i + 2 >= n || (s[i + 1] & 0xc0) != 0x80 || (s[i + 2] & 0xc0) != 0x80) return false;
      i += 3;
    } else {
      // Reached by a continuation byte (0x80 to 0xBF) standing where a sequence should start.
      return false;
    }
  }
  return true;
}

// First pass over the pool: stores each entry in packed form without following its indices,
// because an entry may refer to one further on. check_cp does that afterwards.
bool Parser::parse_cp() {
  // The count is one more than the highest index, so a pool without entries has 1 and 0 is
  // invalid.
  cp_n = r.u2();
  if (r.bad) return truncated();
  if (cp_n == 0) {
    vm_class_error(err, CFE, "Illegal constant pool size %u in class file %s", cp_n, name);
    return false;
  }
  // Three words go in front of the pool, so a count of 10 takes 13 words. cp[-1] holds the count,
  // cp[-3] later gets the class block, and cp[0] holds the tag array.
  auto *raw = static_cast<uint64_t *>(vm_meta_alloc(8ull * (cp_n + 3), 8));
  cp = raw + 3;
  tags = static_cast<uint8_t *>(vm_meta_alloc(cp_n, 8));
  cp[-1] = cp_n;
  cp[0] = reinterpret_cast<uint64_t>(tags);
  for (unsigned i = 1; i < cp_n; i++) {
    uint8_t t = r.u1();
    if (r.bad) return truncated();
    switch (t) {
      case CONSTANT_Utf8: {
        uint16_t len = r.u2();
        const uint8_t *b = r.bytes(len);
        if (r.bad) return truncated();
        if (!valid_mutf8(b, len)) {
          vm_class_error(err, CFE, "Illegal UTF8 string in constant pool in class file %s", name);
          return false;
        }
        // Interned because the input buffer need not outlive the class. Names can from here on be
        // compared by address.
        cp[i] = reinterpret_cast<uint64_t>(vm_symbol(reinterpret_cast<const char *>(b), len));
        tags[i] = CONSTANT_Utf8;
        break;
      }
      case CONSTANT_Integer:
      case CONSTANT_Float: {
        uint32_t v = r.u4();
        // The 32-bit value sits in the upper half of the slot: 5 is stored as 0x0000000500000000.
        cp[i] = static_cast<uint64_t>(v) << 32;
        tags[i] = t | CP_RESOLVED;
        break;
      }
      case CONSTANT_Long:
      case CONSTANT_Double: {
        uint64_t hi = r.u4();
        uint64_t lo = r.u4();
        // These constants take two indices. With a count of 5, one at index 4 is refused because
        // its second half would be index 5, outside the pool.
        if (i + 1 >= cp_n) {
          vm_class_error(err, CFE, "Invalid constant pool entry %u in class file %s", i, name);
          return false;
        }
        cp[i] = hi << 32 | lo;
        tags[i] = t | CP_RESOLVED;
        // Steps onto the second half, which gets no kind of its own, so the loop does not read a
        // tag for it.
        i++;
        cp[i] = 0;
        tags[i] = CP_RESOLVED;
        break;
      }
      case CONSTANT_Class:
      case CONSTANT_String:
      case 16: {  // MethodType
        uint16_t idx = r.u2();
        // The set low bit marks the slot as unresolved, and the index sits in bits 16 to 31: index
        // 7 is stored as 0x70001.
        cp[i] = static_cast<uint64_t>(idx) << 16 | 1;
        tags[i] = t;
        break;
      }
      case CONSTANT_Fieldref:
      case CONSTANT_Methodref:
      case CONSTANT_InterfaceMethodref:
      case 18: {  // InvokeDynamic: bootstrap index, NameAndType
        uint16_t c = r.u2();
        uint16_t nat = r.u2();
        // Class index in the top 16 bits, NameAndType index in bits 16 to 31, low bit set for
        // unresolved: 3 and 9 give 0x0003000000090001.
        cp[i] = static_cast<uint64_t>(c) << 48 | static_cast<uint64_t>(nat) << 16 | 1;
        tags[i] = t;
        break;
      }
      case CONSTANT_NameAndType: {
        uint16_t n = r.u2();
        uint16_t s = r.u2();
        // Name index in the top 16 bits and signature index in the next 16. This slot has no
        // unresolved mark in its low bit.
        cp[i] = static_cast<uint64_t>(n) << 48 | static_cast<uint64_t>(s) << 32;
        tags[i] = t;
        break;
      }
      case 15: {  // MethodHandle: kind, reference
        uint8_t kind = r.u1();
        uint16_t ref = r.u2();
        cp[i] = static_cast<uint64_t>(kind) << 48 | static_cast<uint64_t>(ref) << 16 | 1;
        tags[i] = t;
        break;
      }
      default:
        vm_class_error(err, CFE, "Unknown constant tag %u in class file %s", t, name);
        return false;
    }
    // These three kinds exist only from class file version 51 on; in an older file they are as
    // unknown as any other tag.
    if ((t == 15 || t == 16 || t == 18) && major < 51) {
      vm_class_error(err, CFE, "Unknown constant tag %u in class file %s", t, name);
      return false;
    }
    // Catches the fixed-size entries, whose reads above gave zeros when the file ended early.
    if (r.bad) return truncated();
  }
  return true;
}

// Cross-references between entries: each index names an entry of the right kind.
bool Parser::check_cp() {
  for (unsigned i = 1; i < cp_n; i++) {
    uint64_t s = cp[i];
    // Numeric constants carry CP_RESOLVED in their tag and fall to the default case; they refer to
    // nothing.
    switch (tags[i]) {
      case CONSTANT_Class: {
        unsigned n = cp_unresolved_class_name(s);
        const char *u = utf8(n);
        if (!u) return bad_index(n);
        // An array class is named by a descriptor that must fill the whole string: "[I" passes,
        // "[Ix" does not. Any other name must be non-empty and free of ';' and '['.
        if (u[0] == '[' ? vm_parse_field_type(u, false) != strlen(u) : (u[0] == 0 || strchr(u, ';') || strchr(u, '['))) {
          vm_class_error(err, CFE, "Illegal class name \"%s\" in class file %s", u, name);
          return false;
        }
        break;
      }
      case CONSTANT_String:
      case 16:
        if (!utf8(static_cast<unsigned>(s >> 16 & 0xffff))) return bad_index(static_cast<unsigned>(s >> 16 & 0xffff));
        break;
      case CONSTANT_Fieldref:
      case CONSTANT_Methodref:
      case CONSTANT_InterfaceMethodref: {
        unsigned c = cp_unresolved_member_class(s), nat = cp_unresolved_member_nat(s);
        if (tag(c) != CONSTANT_Class) return bad_index(c);
        if (tag(nat) != CONSTANT_NameAndType) return bad_index(nat);
        const char *mn = utf8(cp_nat_name(cp[nat]));
        const char *ms = utf8(cp_nat_sig(cp[nat]));
        if (!mn || !ms) return bad_index(nat);
        // The kind of reference decides how the signature is read: a field type that fills the
        // string, or a full method descriptor.
        bool ok = tags[i] == CONSTANT_Fieldref ? vm_parse_field_type(ms, false) == strlen(ms)
                                               : vm_parse_method_descriptor(ms, nullptr);
        if (!ok) {
          vm_class_error(err, CFE, "%s \"%s\" in class %s has illegal signature \"%s\"",
                         tags[i] == CONSTANT_Fieldref ? "Field" : "Method", mn, name, ms);
          return false;
        }
        // The only method name starting with '<' that may be referred to is <init>; in particular,
        // no reference can name <clinit>.
        if (tags[i] != CONSTANT_Fieldref && mn[0] == '<' && strcmp(mn, "<init>") != 0) {
          vm_class_error(err, CFE, "Illegal method name \"%s\" in class %s", mn, name);
          return false;
        }
        break;
      }
      case CONSTANT_NameAndType:
        if (!utf8(cp_nat_name(s))) return bad_index(cp_nat_name(s));
        if (!utf8(cp_nat_sig(s))) return bad_index(cp_nat_sig(s));
        break;
      case 15: {
        unsigned kind = static_cast<unsigned>(s >> 48 & 0xff), ref = static_cast<unsigned>(s >> 16 & 0xffff);
        if (kind < 1 || kind > 9) {
          vm_class_error(err, CFE, "Bad method handle kind at constant pool index %u in class file %s", i, name);
          return false;
        }
        uint8_t rt = tag(ref);
        if (rt != CONSTANT_Fieldref && rt != CONSTANT_Methodref && rt != CONSTANT_InterfaceMethodref) return bad_index(ref);
        break;
      }
      case 18: {
        unsigned nat = cp_unresolved_member_nat(s);
        if (tag(nat) != CONSTANT_NameAndType) return bad_index(nat);
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// Applies to names being declared. The angle brackets are restricted for methods only: "a<b" is a
// legal field name but not a legal method name.
bool valid_unqualified_name(const char *s, bool method) {
  if (!*s) return false;
  if (method && s[0] == '<') return strcmp(s, "<init>") == 0 || strcmp(s, "<clinit>") == 0;
  for (const char *p = s; *p; p++)
    if (*p == '.' || *p == ';' || *p == '[' || *p == '/' || (method && (*p == '<' || *p == '>'))) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ClassBlock *vm_parse_class(const uint8_t *data, size_t len, const char *expected_name, ClassError *err) {
  // Returns the new class block, or null with err filled in. expected_name may be null; when
  // given, it is both the name used in messages until the file's own is known and the name the
  // file must declare.
  Parser P{err, Reader{data, data + len}};
  Reader &r = P.r;
  if (expected_name) P.name = expected_name;
  uint32_t magic = r.u4();
  if (r.bad) { P.truncated(); return nullptr; }
  if (magic != 0xCAFEBABE) {
    vm_class_error(err, CFE, "Incompatible magic value %u in class file %s", magic, P.name);
    return nullptr;
  }
  uint16_t minor = r.u2();
  P.major = r.u2();
  if (r.bad) { P.truncated(); return nullptr; }
  // Tested before the pool is read, so a newer file is reported by its version and not by a
  // constant tag this reader does not know.
  if (P.major < 45 || P.major > 52) {
    if (P.major > 52)
      vm_class_error(err, "java/lang/UnsupportedClassVersionError",
                     "%s has been compiled by a more recent version of the Java Runtime (class file "
                     "version %u.%u), this version of the Java Runtime only recognizes class file "
                     "versions up to 52.0", P.name, P.major, minor);
    else
      vm_class_error(err, "java/lang/UnsupportedClassVersionError",
                     "%s (class file version %u.%u) was compiled with an invalid major version", P.name, P.major, minor);
    return nullptr;
  }
  if (!P.parse_cp() || !P.check_cp()) return nullptr;
  uint64_t *cp = P.cp;

  uint16_t access = r.u2();
  uint16_t this_idx = r.u2();
  uint16_t super_idx = r.u2();
  if (r.bad) { P.truncated(); return nullptr; }
  if (P.tag(this_idx) != CONSTANT_Class) {
    vm_class_error(err, CFE, "Invalid this class index %u in constant pool in class file %s", this_idx, P.name);
    return nullptr;
  }
  const char *cname = vm_cp_class_name(cp, this_idx);
  if (cname[0] == '[') {
    vm_class_error(err, CFE, "Illegal class name \"%s\" in class file %s", cname, P.name);
    return nullptr;
  }
  // The file is well formed but defines another class than the one asked for, which is a different
  // error from a format error.
  if (expected_name && strcmp(cname, expected_name) != 0) {
    vm_class_error(err, "java/lang/NoClassDefFoundError", "%s (wrong name: %s)", expected_name, cname);
    return nullptr;
  }
  P.name = cname;
  bool is_object = strcmp(cname, "java/lang/Object") == 0;
  bool is_interface = access & ACC_INTERFACE;
  // An interface must be abstract and not final; a class must not be both final and abstract.
  if (is_interface ? ((access & ACC_ABSTRACT) == 0 || (access & (ACC_FINAL | ACC_SUPER | 0x4000)))
                   : ((access & (ACC_FINAL | ACC_ABSTRACT)) == (ACC_FINAL | ACC_ABSTRACT) || (access & 0x2000))) {
    // Before version 50 an interface fails here only if it is final. For example, a version 49
    // interface with flags 0x0201 is accepted and goes on as 0x0601.
    if (P.major >= 50 || !is_interface || (access & ACC_FINAL)) {
      vm_class_error(err, CFE, "Illegal class modifiers in class %s: 0x%X", cname, access);
      return nullptr;
    }
    access |= ACC_ABSTRACT;  // old class files may omit ACC_ABSTRACT on interfaces
  }
  const char *super_name = nullptr;
  // java/lang/Object must have no superclass, and every other class, interfaces included, must
  // name one.
  if (super_idx == 0) {
    if (!is_object) {
      vm_class_error(err, CFE, "Invalid superclass index 0 in class file %s", cname);
      return nullptr;
    }
  } else {
    if (P.tag(super_idx) != CONSTANT_Class || is_object) {
      vm_class_error(err, CFE, "Invalid superclass index %u in class file %s", super_idx, cname);
      return nullptr;
    }
    super_name = vm_cp_class_name(cp, super_idx);
    if (super_name[0] == '[') {
      vm_class_error(err, CFE, "Invalid superclass index %u in class file %s", super_idx, cname);
      return nullptr;
    }
    if (is_interface && strcmp(super_name, "java/lang/Object") != 0) {
      vm_class_error(err, CFE, "Interfaces must have java.lang.Object as superclass in class file %s", cname);
      return nullptr;
    }
  }

  // The block starts 8 bytes into a 16-aligned allocation, which leaves the word before it free
  // for the size stored next.
  auto *cb = static_cast<ClassBlock *>(static_cast<void *>(static_cast<uint8_t *>(vm_meta_alloc(CLASSBLOCK_ALLOC_SIZE, 16)) + 8));
  reinterpret_cast<uint64_t *>(cb)[-1] = CLASSBLOCK_ALLOC_SIZE;
  auto *ci = static_cast<ClassInfo *>(vm_meta_alloc(sizeof(ClassInfo), 8));
  cb->vm_d0 = reinterpret_cast<uint64_t>(ci);
  ci->major_version = P.major;
  ci->kind = KIND_CLASS;
  cb->name = cname;
  cb->super_name = super_name;
  cb->access = access & ACC_CLASSFILE_MASK;
  // A first value; an InnerClasses entry for this class replaces it further down.
  ci->modifiers = static_cast<uint16_t>(access & 0x7fff & ~ACC_SUPER);
  cb->constantpool = cp;
  cb->cp_count = P.cp_n;
  // Links the pool back to its class through one of the words reserved in front of it.
  cp[-3] = reinterpret_cast<uint64_t>(cb);

  // Interfaces.
  uint16_t n_if = r.u2();
  if (r.bad) { P.truncated(); return nullptr; }
  cb->n_interfaces = n_if;
  // The extra two bytes keep the request above zero when there are no interfaces.
  cb->interfaces = static_cast<uint16_t *>(vm_meta_alloc(2ull * n_if + 2, 8));
  for (unsigned i = 0; i < n_if; i++) {
    uint16_t idx = r.u2();
    if (r.bad) { P.truncated(); return nullptr; }
    if (P.tag(idx) != CONSTANT_Class || vm_cp_class_name(cp, idx)[0] == '[') {
      vm_class_error(err, CFE, "Interface name has bad constant pool index %u in class file %s", idx, cname);
      return nullptr;
    }
    // Compares interned names rather than pool indices, because two different Class entries may
    // name the same interface.
    for (unsigned j = 0; j < i; j++)
      if (vm_cp_class_name(cp, cb->interfaces[j]) == vm_cp_class_name(cp, idx)) {
        vm_class_error(err, CFE, "Duplicate interface name \"%s\" in class file %s", vm_cp_class_name(cp, idx), cname);
        return nullptr;
      }
    // Keeps the pool index, not a class: nothing is loaded while parsing.
    cb->interfaces[i] = idx;
  }

  // Fields.
  uint16_t n_fields = r.u2();
  if (r.bad) { P.truncated(); return nullptr; }
  cb->n_fields = n_fields;
  cb->fields = static_cast<FieldBlock *>(vm_meta_alloc(sizeof(FieldBlock) * (n_fields ? n_fields : 1), 8));
  for (unsigned i = 0; i < n_fields; i++) {
    FieldBlock *fb = &cb->fields[i];
    Parser::Member m;
    if (!P.member(&m)) return nullptr;
    uint16_t facc = m.access, nattr = m.n_attributes;
    const char *fname = m.name, *fsig = m.signature;
    if (!valid_unqualified_name(fname, false)) {
      vm_class_error(err, CFE, "Illegal field name \"%s\" in class %s", fname, cname);
      return nullptr;
    }
    if (vm_parse_field_type(fsig, false) != strlen(fsig)) {
      vm_class_error(err, CFE, "Field \"%s\" in class %s has illegal signature \"%s\"", fname, cname, fsig);
      return nullptr;
    }
    // Counts the visibility flags, of which at most one may be set; none means package access.
    int vis = (facc & ACC_PUBLIC ? 1 : 0) + (facc & ACC_PRIVATE ? 1 : 0) + (facc & ACC_PROTECTED ? 1 : 0);
    // A field cannot be both final and volatile, and an interface field must be public, static and
    // final.
    if (vis > 1 || (facc & (ACC_FINAL | ACC_VOLATILE)) == (ACC_FINAL | ACC_VOLATILE) ||
        (is_interface && (facc & (ACC_PUBLIC | ACC_STATIC | ACC_FINAL)) != (ACC_PUBLIC | ACC_STATIC | ACC_FINAL))) {
      vm_class_error(err, CFE, "Illegal field modifiers in class %s: 0x%X", cname, facc);
      return nullptr;
    }
    // Pointer comparison is enough because both strings are interned. The signature counts too, so
    // two fields may share a name if their types differ.
    for (unsigned j = 0; j < i; j++)
      if (cb->fields[j].name == fname && cb->fields[j].signature == fsig) {
        vm_class_error(err, CFE, "Duplicate field name \"%s\" with signature \"%s\" in class file %s", fname, fsig, cname);
        return nullptr;
      }
    fb->clazz = cb;
    fb->name = fname;
    fb->signature = fsig;
    fb->access = facc & ACC_CLASSFILE_MASK;
    for (unsigned a = 0; a < nattr; a++) {
      Parser::Attribute at;
      if (!P.attribute(r, &at)) return nullptr;
      const char *aname = at.name;
      uint32_t alen = at.length;
      const uint8_t *body = at.body;
      // On a field that is not static the attribute is passed over without checks.
      if (strcmp(aname, "ConstantValue") == 0 && (facc & ACC_STATIC)) {
        if (alen != 2) {
          vm_class_error(err, CFE, "Wrong size %u for field's ConstantValue attribute in class file %s", alen, cname);
          return nullptr;
        }
        // A non-zero vm_1a means an earlier attribute set it. That is a reliable mark because
        // index 0 has no valid tag and so is never stored; it relies on the memory starting out
        // zeroed.
        if (fb->vm_1a) {
          vm_class_error(err, CFE, "Duplicate ConstantValue attribute in class file %s", cname);
          return nullptr;
        }
        uint16_t cv = static_cast<uint16_t>(body[0] << 8 | body[1]);
        uint8_t t = P.tag(cv);
        char c = fsig[0];
        // The constant's kind must match the field's type; the five int-like types all take an
        // Integer constant.
        bool ok = (t == CONSTANT_Integer && (c == 'I' || c == 'S' || c == 'C' || c == 'B' || c == 'Z')) ||
                  (t == CONSTANT_Float && c == 'F') || (t == CONSTANT_Long && c == 'J') ||
                  (t == CONSTANT_Double && c == 'D') || (t == CONSTANT_String && strcmp(fsig, "Ljava/lang/String;") == 0);
        if (!ok) {
          vm_class_error(err, CFE, "Inconsistent constant value type in class file %s", cname);
          return nullptr;
        }
        fb->vm_1a = cv;
      }
    }
  }

  // Methods.
  uint16_t n_methods = r.u2();
  if (r.bad) { P.truncated(); return nullptr; }
  cb->n_methods = n_methods;
  cb->methods = static_cast<MethodBlock *>(vm_meta_alloc(sizeof(MethodBlock) * (n_methods ? n_methods : 1), 64));
  uint16_t n_natives = 0;
  for (unsigned i = 0; i < n_methods; i++) {
    MethodBlock *mb = &cb->methods[i];
    Parser::Member m;
    if (!P.member(&m)) return nullptr;
    uint16_t macc = m.access, nattr = m.n_attributes;
    const char *mname = m.name, *msig = m.signature;
    if (!valid_unqualified_name(mname, true)) {
      vm_class_error(err, CFE, "Illegal method name \"%s\" in class %s", mname, cname);
      return nullptr;
    }
    int arg_slots = 0;
    // Besides being well formed, the descriptor of <init> or <clinit> must return void, and from
    // version 51 on <clinit> must take no arguments.
    if (!vm_parse_method_descriptor(msig, &arg_slots) ||
        (mname[0] == '<' && vm_return_type(msig)[0] != 'V') ||
        (strcmp(mname, "<clinit>") == 0 && msig[1] != ')' && P.major >= 51)) {
      vm_class_error(err, CFE, "Method \"%s\" in class %s has illegal signature \"%s\"", mname, cname, msig);
      return nullptr;
    }
    bool is_clinit = strcmp(mname, "<clinit>") == 0;
    // Done before the modifier checks and the argument count, so that <clinit> is judged as static
    // and gets no receiver slot.
    if (is_clinit) macc = (macc & (ACC_STRICT)) | ACC_STATIC;  // other flags of <clinit> are ignored
    int vis = (macc & ACC_PUBLIC ? 1 : 0) + (macc & ACC_PRIVATE ? 1 : 0) + (macc & ACC_PROTECTED ? 1 : 0);
    bool bad_mods = vis > 1;
    if (macc & ACC_ABSTRACT) {
      if (macc & (ACC_FINAL | ACC_NATIVE | ACC_PRIVATE | ACC_STATIC | ACC_STRICT | ACC_SYNCHRONIZED)) bad_mods = true;
    }
    if (is_interface && !is_clinit) {
      // Before version 52 interface methods had to be public and abstract. From 52 on they may
      // have bodies, but must be public or private.
      if (P.major < 52 && (macc & (ACC_PUBLIC | ACC_ABSTRACT)) != (ACC_PUBLIC | ACC_ABSTRACT)) bad_mods = true;
      if (P.major >= 52 && (macc & (ACC_PUBLIC | ACC_PRIVATE)) == 0) bad_mods = true;
    }
    if (strcmp(mname, "<init>") == 0 && (is_interface || (macc & (ACC_STATIC | ACC_FINAL | ACC_SYNCHRONIZED | ACC_NATIVE | ACC_ABSTRACT)))) bad_mods = true;
    if (bad_mods) {
      vm_class_error(err, CFE, "Method %s in class %s has illegal modifiers: 0x%X", mname, cname, macc);
      return nullptr;
    }
    for (unsigned j = 0; j < i; j++)
      if (cb->methods[j].name == mname && cb->methods[j].signature == msig) {
        vm_class_error(err, CFE, "Duplicate method name \"%s\" with signature \"%s\" in class file %s", mname, msig, cname);
        return nullptr;
      }
    mb->clazz = cb;
    mb->name = mname;
    mb->signature = msig;
    mb->access = macc & ACC_CLASSFILE_MASK;
    mb->vm_method_index = static_cast<uint16_t>(i);
    mb->mt_index = MT_INDEX_NONE;
    // An instance method has one more slot for its receiver: "(IJ)V" takes 4, or 3 when static.
    mb->args_size = static_cast<uint16_t>(arg_slots + ((macc & ACC_STATIC) ? 0 : 1));
    // The limit of 255 includes the receiver. It has to be tested before vm_terse_signature, whose
    // buffer is of fixed size.
    if (mb->args_size > 255) {
      vm_class_error(err, CFE, "Too many arguments in method signature in class file %s", cname);
      return nullptr;
    }
    // Stands for methods without code; a Code attribute replaces it with its own limit.
    mb->nlocals = mb->args_size;
    mb->terse_signature = vm_terse_signature(msig);
    // Native methods are numbered from 0 in file order, so the final count is the size of the
    // native table allocated below.
    if (macc & ACC_NATIVE) mb->native_index = n_natives++;
    bool have_code = false;
    for (unsigned a = 0; a < nattr; a++) {
      Parser::Attribute at;
      if (!P.attribute(r, &at)) return nullptr;
      const char *aname = at.name;
      uint32_t alen = at.length;
      const uint8_t *body = at.body;
      if (strcmp(aname, "Code") != 0) continue;
      if (have_code) {
        vm_class_error(err, CFE, "Multiple Code attributes in class file %s", cname);
        return nullptr;
      }
      have_code = true;
      if (macc & (ACC_NATIVE | ACC_ABSTRACT)) {
        vm_class_error(err, CFE, "Code attribute in native or abstract methods in class file %s", cname);
        return nullptr;
      }
      // A separate reader limited to the attribute's body, so that a bad length inside it cannot
      // run into the next method.
      Reader c{body, body + alen};
      // Files before version 45.3 use narrower fields here: one byte each for the two limits and
      // two for the code length, instead of two, two and four.
      uint16_t max_stack = P.major == 45 && minor < 3 ? c.u1() : c.u2();
      uint16_t max_locals = P.major == 45 && minor < 3 ? c.u1() : c.u2();
      uint32_t code_len = P.major == 45 && minor < 3 ? c.u2() : c.u4();
      if (c.bad) { P.truncated(); return nullptr; }
      // The upper bound also makes the length fit the 16-bit code_length.
      if (code_len == 0 || code_len >= 65536) {
        vm_class_error(err, CFE, "Invalid method Code length %u in class file %s", code_len, cname);
        return nullptr;
      }
      const uint8_t *code = c.bytes(code_len);
      uint16_t n_exc = c.u2();
      if (c.bad) { P.truncated(); return nullptr; }
      // The arguments arrive in the first locals, so there must be at least as many locals as
      // argument slots.
      if (max_locals < mb->args_size) {
        vm_class_error(err, CFE, "Arguments can't fit into locals in class file %s", cname);
        return nullptr;
      }
      // The profile-trace area (zeroed, at least ceil(len/4) + 8 bytes) precedes the bytecode,
      // which starts 8-aligned and is copied verbatim.
      uint64_t area = ((code_len + 3) / 4 + 8 + 7) & ~7ull;
      // For 10 bytes of code the area needs 3 + 8 = 11 bytes and is rounded up to 16, so the code
      // starts at mem + 16. Eight more bytes are reserved after the code.
      auto *mem = static_cast<uint8_t *>(vm_meta_alloc(area + code_len + 8, 8));
      mb->code = mem + area;
      memcpy(mb->code, code, code_len);
      mb->code_length = static_cast<uint16_t>(code_len);
      mb->maxstack = max_stack;
      mb->nlocals = max_locals;
      mb->exception_table_length = n_exc;
      mb->exception_table = static_cast<ExceptionEntry *>(vm_meta_alloc(8ull * (n_exc ? n_exc : 1), 8));
      for (unsigned e = 0; e < n_exc; e++) {
        ExceptionEntry &x = mb->exception_table[e];
        x.start_pc = c.u2();
        x.end_pc = c.u2();
        x.handler_pc = c.u2();
        x.catch_type = c.u2();
        if (c.bad) { P.truncated(); return nullptr; }
        // The end is exclusive and may equal the code length, whereas the handler must be an
        // offset within the code.
        if (x.start_pc >= x.end_pc || x.end_pc > code_len) {
          vm_class_error(err, CFE, "Illegal exception table range in class file %s", cname);
          return nullptr;
        }
        if (x.handler_pc >= code_len) {
          vm_class_error(err, CFE, "Illegal exception table handler in class file %s", cname);
          return nullptr;
        }
        // Type 0 is legal and means the handler catches everything, so only other values must name
        // a class.
        if (x.catch_type && P.tag(x.catch_type) != CONSTANT_Class) {
          vm_class_error(err, CFE, "Catch type in exception table has bad constant type in class file %s", cname);
          return nullptr;
        }
      }
      uint16_t n_cattr = c.u2();
      if (c.bad) { P.truncated(); return nullptr; }
      for (unsigned ca = 0; ca < n_cattr; ca++) {
        Parser::Attribute at;
        if (!P.attribute(c, &at)) return nullptr;
        const char *caname = at.name;
        uint32_t calen = at.length;
        const uint8_t *cbody = at.body;
        if (strcmp(caname, "StackMapTable") == 0 && P.major >= 50) {
          // Kept for the verifier: the length, then the attribute's bytes.
          if (!ci->stack_maps)
            ci->stack_maps = static_cast<const uint8_t **>(vm_meta_alloc(sizeof(uint8_t *) * (n_methods ? n_methods : 1), 8));
          // The array exists only once some method has a table, and is indexed like the methods. A
          // null entry means no table so far, which relies on zeroed memory.
          if (ci->stack_maps[i]) {
            vm_class_error(err, CFE, "Multiple StackMapTable attributes in class file %s", cname);
            return nullptr;
          }
          auto *copy = static_cast<uint8_t *>(vm_meta_alloc(4ull + calen, 8));
          // The length is written high byte first, as in the class file: 300 becomes 00 00 01 2C.
          copy[0] = static_cast<uint8_t>(calen >> 24);
          copy[1] = static_cast<uint8_t>(calen >> 16);
          copy[2] = static_cast<uint8_t>(calen >> 8);
          copy[3] = static_cast<uint8_t>(calen);
          memcpy(copy + 4, cbody, calen);
          ci->stack_maps[i] = copy;
          continue;
        }
        if (strcmp(caname, "LineNumberTable") != 0) continue;
        Reader l{cbody, cbody + calen};
        uint16_t n_lines = l.u2();
        // The length must match exactly: 3 lines need 2 + 12 = 14 bytes. The reads in the loop
        // below can therefore not fail.
        if (l.bad || calen != 2u + 4u * n_lines) {
          vm_class_error(err, CFE, "Wrong size %u for LineNumberTable attribute in class file %s", calen, cname);
          return nullptr;
        }
        // A method may have several of these tables. Each new one is joined to the earlier lines
        // in a larger array.
        auto *lines = static_cast<LineEntry *>(vm_meta_alloc(4ull * (mb->line_table_length + n_lines) + 4, 8));
        if (mb->line_table_length) memcpy(lines, mb->line_table, 4ull * mb->line_table_length);
        for (unsigned k = 0; k < n_lines; k++) {
          LineEntry &le = lines[mb->line_table_length + k];
          le.start_pc = l.u2();
          le.line = l.u2();
          if (le.start_pc >= code_len) {
            vm_class_error(err, CFE, "Invalid pc in LineNumberTable in class file %s", cname);
            return nullptr;
          }
        }
        mb->line_table = lines;
        mb->line_table_length = static_cast<uint16_t>(mb->line_table_length + n_lines);
      }
      // The parts of the attribute must fill its stated length; leftover bytes mean that a length
      // or a count is wrong.
      if (c.p != c.end) {
        vm_class_error(err, CFE, "Code segment has wrong length in class file %s", cname);
        return nullptr;
      }
    }
    if (!have_code && !(macc & (ACC_NATIVE | ACC_ABSTRACT))) {
      vm_class_error(err, CFE, "Absent Code attribute in method that is not native or abstract in class file %s", cname);
      return nullptr;
    }
    // Gives methods without code a non-null table too; its length stays 0, so no entry is read.
    if (!mb->exception_table) mb->exception_table = static_cast<ExceptionEntry *>(vm_meta_alloc(8, 8));
    if (is_clinit) ci->clinit = mb;
  }
  ci->n_natives = n_natives;
  cb->native_table = static_cast<NativeBinding *>(vm_meta_alloc(sizeof(NativeBinding) * (n_natives ? n_natives : 1), 8));

  // Class attributes.
  uint16_t n_attr = r.u2();
  if (r.bad) { P.truncated(); return nullptr; }
  for (unsigned a = 0; a < n_attr; a++) {
    Parser::Attribute at;
    if (!P.attribute(r, &at)) return nullptr;
    const char *aname = at.name;
    uint32_t alen = at.length;
    const uint8_t *body = at.body;
    if (strcmp(aname, "InnerClasses") == 0) {
      Reader ic{body, body + alen};
      uint16_t n = ic.u2();
      if (ic.bad || alen != 2u + 8u * n) {
        vm_class_error(err, CFE, "Wrong InnerClasses attribute length in class file %s", cname);
        return nullptr;
      }
      for (unsigned k = 0; k < n; k++) {
        uint16_t inner = ic.u2(), outer = ic.u2(), name_idx = ic.u2(), flags = ic.u2();
        // Zero is allowed for any of the three indices; a non-zero one must name an entry of the
        // right kind.
        if ((inner && P.tag(inner) != CONSTANT_Class) || (outer && P.tag(outer) != CONSTANT_Class) ||
            (name_idx && !P.utf8(name_idx))) {
          vm_class_error(err, CFE, "Bad InnerClasses entry in class file %s", cname);
          return nullptr;
        }
        // The entry about this class itself carries the flags from its declaration, which replace
        // those of the file header. Comparing pointers works because both names are interned.
        if (inner && vm_cp_class_name(cp, inner) == cname) ci->modifiers = static_cast<uint16_t>(flags & 0x7fff & ~ACC_SUPER);
      }
      continue;
    }
    if (strcmp(aname, "SourceFile") == 0) {
      if (alen != 2) {
        vm_class_error(err, CFE, "Wrong SourceFile attribute length %u in class file %s", alen, cname);
        return nullptr;
      }
      unsigned si = static_cast<unsigned>(body[0] << 8 | body[1]);
      const char *sf = P.utf8(si);
      if (!sf) { P.bad_index(si); return nullptr; }
      cb->source_file = sf;
    }
  }
  // The file must end exactly after its last attribute.
  if (r.p != r.end) {
    vm_class_error(err, CFE, "Extra bytes at the end of class file %s", cname);
    return nullptr;
  }

  // Package: the name up to the last '/', interned ("" for the unnamed package).
  const char *slash = strrchr(cname, '/');
  // For "java/util/HashMap" this interns the first 9 characters, "java/util". Being interned,
  // packages can be compared by address as well.
  cb->package = vm_symbol(cname, slash ? static_cast<size_t>(slash - cname) : 0);
  ci->state = CLS_LOADED;

  // Runs last because the checks receive the class block and its methods, which are complete only
  // now. An instruction error found here still makes the whole parse fail.
  for (unsigned i = 0; i < n_methods; i++) {
    MethodBlock *mb = &cb->methods[i];
    if (mb->code && !vm_check_code(cb, mb, err)) return nullptr;
    vm_check_lock_structure(mb);
  }
  return cb;
}
