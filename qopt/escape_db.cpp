// Built-in escape summaries of library methods the analysis cannot or need not examine (natives,
// core classes): a three-level table (method name, class name, signature) searched by a key of
// the name, and the fixed records it answers.
//
// Each signature entry carries an enabled bit: a record is answered only where it holds for our
// class library and VM. Enabled are the records without field rows or outside nodes whose methods
// here do no more than the record says: System.currentTimeMillis, Double.doubleToLongBits and
// longBitsToDouble, Thread.currentThread, String.equals and Object.hashCode. The others describe
// another library's classes (field indices of Vector and the Hashtable enumerator, a Hashtable we
// do not have, natives we do not have or that keep their receiver) and answer none.
#include <cstring>
#include <initializer_list>

#include "host/options.h"
#include "qopt/escape.h"

// Counts searches that get past the length test, at either keyed level, so a full match of method
// and class adds 2.
uint32_t fsea_db_searches = 0;

namespace {

// Node sets of the records (T' <= 64: one word).
constexpr uint64_t set(std::initializer_list<int> nodes) {
  // Node n is bit n, so set({0, 2}) is 5. Nodes must be below 64.
  uint64_t w = 0;
  for (int n : nodes) w |= uint64_t(1) << n;
  return w;
}

// These one-word sets are shared by many records, so a write through one record's pointer would
// change the others as well.
uint64_t kNone[1] = {0};
uint64_t kGlobal[1] = {set({0})};
uint64_t kOne[1] = {set({1})};
uint64_t kThree[1] = {set({3})};
uint64_t kTwo[1] = {set({2})};
uint64_t kEight[1] = {set({8})};
uint64_t kGlobalTwo[1] = {set({0, 2})};
uint64_t kFirstFour[1] = {set({0, 1, 2, 3})};

// The common base of the records: P parameters, no outside nodes or allocations, and only the
// global node escaped. The null edge tables make invoke skip the field edges, leaving the
// parameter mapping, escapes and result.
constexpr ea_summary plain(uint16_t P, uint64_t *returned, uint64_t *heap_alloc) {
  ea_summary s{};
  s.returned = returned;
  s.escaped = kGlobal;
  s.heap_alloc = heap_alloc;
  s.n_params = P;
  s.exact = 1;
  return s;
}

const ea_summary _ea_summary_noparam_noret = plain(0, kNone, kNone);
const ea_summary _ea_summary_1param_noret = plain(1, kNone, kNone);
// With node 1 in heap_alloc, invoke adds whatever the receiver maps to to the caller's heap_alloc
// set, although the receiver does not escape.
const ea_summary _ea_summary_1param_heapalloc_noret = plain(1, kNone, kOne);
const ea_summary _ea_summary_2param_noret = plain(2, kNone, kNone);
const ea_summary _ea_summary_noparam_escret = plain(0, kGlobal, kNone);
// n_params counts references only, hence 2: the int in newArray's signature takes an argument slot
// but has no node.
const ea_summary _ea_summary_3param_escret = plain(2, kGlobal, kNone);
// Returning node 1 means that the result is the first parameter itself, so the caller's register
// gets the same nodes as that argument.
const ea_summary _ea_summary_1param_locescret = plain(1, kOne, kNone);

// Outside rows (row s-1 for node s) and read fields of the records with outside nodes.
uint64_t ea_out_elementAt_sets[3] = {set({2}), set({3}), 0};
uint64_t *ea_out_elementAt[3] = {&ea_out_elementAt_sets[0], &ea_out_elementAt_sets[1], &ea_out_elementAt_sets[2]};
uint16_t ea_fields_elementAt[2] = {1, 0};
// Two loads in a row: node 2 is read from field 1 of the parameter, node 3 from field 0 of node 2,
// and node 3 is returned. loadNodeFields starts at the first outside node, so its entries {1, 0}
// belong to nodes 2 and 3.
ea_summary make_elementAt() {
  ea_summary s = plain(1, kThree, kFirstFour);
  s.n_outside = 2;
  s.outsideEdges = ea_out_elementAt;
  s.loadNodeFields = ea_fields_elementAt;
  return s;
}
const ea_summary _ea_summary_elementAt = make_elementAt();

uint64_t ea_rows_remove_2[1] = {set({3})};
uint64_t *ea_succ_remove_2[1] = {ea_rows_remove_2};
// succNodes is indexed by callee node, then field, then gives a target set. It needs one entry for
// each of the T nodes, here 4, and nFields must match the number of rows behind each non-null
// entry.
uint64_t **ea_succ_remove[4] = {nullptr, nullptr, ea_succ_remove_2, nullptr};
uint16_t ea_nfields_remove[4] = {0, 0, 1, 0};
// Keeps the loads of elementAt but returns nothing and adds a store: field 0 of node 2 receives
// node 3, which was itself read from that field.
ea_summary make_removeElementAt() {
  ea_summary s = make_elementAt();
  s.returned = kNone;
  s.succNodes = ea_succ_remove;
  s.nFields = ea_nfields_remove;
  return s;
}
const ea_summary _ea_summary_removeElementAt = make_removeElementAt();

uint64_t ea_rows_17_1[1] = {set({2})};
uint64_t *ea_succ_17_1[1] = {ea_rows_17_1};
uint64_t **ea_succ_17[3] = {nullptr, ea_succ_17_1, nullptr};
uint16_t ea_nfields_17[3] = {0, 1, 0};
// With one parameter and no outside nodes, the allocation is node 2. It is stored in field 0 of
// the parameter and marked in heap_alloc.
ea_summary make_17() {
  ea_summary s = plain(1, kNone, kTwo);
  s.n_allocs = 1;
  s.succNodes = ea_succ_17;
  s.nFields = ea_nfields_17;
  return s;
}
const ea_summary _ea_summary17 = make_17();

// nextElement of the Hashtable enumerator: what it may return among its outside nodes is left
// open; the record answers the global node (the result is treated as escaped).
uint64_t ea_returned_25[1] = {set({0})};
uint64_t ea_rows_25_1[4] = {0, 0, set({2, 4, 6}), set({2, 4, 5, 6})};
uint64_t *ea_succ_25_1[4] = {&ea_rows_25_1[0], &ea_rows_25_1[1], &ea_rows_25_1[2], &ea_rows_25_1[3]};
uint64_t **ea_succ_25[9] = {nullptr, ea_succ_25_1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
uint16_t ea_nfields_25[9] = {0, 4, 0, 0, 0, 0, 0, 0, 0};
// Row 0 belongs to node 1. Node 6 appears in its own row (entry 5) and is read from field 3, so
// one node stands for a chain of any length. This cycle is harmless to invoke's queue, which
// revisits a node only when its mapping grew.
uint64_t ea_out_25_sets[8] = {set({2, 3, 5}), set({6, 7, 8}), set({4}), set({6, 7, 8}),
                              set({6, 7, 8}), set({6, 7, 8}), 0, 0};
uint64_t *ea_out_25[8] = {&ea_out_25_sets[0], &ea_out_25_sets[1], &ea_out_25_sets[2], &ea_out_25_sets[3],
                          &ea_out_25_sets[4], &ea_out_25_sets[5], &ea_out_25_sets[6], &ea_out_25_sets[7]};
uint16_t ea_fields_25[7] = {2, 0, 0, 2, 3, 1, 2};
// One parameter and seven outside nodes make nodes 0 to 8, which is why the node tables have 9
// entries and the outside table 8. Unlike the records that keep plain's value, exact is 0.
ea_summary make_25() {
  ea_summary s = plain(1, ea_returned_25, kNone);
  s.n_outside = 7;
  s.succNodes = ea_succ_25;
  s.nFields = ea_nfields_25;
  s.outsideEdges = ea_out_25;
  s.loadNodeFields = ea_fields_25;
  s.exact = 0;
  return s;
}
const ea_summary _ea_summary25 = make_25();

uint64_t ea_rows_27_1[3] = {0, 0, set({3, 5})};
uint64_t *ea_succ_27_1[3] = {&ea_rows_27_1[0], &ea_rows_27_1[1], &ea_rows_27_1[2]};
uint64_t **ea_succ_27[6] = {nullptr, ea_succ_27_1, nullptr, nullptr, nullptr, nullptr};
uint16_t ea_nfields_27[6] = {0, 3, 0, 0, 0, 0};
uint64_t ea_out_27_sets[5] = {set({2, 3, 4}), 0, 0, set({5}), 0};
uint64_t *ea_out_27[5] = {&ea_out_27_sets[0], &ea_out_27_sets[1], &ea_out_27_sets[2], &ea_out_27_sets[3],
                          &ea_out_27_sets[4]};
uint16_t ea_fields_27[4] = {8, 2, 0, 0};
// Node 4 is read from field 0 of the parameter and node 5 from field 0 of node 4. Node 5 is then
// stored in field 2 of the parameter, next to node 3, which was read from that same field.
ea_summary make_27() {
  ea_summary s = plain(1, kNone, kNone);
  s.n_outside = 4;
  s.succNodes = ea_succ_27;
  s.nFields = ea_nfields_27;
  s.outsideEdges = ea_out_27;
  s.loadNodeFields = ea_fields_27;
  return s;
}
const ea_summary _ea_summary27 = make_27();

// Nine rows are needed because the highest field written is 8: it receives parameter 2, while
// field 0 receives node 4, read from field 0 of node 2 or node 3.
uint64_t ea_rows_58_1[9] = {set({4}), 0, 0, 0, 0, 0, 0, 0, set({2})};
uint64_t *ea_succ_58_1[9] = {&ea_rows_58_1[0], &ea_rows_58_1[1], &ea_rows_58_1[2], &ea_rows_58_1[3], &ea_rows_58_1[4],
                             &ea_rows_58_1[5], &ea_rows_58_1[6], &ea_rows_58_1[7], &ea_rows_58_1[8]};
uint64_t **ea_succ_58[8] = {nullptr, ea_succ_58_1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
uint16_t ea_nfields_58[8] = {0, 9, 0, 0, 0, 0, 0, 0};
uint64_t ea_out_58_sets[7] = {set({3, 5, 6, 7}), set({4}), set({4}), 0, 0, 0, 0};
uint64_t *ea_out_58[7] = {&ea_out_58_sets[0], &ea_out_58_sets[1], &ea_out_58_sets[2], &ea_out_58_sets[3],
                          &ea_out_58_sets[4], &ea_out_58_sets[5], &ea_out_58_sets[6]};
uint16_t ea_fields_58[5] = {8, 0, 0, 8, 8};
ea_summary make_58() {
  ea_summary s = plain(2, kNone, kNone);
  s.n_outside = 5;
  s.succNodes = ea_succ_58;
  s.nFields = ea_nfields_58;
  s.outsideEdges = ea_out_58;
  s.loadNodeFields = ea_fields_58;
  return s;
}
const ea_summary _ea_summary58 = make_58();

uint64_t ea_rows_3_1[1] = {set({8})};
uint64_t *ea_succ_3_1[1] = {ea_rows_3_1};
uint64_t **ea_succ_3[9] = {nullptr, ea_succ_3_1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
uint16_t ea_nfields_3[9] = {0, 1, 0, 0, 0, 0, 0, 0, 0};
uint64_t ea_out_3_sets[7] = {set({3, 4, 5, 6}), set({7}), 0, 0, 0, 0, 0};
uint64_t *ea_out_3[7] = {&ea_out_3_sets[0], &ea_out_3_sets[1], &ea_out_3_sets[2], &ea_out_3_sets[3],
                         &ea_out_3_sets[4], &ea_out_3_sets[5], &ea_out_3_sets[6]};
uint16_t ea_fields_3[5] = {0, 0, 0, 0, 0};
// Nodes 1 and 2 are parameters, 3 to 7 outside nodes and 8 the allocation, which is stored in
// field 0 of node 1. Parameter 2 escapes globally, and the result is parameter 1.
ea_summary make_3() {
  ea_summary s = plain(2, kOne, kEight);
  s.escaped = kGlobalTwo;
  s.n_outside = 5;
  s.n_allocs = 1;
  s.succNodes = ea_succ_3;
  s.nFields = ea_nfields_3;
  s.outsideEdges = ea_out_3;
  s.loadNodeFields = ea_fields_3;
  s.exact = 0;
  return s;
}
const ea_summary _ea_summary3 = make_3();

// fsea_builtin_summary recognises records through this list, so a new record must be added here as
// well as to the signature tables.
const ea_summary *const kRecords[] = {
    &_ea_summary_noparam_noret, &_ea_summary_1param_noret, &_ea_summary_1param_heapalloc_noret,
    &_ea_summary_2param_noret,  &_ea_summary_noparam_escret, &_ea_summary_3param_escret,
    &_ea_summary_1param_locescret, &_ea_summary_elementAt, &_ea_summary_removeElementAt,
    &_ea_summary17, &_ea_summary25, &_ea_summary27, &_ea_summary58, &_ea_summary3};

// For ASCII names the parts do not overlap, so keys order first by length, then by the characters
// at n/3, 2n/3 and n-1. "read" uses 4, 'e', 'a' and 'd'. Other characters are ignored, so equal
// keys still need a name comparison. n must not be 0.
constexpr uint32_t key_of(const char *s, uint32_t n) {
  return (n << 21) ^ (uint32_t(int32_t(int8_t(s[n / 3]))) << 14) ^ (uint32_t(int32_t(int8_t(s[2 * n / 3]))) << 7) ^
         uint32_t(int32_t(int8_t(s[n - 1])));
}
constexpr uint32_t length_of(const char *s) {
  uint32_t n = 0;
  while (s[n]) n++;
  return n;
}

#define SIG(text, record, on) {length_of(text), text, &record, on}
// The signature count is fixed at 1, so a second signature in a class's table would not be
// searched unless this changes.
#define CLS(name, table) {key_of(name, length_of(name)), length_of(name), name, 1, table}
#define MTH(name, table, n) {key_of(name, length_of(name)), length_of(name), name, n, table}

// A disabled entry is still found by its signature, but the lookup then answers null, just as for
// an unknown method.
const ea_db_signature s_read[] = {SIG("()I", _ea_summary_1param_noret, false)};
const ea_db_signature s_init_ht[] = {SIG("(IF)V", _ea_summary17, false)};
const ea_db_signature s_init_en[] = {SIG("(Ljava/util/Hashtable;IZ)V", _ea_summary58, false)};
const ea_db_signature s_append[] = {
    SIG("(Ljava/lang/String;)Ljava/lang/StringBuffer;", _ea_summary3, false)};
const ea_db_signature s_equals[] = {SIG("(Ljava/lang/Object;)Z", _ea_summary_2param_noret, true)};
// hashCode leaves its receiver unescaped but marks it in heap_alloc.
const ea_db_signature s_hash[] = {SIG("()I", _ea_summary_1param_heapalloc_noret, true)};
const ea_db_signature s_newarray[] = {
    SIG("(Ljava/lang/Class;ILjava/lang/Object;)Ljava/lang/Object;", _ea_summary_3param_escret, false)};
const ea_db_signature s_elementat[] = {SIG("(I)Ljava/lang/Object;", _ea_summary_elementAt, false)};
const ea_db_signature s_next[] = {SIG("()Ljava/lang/Object;", _ea_summary25, false)};
const ea_db_signature s_current[] = {SIG("()Ljava/lang/Thread;", _ea_summary_noparam_escret, true)};
const ea_db_signature s_remove[] = {SIG("(I)V", _ea_summary_removeElementAt, false)};
const ea_db_signature s_more[] = {SIG("()Z", _ea_summary27, false)};
const ea_db_signature s_pst0[] = {SIG("(Ljava/lang/Object;)V", _ea_summary_1param_noret, false)};
const ea_db_signature s_d2l[] = {SIG("(D)J", _ea_summary_noparam_noret, true)};
const ea_db_signature s_l2d[] = {SIG("(J)D", _ea_summary_noparam_noret, true)};
const ea_db_signature s_fill[] = {SIG("()Ljava/lang/Throwable;", _ea_summary_1param_locescret, false)};
const ea_db_signature s_millis[] = {SIG("()J", _ea_summary_noparam_noret, true)};

const ea_db_class c_read[] = {CLS("java/io/InputStream", s_read)};
// The only method here with two classes. Their name lengths, 19 and 30, give the ascending key
// order the search needs.
const ea_db_class c_init[] = {CLS("java/util/Hashtable", s_init_ht), CLS("java/util/Hashtable$Enumerator", s_init_en)};
const ea_db_class c_append[] = {CLS("java/lang/StringBuffer", s_append)};
const ea_db_class c_equals[] = {CLS("java/lang/String", s_equals)};
const ea_db_class c_hash[] = {CLS("java/lang/Object", s_hash)};
const ea_db_class c_newarray[] = {CLS("com/zuk/jvm/ExtendedSystem", s_newarray)};
const ea_db_class c_elementat[] = {CLS("java/util/Vector", s_elementat)};
const ea_db_class c_next[] = {CLS("java/util/Hashtable$Enumerator", s_next)};
const ea_db_class c_current[] = {CLS("java/lang/Thread", s_current)};
const ea_db_class c_remove[] = {CLS("java/util/Vector", s_remove)};
const ea_db_class c_more[] = {CLS("java/util/Hashtable$Enumerator", s_more)};
const ea_db_class c_pst0[] = {CLS("java/lang/Throwable", s_pst0)};
const ea_db_class c_d2l[] = {CLS("java/lang/Double", s_d2l)};
const ea_db_class c_l2d[] = {CLS("java/lang/Double", s_l2d)};
const ea_db_class c_fill[] = {CLS("java/lang/Throwable", s_fill)};
const ea_db_class c_millis[] = {CLS("java/lang/System", s_millis)};

// Keyed levels are searched through one view of an entry.
struct Keyed {
  uint32_t key, length;
  const char *name;
};
// The two levels have different entry types, so level must match the table passed; any level other
// than 1 reads it as classes.
Keyed keyed(const void *table, int level, int i) {
  if (level == 1) {
    const auto &e = static_cast<const ea_db_method *>(table)[i];
    return {e.key, e.length, e.name};
  }
  const auto &e = static_cast<const ea_db_class *>(table)[i];
  return {e.key, e.length, e.name};
}

}  // namespace

// Must stay sorted by key, and by name among equal keys. The four names of length 16 are ordered
// by their character at index 5: 'S', 'e', 'i', 'n'. A misplaced entry could be missed by the
// binary search.
const ea_db_method ea_database[EA_DB_METHODS] = {
    MTH("read", c_read, 1),
    MTH("<init>", c_init, 2),
    MTH("append", c_append, 1),
    MTH("equals", c_equals, 1),
    MTH("hashCode", c_hash, 1),
    MTH("newArray", c_newarray, 1),
    MTH("elementAt", c_elementat, 1),
    MTH("nextElement", c_next, 1),
    MTH("currentThread", c_current, 1),
    MTH("removeElementAt", c_remove, 1),
    MTH("hasMoreElements", c_more, 1),
    MTH("printStackTrace0", c_pst0, 1),
    MTH("doubleToLongBits", c_d2l, 1),
    MTH("longBitsToDouble", c_l2d, 1),
    MTH("fillInStackTrace", c_fill, 1),
    MTH("currentTimeMillis", c_millis, 1),
};

// Compares addresses, so a copy of a built-in record does not count as one.
bool fsea_builtin_summary(const ea_summary *s) {
  for (const ea_summary *r : kRecords)
    if (r == s) return true;
  return false;
}

// An empty name gets key 0, because key_of would read the character before its start.
uint32_t fsea_db_key(const char *s, uint32_t n) { return n ? key_of(s, n) : 0; }

// last is an index, not a count, so an empty table arrives as -1. The whole signature must match,
// return type included. The const_cast does not make the record writable: it is a const object,
// and writing to it is undefined.
ea_summary *lookUpResultsInDatabase_linear(int last, const ea_db_signature *table, const char *signature) {
  if (last < 0 || !signature) return nullptr;
  for (int i = 0; i <= last; i++)
    if (strcmp(table[i].signature, signature) == 0)
      return table[i].enabled ? const_cast<ea_summary *>(table[i].summary) : nullptr;
  return nullptr;
}

ea_summary *lookUpResultsInDatabase_hash(int n, const void *table, const char *method_name,
                                         const char *class_name, const char *signature, int level) {
  const char *s = level == 1 ? method_name : class_name;
  if (!s || n < 0) return nullptr;
  const uint32_t len = uint32_t(strlen(s));
  // The first and last entries give the shortest and longest name only because the table is sorted
  // by length first. Names outside that range are turned away without computing a key.
  const uint32_t min = keyed(table, level, 0).length, max = keyed(table, level, n).length;
  if (len > max || len < min || len == 0) return nullptr;
  fsea_db_searches++;
  const uint32_t k = key_of(s, len);
  // Starts near where the length suggests: "append" has length 6 in a range of 4 to 17 with n =
  // 15, giving 30 / 13 = 2, its own index. Equal lengths at both ends would divide by zero, so the
  // middle is used instead.
  int mid = min == max ? n >> 1 : int(uint32_t(len - min) * uint32_t(n) / uint32_t(max - min));
  int lo = 0, hi = n;
  // An equal entry moves lo past it instead of ending the search, so hi finishes on the last entry
  // not greater than the name, or at -1 when all are greater. The match is checked only
  // afterwards.
  while (lo <= hi) {
    const Keyed e = keyed(table, level, mid);
    if (k < e.key) hi = mid - 1;
    else if (k > e.key) lo = mid + 1;
    else if (strncmp(s, e.name, len) >= 0) lo = mid + 1;
    else hi = mid - 1;
    mid = (lo + hi) >> 1;
  }
  if (hi < 0) return nullptr;
  const Keyed e = keyed(table, level, hi);
  // strncmp compares just len characters, so the length test is what rules out a longer entry with
  // the same beginning.
  if (e.key != k || e.length != len || strncmp(s, e.name, len) != 0) return nullptr;
  if (level == 1) {
    const auto &m = static_cast<const ea_db_method *>(table)[hi];
    // The second level searches by class name, so the method name is no longer passed. A count of
    // 0 becomes -1 and is refused at the top.
    return lookUpResultsInDatabase_hash(int(m.n_classes) - 1, m.classes, nullptr, class_name, signature, 2);
  }
  const auto &c = static_cast<const ea_db_class *>(table)[hi];
  return lookUpResultsInDatabase_linear(int(c.n_signatures) - 1, c.signatures, signature);
}

// The String.equals query goes from "equals" to java/lang/String to its one signature and answers
// the two-parameter record. With NQFSEA_DB set, every query answers null.
ea_summary *lookUpResultsInDatabase(const char *class_name, const char *name, const char *signature) {
  if (optionsSet[0] && queryOption("NQFSEA_DB")) return nullptr;
  return lookUpResultsInDatabase_hash(EA_DB_METHODS - 1, ea_database, name, class_name, signature, 1);
}
