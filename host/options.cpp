// The option store: parsing, group expansion, queries, activation and listings.
#include "host/options.h"

#include <cstdlib>
#include <cstring>

#include "host/vamo.h"

// Parses option strings into a chained hash table of records and answers later queries by looking
// the name up there. A setter first reads its string, then adds the members of the groups found in
// the table, then lifts the filters of the global options; each step works on records the earlier
// ones made. For a filtered option the cached active byte holds the answer of the latest
// activateOptions call, while the by-method and by-class queries evaluate the filter themselves.
// Records and text are carved from blocks that are not freed here, so stored pointers can be
// shared between records and handed to callers.
OptionRecord *hashTbl[256];
uint8_t optionsSet[2];
uint8_t methodSpecificOptions;
OptionRecord *availableHash, *unavailableHash;
char *availableString, *unavailableString;

namespace {

constexpr int kRecordsPerBlock = 32;
constexpr uint32_t kVmBlockStageWord = 5400;  // u32 initialisation-stage word in the VM block

// Failure ends the process, so the allocators below use the block without a null test.
void *option_memory(size_t bytes) {
  void *p = vamo_malloc(bytes);
  if (!p) {
    fprintf(stderr, "JIT: out of memory while storing the options\n");
    abort();
  }
  return p;
}

OptionRecord *new_record() {
  // Equal pointers mean an exhausted block and also the initial state, where both are null.
  // Records stay where they are once handed out, because buckets link to them by address.
  if (availableHash == unavailableHash) {
    availableHash = static_cast<OptionRecord *>(option_memory(kRecordsPerBlock * sizeof(OptionRecord)));
    unavailableHash = availableHash + kRecordsPerBlock;
  }
  OptionRecord *r = availableHash++;
  // Zeroing gives the defaults callers build on: no sub-option, no filter, switched off, end of
  // chain.
  memset(r, 0, sizeof *r);
  return r;
}

// Copies n bytes of text, zero-terminated, into the current text block.
const char *copy_text(const char *text, size_t n) {
  if (!availableString || size_t(unavailableString - availableString) < n + 1) {
    // Rounding down loses at most 3 bytes and 40 are added, so the new block always has room for n
    // + 1. For n = 5 it is 4 + 40 = 44 bytes. The unused tail of the old block is abandoned, while
    // earlier copies in it stay valid.
    size_t size = (n & ~size_t(3)) + 40;
    availableString = static_cast<char *>(option_memory(size));
    unavailableString = availableString + size;
  }
  char *copy = availableString;
  memcpy(copy, text, n);
  copy[n] = 0;
  availableString += n + 1;
  return copy;
}

// Reserves text space for one option string: its copies never need more than length + 1 bytes.
void reserve_for_string(size_t length) {
  // Each copied piece is followed in the source by a delimiter or the end of the string, and that
  // byte pays for its terminator. A first string of 20 characters gives n = 68, hence 8 records
  // and 68 bytes of text. Should more records be needed, new_record starts another block.
  size_t n = (length & ~size_t(3)) + 48;
  if (!availableString && !availableHash) {
    // The first string: one allocation holding n/8 records followed by n bytes of text.
    size_t records = n / 8;
    char *block = static_cast<char *>(option_memory(records * sizeof(OptionRecord) + n));
    availableHash = reinterpret_cast<OptionRecord *>(block);
    unavailableHash = availableHash + records;
    availableString = block + records * sizeof(OptionRecord);
    unavailableString = availableString + n;
  } else if (!availableString || size_t(unavailableString - availableString) < length + 1) {
    size_t size = (length & ~size_t(3)) + 40;
    availableString = static_cast<char *>(option_memory(size));
    unavailableString = availableString + size;
  }
}

// The length is compared before the bytes because the parser passes a slice of the option string,
// which has no terminator of its own.
OptionRecord *lookup(const char *name, size_t n) {
  for (OptionRecord *r = hashTbl[hasher(uint32_t(n), name) & 0xff]; r; r = r->next)
    if (strlen(r->name) == n && memcmp(r->name, name, n) == 0) return r;
  return nullptr;
}

OptionRecord *lookup(const char *name) { return name ? lookup(name, strlen(name)) : nullptr; }

// Pushes a record for `name` (already stored text) at the front of its bucket.
OptionRecord *insert(const char *name) {
  // The text pointer is stored, not copied, so it must outlive the table. There is no duplicate
  // check here: callers look the name up first, otherwise the new record would hide the older one.
  OptionRecord *r = new_record();
  r->name = name;
  uint32_t bucket = hasher(uint32_t(strlen(name)), name) & 0xff;
  r->next = hashTbl[bucket];
  hashTbl[bucket] = r;
  return r;
}

bool documented(const char *name, size_t n) {
  for (const char *const *d = documentedOptions; *d; d++)
    if (strlen(*d) == n && memcmp(*d, name, n) == 0) return true;
  return false;
}

// Relaxed order is enough because the byte stands alone: no other data is published through it. It
// pairs with the atomic store in activateOptions.
uint8_t load_active(const OptionRecord *r) { return __atomic_load_n(&r->active, __ATOMIC_RELAXED); }

// A group counts as named as soon as it has a record, even one that is off because of a filter.
// Groups are looked up in table order, so a member added here that is itself a group further down
// the table is expanded in the same pass.
void expand_groups(const OptionGroup *groups, bool debug_groups) {
  for (const OptionGroup *g = groups; g->name; g++) {
    OptionRecord *group = lookup(g->name);
    if (!group) continue;
    for (const char *const *m = g->implied; *m; m++) {
      // A member that already has a record keeps its own settings; the group only fills in what is
      // absent.
      if (lookup(*m)) continue;
      OptionRecord *r = insert(*m);
      // The member shares the group's filter text. With a filter it starts off, and
      // activateOptions decides per method; without one it is on at once.
      r->filter = group->filter;
      r->active = group->filter ? 0 : 1;
      r->subopt = debug_groups ? group->subopt : nullptr;
    }
  }
}

// Must run after group expansion, since a member may have just inherited a filter from its group.
// Dropping the filter also keeps activateOptions from recomputing the byte.
void make_globals_unconditional() {
  for (const char *const *g = globalOptions; *g; g++) {
    if (OptionRecord *r = lookup(*g)) {
      r->active = 1;
      r->filter = nullptr;
    }
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Product modulo 2^31 - 1 of two 32-bit values with 32-bit intermediates.
uint32_t hasher_mulmod(uint32_t x, uint32_t y) {
  uint32_t xl = x & 0xffff, xh = x >> 16, yl = y & 0xffff, yh = y >> 16;
  uint32_t lo = xl * yl;
  uint32_t mid = xl * yh + xh * yl + (lo >> 16);
  // Since 2^31 counts as 1 in this modulus, the bits of mid above its low 15 are added back at
  // weight 1, and the high product, worth 2^32, counts twice. For x = y = 0x10000 only xh * yh = 1
  // remains and the result is 2.
  uint32_t t = ((mid & 0x7fff) << 16) + (lo & 0xffff) + (mid >> 15) + 2 * xh * yh;
  // Folds bit 31 back in as 1, by the same congruence.
  if (t & 0x80000000u) t = (t & 0x7fffffffu) + 1;
  return t;
}

// Sums one product per 7-byte chunk. Only the first chunk may be short, so a 10-byte name is taken
// as 3 bytes and then 7.
uint32_t hasher(uint32_t length, const char *text) {
  if (length == 0) return 0;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
  uint32_t remaining = length;
  uint32_t take = (length * a7) >> 29;  // real bytes of the first chunk: length mod 7, or 7
  uint32_t h = 0;
  for (uint32_t j = 0; remaining > 0; j++) {
    if (take > remaining) take = remaining;
    uint8_t b[7] = {0, 0, 0, 0, 0, 0, 0};
    // A short chunk is right-aligned: with 3 real bytes they land in b[4] to b[6] and the rest
    // stays zero.
    uint32_t pad = 7 - take;
    memcpy(b + pad, p, take);
    p += take;
    remaining -= take;
    // The seven bytes are dealt out to two words: this one gets the high half of b[0] and the odd
    // bytes, bb the low half and the even ones.
    uint32_t a = uint32_t(b[0] >> 4) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[3]) << 8 | b[5];
    if (pad == 0 && b[0] >= 0x80) a |= 0xf0000000u;  // the leading byte is sign-extended
    uint32_t bb = uint32_t(b[0] & 0x0f) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[4]) << 8 | b[6];
    // Each chunk position uses its own pair of table words, entries 22 to 37, repeating after
    // eight chunks, so equal chunks at neighbouring positions contribute differently.
    uint32_t x = a + randnums[22 + 2 * (j % 8)];
    uint32_t y = bb + randnums[23 + 2 * (j % 8)];
    h += hasher_mulmod(x, y);
    if (h & 0x80000000u) h = (h & 0x7fffffffu) + 1;
    take = 7;
  }
  return h;
}

// Reads the items left to right. X(2){A}{run} yields name X, sub-option 2 and filter A}{run,
// switched off until a method is activated. A repeated name reuses its record and replaces just
// the parts the later item spells out. An unclosed parenthesis or brace runs to the end of the
// string.
void setOptions(const char *text) {
  size_t length = strlen(text);
  reserve_for_string(length);
  const char *p = text;
  while (*p) {
    const char *start = p;
    while (*p && *p != ':' && *p != '(' && *p != '{') p++;
    size_t n = size_t(p - start);
    OptionRecord *r = nullptr;
    // An item without a name leaves r null; its parentheses and braces are still consumed so that
    // parsing moves on.
    if (n > 0) {
      r = lookup(start, n);
      if (!r) {
        r = insert(copy_text(start, n));
        r->active = 1;
        if (!documented(start, n)) {
          printf("WARNING: undocumented option %s %s\n", r->name, "specified");
          fflush(stdout);
        }
      }
    }
    if (*p == '(') {
      const char *sub = ++p;
      while (*p && *p != ')') p++;
      size_t sn = size_t(p - sub);
      if (*p == ')') p++;
      // An identical sub-option is not copied again, which saves text space when a string repeats
      // an item.
      if (r && !(r->subopt && strlen(r->subopt) == sn && memcmp(r->subopt, sub, sn) == 0))
        r->subopt = copy_text(sub, sn);
    }
    if (*p == '{') {
      const char *f = ++p;
      // The filter ends at the first '}' that is not followed by '{'.
      while (*p && !(*p == '}' && p[1] != '{')) p++;
      size_t fn = size_t(p - f);
      if (*p == '}') p++;
      methodSpecificOptions = 1;
      if (r) {
        r->filter = copy_text(f, fn);
        // Off until activateOptions has matched the filter against a method, or addOption removes
        // the filter.
        r->active = 0;
      }
    }
    if (*p == ':') p++;
  }
}

// An empty string still marks compile options as given, whereas null leaves the whole store
// untouched.
void setCompileOptions(const char *text) {
  if (!text) return;
  optionsSet[0] = 1;
  setOptions(text);
  expand_groups(generic, false);
  make_globals_unconditional();
}

void setDebugOptions(const char *text) {
  if (!text) return;
  optionsSet[1] = 1;
  setOptions(text);
  // Passing true lets members inherit the group's sub-option, which compile groups do not do.
  expand_groups(genericDebug, true);
  make_globals_unconditional();
}

int addOption(const char *name, int length) {
  // A zero or negative length is treated as the empty name.
  size_t n = length > 0 ? size_t(length) : 0;
  OptionRecord *r = lookup(name, n);
  if (!r) {
    // The history options must switch on even when no option string named them.
    r = insert(copy_text(name, n));
    r->active = 1;
    optionsSet[0] = 1;
  } else if (!load_active(r)) {
    r->active = 1;
    // With the filter left in place, the next activateOptions call could switch the option off
    // again.
    r->filter = nullptr;
    optionsSet[0] = 1;
  }
  return 1;
}

// An unknown name answers 0, the same as an option that is off; queryOptionPresent tells the two
// apart.
int queryOption(const char *name) {
  OptionRecord *r = lookup(name);
  return r ? load_active(r) : 0;
}

int queryOptionPresent(const char *name, const char **subopt_out) {
  OptionRecord *r = lookup(name);
  if (!r) return 0;
  if (subopt_out) *subopt_out = r->subopt;
  return 1;
}

int queryOptionByMethod(const char *name, const char *class_name, const char *method_name,
                        const char *signature) {
  OptionRecord *r = lookup(name);
  if (!r) return 0;
  // Evaluated afresh for the given method, so the answer does not depend on which method was
  // activated last.
  if (r->filter) return checkMethod(r->filter, class_name, method_name, signature);
  return load_active(r);
}

int queryClassCompileOption(const char *name, const char *class_name) {
  OptionRecord *r = lookup(name);
  if (!r) return 0;
  if (r->filter) return checkClass(r->filter, class_name);
  return load_active(r);
}

int querySubOptionStr(const char *name, const char **text_out) {
  OptionRecord *r = lookup(name);
  // The output is left unwritten when the answer is 0, so callers must test the result first.
  if (!r || !load_active(r) || !r->subopt) return 0;
  *text_out = r->subopt;
  return 1;
}

int querySubOptionMatch(const char *name, const char *word) {
  OptionRecord *r = lookup(name);
  if (!r || !load_active(r) || !r->subopt) return 0;
  if (strcmp(r->subopt, "*") == 0) return 1;
  size_t wn = strlen(word);
  const char *item = r->subopt;
  // Compares whole items between colons. With sub-option ab:c and word c, the item ab fails on
  // length, then c matches. The colons are present because setOptions reads up to the closing
  // parenthesis without splitting there.
  for (;;) {
    const char *end = strchr(item, ':');
    size_t in = end ? size_t(end - item) : strlen(item);
    if (in == wn && memcmp(item, word, wn) == 0) return 1;
    if (!end) return 0;
    item = end + 1;
  }
}

int querySubOptionInt(const char *name, int32_t *value_out) {
  OptionRecord *r = lookup(name);
  if (!r || !load_active(r) || !r->subopt) return 0;
  char *end;
  *value_out = int32_t(strtol(r->subopt, &end, 10));
  // Trailing text makes the answer 0 although the output is already written: 12x stores 12. An
  // empty sub-option stores 0 and answers 1.
  if (*end != 0) {
    printf("WARNING: Suboption not an integer:%s(%s)\n", r->name, r->subopt);
    fflush(stdout);
    return 0;
  }
  return 1;
}

// Hands out the stored text itself, in its C}{M form without the outer braces; callers must not
// free it.
const char *getRestriction(const char *name) {
  OptionRecord *r = lookup(name);
  return r ? r->filter : nullptr;
}

void activateOptions(const char *class_name, const char *method_name, const char *signature) {
  // Without a filter in the store the active bytes are fixed, so the walk over all buckets can be
  // skipped.
  if (!methodSpecificOptions) return;
  for (OptionRecord *head : hashTbl)
    for (OptionRecord *r = head; r; r = r->next)
      if (r->filter)
        __atomic_store_n(&r->active,
                         uint8_t(checkMethod(r->filter, class_name, method_name, signature)),
                         __ATOMIC_RELAXED);
}

void spewOptions(FILE *stream, int global) {
  if (!stream) return;
  fprintf(stream, "%s Options:\n", global == 1 ? "Global" : "Active");
  for (OptionRecord *head : hashTbl) {
    for (OptionRecord *r = head; r; r = r->next) {
      // A global listing also shows filtered options that are off at the moment; the other one
      // shows just what is on. Lines come in bucket order, not by name.
      if (!(load_active(r) || (global == 1 && r->filter))) continue;
      fprintf(stream, "\t%s", r->name);
      if (r->subopt) fprintf(stream, "%c%s%c", '(', r->subopt, ')');
      if (global == 1 && r->filter) fprintf(stream, "%c%s%c", '{', r->filter, '}');
      fprintf(stream, "\n");
    }
  }
}

namespace {

bool listed(const char *const *names, const char *name) {
  for (; *names; names++)
    if (strcmp(*names, name) == 0) return true;
  return false;
}

// Grouping key of a documented compile option in the title listing: a digit for its group, then
// a byte 1 for the group's own name (which sorts it first) or a blank for a member.
void prefixChoice(const char *name, char key[3]) {
  struct Group {
    const char *name;
    const char *const *members;
    char digit;
  };
  static const char *const globalMembers[] = {"NCHA", "NRECOMPILATION", "WRITE_BARRIER", nullptr};
  static const Group groups[] = {{"NINLINING", impliedNINLINING, '2'},
                                 {"NQOPTIMIZE", impliedNQOPTIMIZE, '3'},
                                 {"NDOPT", impliedNDOPT, '4'},
                                 {"NGLOBAL", globalMembers, '5'},
                                 {"NOTHER", impliedNOTHER, '6'}};
  key[2] = 0;
  // These two stand alone at the top, so one digit is their whole key.
  if (strcmp(name, "SKIP") == 0 || strcmp(name, "NALL") == 0) {
    key[0] = name[0] == 'S' ? '0' : '1';
    key[1] = 0;
    return;
  }
  // The first group that claims a name wins, so the order of this array matters for a name found
  // in several lists.
  for (const Group &g : groups) {
    if (strcmp(name, g.name) == 0) {
      key[0] = g.digit;
      key[1] = 1;
      return;
    }
    if (listed(g.members, name)) {
      key[0] = g.digit;
      key[1] = ' ';
      return;
    }
  }
  // A name that no group claims is listed as a member of the last group.
  key[0] = '6';
  key[1] = ' ';
}

// Indentation: one blank for group names, SKIP and NALL, two for members.
const char *space(const char key[3]) { return key[1] == ' ' ? "  " : " "; }

struct DocLine {
  char key[3];
  const char *name;
};

// Because byte 1 is below a blank, the key puts a group's own line ahead of its members, and the
// name then orders the members.
int compare_doc_lines(const void *a, const void *b) {
  const DocLine *x = static_cast<const DocLine *>(a), *y = static_cast<const DocLine *>(b);
  int c = strcmp(x->key, y->key);
  return c ? c : strcmp(x->name, y->name);
}

}  // namespace

void showAllDocOptions() {
  DocLine lines[kDocumentedCompileOptions];
  for (int i = 0; i < kDocumentedCompileOptions; i++) {
    lines[i].name = documentedOptions[i];
    prefixChoice(lines[i].name, lines[i].key);
  }
  qsort(lines, kDocumentedCompileOptions, sizeof lines[0], compare_doc_lines);
  printf("------------------COMPILER OPTIONS-------------------\n");
  for (const DocLine &l : lines) {
    const char *filter = getRestriction(l.name);
    // The first test keeps a name that was switched on only through the debug string from being
    // marked when no compile options were given.
    const char *active = optionsSet[0] && queryOption(l.name) ? "Active" : "";
    // The filter is written back in its given form {C}{M}; nothing when there is none.
    printf("%s%s %s%s%s %s\n", space(l.key), l.name, filter ? "{" : "", filter ? filter : "",
           filter ? "}" : "", active);
  }
  printf("----------------END OF COMPILER OPTIONS -------------\n");
  fflush(stdout);
}

char *getSubOpt(const char *text, int k, const char *default_text) {
  const char *field = nullptr;
  size_t n = 0;
  if (text && k >= 1) {
    const char *p = text;
    // Skips k - 1 commas; p turns null when there are fewer fields. For "a, b ,c" and k = 2 the
    // field is " b ", trimmed to "b".
    for (int i = 1; i < k && p; i++) {
      p = strchr(p, ',');
      if (p) p++;
    }
    if (p) {
      const char *end = strchr(p, ',');
      if (!end) end = p + strlen(p);
      while (p < end && is_blank(*p)) p++;
      while (end > p && is_blank(end[-1])) end--;
      if (end > p) {
        field = p;
        n = size_t(end - p);
      }
    }
  }
  // A missing field and a blank one are treated alike: both take the default, or null when there
  // is none.
  if (!field) {
    if (!default_text) return nullptr;
    field = default_text;
    n = strlen(default_text);
  }
  // The caller owns the copy, also when it holds the default text. Null can thus mean either no
  // text or no memory.
  char *copy = static_cast<char *>(vamo_malloc(n + 1));
  if (!copy) return nullptr;
  memcpy(copy, field, n);
  copy[n] = 0;
  return copy;
}

namespace {

// The decimal number of a trimmed part; 0 when the part is longer than `limit` characters.
int64_t range_part(const char *p, const char *end, size_t limit) {
  while (p < end && is_blank(*p)) p++;
  while (end > p && is_blank(end[-1])) end--;
  size_t n = size_t(end - p);
  // The limit must stay below the buffer's 32 bytes, which leaves room for the terminator; callers
  // pass 20 and 19.
  if (n > limit) return 0;
  char buf[32];
  memcpy(buf, p, n);
  buf[n] = 0;
  return strtoll(buf, nullptr, 10);
}

}  // namespace

// Splits at the first point, so 3.7 gives 3 and 7. In 1.2.3 the second part is 2.3, whose
// conversion stops at the next point and gives 2.
int getRange(const char *text, int64_t *first, int64_t *second) {
  const char *point = text ? strchr(text, '.') : nullptr;
  if (!point) {
    *first = 0;
    *second = 0;
    return 0;
  }
  *first = range_part(text, point, 20);
  *second = range_part(point + 1, point + 1 + strlen(point + 1), 19);
  return 1;
}

int processJITProperty(void *vm, const char *key, const char *value) {
  if (!key || !value) return 1;
  // Only the first 20 characters are compared, so longer keys that begin this way are matched too.
  if (strncmp(key, "com.zuk.jit.debugopt", 20) == 0) return 0;
  if (strcmp(key, "java.class.path") == 0) return 0;
  if (strncmp(key, "com.zuk.jit.compileopt", 22) == 0) {
    uint32_t stage;
    // Copied bytewise so that no alignment of the block is assumed. The block is read for this key
    // alone; the answer is 0 while the stage is below 2, and 2 from then on.
    memcpy(&stage, static_cast<char *>(vm) + kVmBlockStageWord, 4);
    return stage < 2 ? 0 : 2;
  }
  return 1;
}
