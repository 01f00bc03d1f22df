// Class utilities for the optimisers: final library classes, the signature-to-class table, the
// constant-pool search, the preexistence list and the specialised-information table.
#include "host/class_utils.h"

#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "host/cha.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/startup.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// Entry 34 is 32 + 2, hence bit 2 of the second option word.
constexpr uint32_t CRO1_NQIMPACT = 1u << 2;  // crinfo.options[1]: entry 34 of crSaveOptions

// The order matters: ascending class_name_hash, then name bytes. For these ASCII names the bits
// below the length stay under 2^21, so shorter names come first: 12 bytes for the first entry, 51
// for the last. A new name goes in its sorted place, and kFinalClasses has to grow with it.
constexpr const char *kFinalNames[kFinalClasses] = {
    "java/net/URL", "java/lang/Byte", "java/lang/Long", "java/lang/Class", "java/lang/Float",
    "java/lang/Double", "java/lang/String", "java/lang/System", "java/util/Locale",
    "java/lang/Integer", "java/lang/Boolean", "sun/awt/geom/Edge", "sun/awt/font/Bidi",
    "java/lang/Compiler", "sun/awt/AppContext", "java/lang/Character", "java/text/DigitList",
    "sun/awt/geom/Order0", "sun/awt/geom/Order1", "sun/awt/geom/Order2", "sun/awt/geom/Order3",
    "java/lang/StrictMath", "java/awt/SystemColor", "sun/awt/geom/ChainEnd",
    "javax/swing/text/Bidi", "sun/awt/font/ScriptRun", "java/io/FilePermission",
    "java/io/FileDescriptor", "sun/awt/geom/CurveLink", "java/lang/StringBuffer",
    "java/awt/font/TextLine", "java/awt/AWTPermission", "java/net/NetPermission",
    "java/text/CollationKey", "sun/awt/DebugHelperStub", "java/lang/ref/Finalizer",
    "java/awt/AlphaComposite", "java/awt/font/TextLayout", "java/lang/reflect/Method",
    "java/net/SocketPermission", "java/awt/geom/GeneralPath", "java/awt/font/TextHitInfo",
    "sun/security/provider/Sun", "java/security/Permissions", "sun/java2d/loops/ImageData",
    "sun/java2d/loops/XBGRLoops", "sun/awt/MostRecentKeyValue", "java/io/Win32CanonicalPath",
    "java/text/CompactByteArray", "java/lang/RuntimePermission", "java/awt/font/TextAttribute",
    "java/security/AllPermission", "java/util/PropertyPermission", "sun/java2d/loops/Gray8Blters",
    "java/awt/image/DataBufferInt", "java/lang/reflect/Constructor",
    "java/awt/ComponentOrientation", "java/awt/Font$FontLineMetrics",
    "sun/java2d/loops/XORComposite", "sun/java2d/loops/Gray16Blters",
    "java/awt/image/DataBufferByte", "sun/awt/im/InputMethodLocator",
    "sun/awt/font/GraphicComponent", "java/security/PermissionsHash",
    "java/text/DecimalFormatSymbols", "javax/swing/text/Position$Bias",
    "java/awt/image/DataBufferShort", "java/io/Win32CanonicalPathNode",
    "sun/awt/font/FontDesignMetrics", "sun/java2d/loops/LockableRaster",
    "java/awt/image/DataBufferUShort", "java/net/InetAddress$CacheEntry",
    "java/awt/font/LineBreakMeasurer", "sun/java2d/loops/CustomComponent",
    "sun/java2d/loops/GeneralRenderer", "javax/swing/JComponent$IntVector",
    "java/security/SecurityPermission", "java/io/FilePermissionCollection",
    "com/sun/tools/javac/v8/util/List", "java/awt/font/TransformAttribute",
    "sun/java2d/loops/ShortCompositing", "sun/java2d/loops/DefaultComponent",
    "java/text/StringCharacterIterator", "sun/java2d/loops/ThreeByteRenderer",
    "java/text/CollationElementIterator", "sun/awt/MostRecentThreadAppContext",
    "java/security/UnresolvedPermission", "java/security/AccessControlContext",
    "javax/swing/text/html/CSS$Attribute", "com/zuk/jvm/io/LocalizedInputStream",
    "java/net/URLClassLoader$ClassFinder", "java/net/SocketPermissionCollection",
    "sun/java2d/loops/IndexedCompositing", "java/awt/font/ImageGraphicAttribute",
    "java/awt/font/ShapeGraphicAttribute", "javax/swing/JComponent$ActionStandin",
    "sun/java2d/loops/GIFAcceleratorLoops", "sun/java2d/loops/IntDiscreteRenderer",
    "sun/awt/windows/WGlobalCursorManager", "javax/swing/text/GapContent$MarkData",
    "sun/java2d/loops/ByteDiscreteRenderer", "java/awt/Component$NativeInLightFixer",
    "java/security/AllPermissionCollection", "sun/java2d/loops/ShortDiscreteRenderer",
    "java/util/PropertyPermissionCollection", "sun/java2d/loops/IndexGrayAccelerators",
    "java/awt/font/TextLine$TextLineMetrics", "java/security/BasicPermissionCollection",
    "sun/awt/font/ExtendedTextLabelComponent", "java/awt/GraphicsCallback$PaintCallback",
    "java/text/AttributedString$AttributeMap", "sun/awt/font/Underline$StandardUnderline",
    "java/text/resources/DateFormatZoneData_ja", "java/text/resources/DateFormatZoneData_en",
    "javax/swing/event/DocumentEvent$EventType", "java/text/BreakIterator$BreakIteratorCache",
    "sun/applet/AppletViewer$UserActionListener", "javax/swing/text/GapContent$StickyPosition",
    "java/security/UnresolvedPermissionCollection", "java/io/Win32CanonicalPathComponentRetriever",
    "javax/swing/event/SwingPropertyChangeSupport",
    "sun/awt/windows/WDragSourceContextPeerDispatcher",
    "sun/awt/font/GraphicComponent$GraphicLineMetrics",
    "java/text/RuleBasedBreakIterator$SafeCharIterator",
    "java/text/AttributedString$AttributedStringIterator",
};

// A constexpr strlen, because the table is built during compilation.
constexpr uint32_t length_of(const char *s) {
  uint32_t n = 0;
  while (s[n]) n++;
  return n;
}

// Derives hash and length from each name, so only the names are kept by hand and the hashes cannot
// drift from class_name_hash.
constexpr std::array<final_class_entry, kFinalClasses> final_table() {
  std::array<final_class_entry, kFinalClasses> t{};
  for (int i = 0; i < kFinalClasses; i++) {
    uint32_t n = length_of(kFinalNames[i]);
    t[i] = {class_name_hash(kFinalNames[i], n), n, kFinalNames[i]};
  }
  return t;
}

// Compares as unsigned bytes to give the same order as the memcmp in Is_Final_Class; a different
// order here would let the assertion pass on a table that the search misreads.
constexpr int compare_text(const char *a, const char *b, uint32_t n) {
  for (uint32_t i = 0; i < n; i++)
    if (a[i] != b[i])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  return 0;
}

// Requires strictly ascending order: neighbours with equal hashes must differ in name, so a name
// listed twice fails as well.
constexpr bool sorted(const std::array<final_class_entry, kFinalClasses> &t) {
  for (int i = 1; i < kFinalClasses; i++) {
    if (t[i - 1].hash > t[i].hash) return false;
    if (t[i - 1].hash == t[i].hash && compare_text(t[i - 1].name, t[i].name, t[i].length) >= 0)
      return false;
  }
  return true;
}

constexpr std::array<final_class_entry, kFinalClasses> kFinalTable = final_table();
// A misplaced name stops the build here; otherwise the binary search could silently miss entries.
static_assert(sorted(kFinalTable), "the final-class table must be sorted by hash, then by name");

// The length test comes first, so memcmp never reads past text, and name needs no terminating NUL.
bool is_named(const char *name, uint32_t n, const char *text) {
  return strlen(text) == n && memcmp(name, text, n) == 0;
}

// Reads the class through the VM's slot at each call, and gives null when there is no slot.
ClassBlock *well_known(void **slot) { return slot ? static_cast<ClassBlock *>(*slot) : nullptr; }

}  // namespace

// Constant-initialised from the compile-time table, so it is usable even by code that runs during
// static initialisation.
const std::array<final_class_entry, kFinalClasses> FINAL_CLASS_DATABASE = kFinalTable;

// Answers java/lang/String at once, turns away lengths outside the table's range, then runs a
// binary search for the last entry not above the key and compares that one entry with the name.
int Is_Final_Class(const char *name, uint32_t n) {
  if (n == 16 && name[15] == 'g' && is_named(name, n, "java/lang/String")) return 1;
  const final_class_entry *t = FINAL_CLASS_DATABASE.data();
  // The table is ordered by length first, so its two ends hold the shortest and the longest name.
  const uint32_t first = t[0].length, last = t[kFinalClasses - 1].length;
  // This also turns away an empty name before class_name_hash would read c[n - 1].
  if (n > last || n < first) return 0;
  uint32_t hash = class_name_hash(name, n);
  int lo = 0, hi = kFinalClasses - 1;
  // The first probe is interpolated from the length instead of taken from the middle. For n = 16
  // it is (16 - 12) * 124 / (51 - 12) = 12, close to the other short names; n = 51 gives 124, the
  // last index.
  int probe = static_cast<int>((n - first) * (kFinalClasses - 1) / (last - first));
  // Entries before lo are at or below the key and entries after hi are above it. There is no early
  // exit on a match, so the loop ends with hi on the last entry that is not above the key.
  while (lo <= hi) {
    // Below the probe: a smaller hash, or the same hash and smaller name bytes.
    bool below = hash != t[probe].hash ? hash < t[probe].hash : memcmp(name, t[probe].name, n) < 0;
    if (below) {
      hi = probe - 1;
    } else {
      // An equal entry also moves lo up, which leaves hi pointing at it when the loop ends.
      lo = probe + 1;
    }
    probe = (lo + hi) >> 1;
  }
  // hi is -1 when the key sorts before the first entry, so it has to be tested before t[hi] is
  // read.
  if (hi < 0 || t[hi].hash != hash) return 0;
  return memcmp(t[hi].name, name, n) == 0 ? 1 : 0;
}

// Strips the array brackets and judges the element type. "[[I" has two brackets and the primitive
// I, so the answer is 1; "[Ljava/lang/String;" has n = 19 and one bracket, which leaves 19 - 1 - 2
// = 16 bytes, java/lang/String, for Is_Final_Class.
int Is_Final_Object(const char *name, uint32_t n) {
  if (n == 0 || name[0] != '[') return Is_Final_Class(name, n);
  uint32_t dims = 0;
  while (dims < n && name[dims] == '[') dims++;
  // With nothing but brackets, name[dims] would lie beyond the given length.
  if (dims == n) return 0;
  char element = name[dims];
  // Two bytes go to the L and the closing semicolon. Without the length test, "[L" would make n -
  // dims - 2 wrap round to a huge unsigned length.
  if (element == 'L') return n >= dims + 2 ? Is_Final_Class(name + dims + 1, n - dims - 2) : 0;
  // The test for a zero byte is needed because strchr also finds the terminating NUL of its
  // string.
  return element && strchr("BCDFIJSZ", element) ? 1 : 0;  // a primitive element type
}

// ---------------------------------------------------------------------------------------------
// Signature-to-class table.

ClassBlock *SearchClass(minfo *mi, const char *name, uint32_t n) {
  // Object and String both have 16-byte names and are answered from the VM's own slots without a
  // table. Index 10 is the first letter after "java/lang/", a cheap filter before the full
  // comparison.
  if (n == 16) {
    if (name[10] == 'O' && is_named(name, n, "java/lang/Object"))
      return well_known(vamo_classJavaLangObject);
    if (name[10] == 'S' && name[15] == 'g' && is_named(name, n, "java/lang/String"))
      return well_known(vamo_classJavaLangString);
  }
  auto **table = static_cast<sig2class_entry **>(mi->sig2class);
  // The table does not exist until the first registration, so a missing one means no match.
  if (!table) return nullptr;
  uint32_t hash = class_name_hash(name, n);
  for (sig2class_entry *e = table[hash % kSig2ClassBuckets]; e; e = e->next)
    if (e->hash == hash && memcmp(e->name, name, n) == 0) return e->cb;
  return nullptr;
}

// Creates the bucket array on first use and pushes the entry at the head of its chain. Should a
// name be registered twice, SearchClass meets the newer entry first.
sig2class_entry *RegisterSig2ClassWOCheck(minfo *mi, ClassBlock *cb) {
  auto **table = static_cast<sig2class_entry **>(mi->sig2class);
  if (!table) {
    table = static_cast<sig2class_entry **>(
        jit_wmem_alloc(0, mi->wmem, kSig2ClassBuckets * sizeof(sig2class_entry *)));
    if (!table) return nullptr;
    // The chains end at a null pointer, so the buckets must be cleared before the table is used.
    memset(table, 0, kSig2ClassBuckets * sizeof(sig2class_entry *));
    mi->sig2class = table;
  }
  auto *e = static_cast<sig2class_entry *>(jit_wmem_alloc(0, mi->wmem, sizeof(sig2class_entry)));
  if (!e) return nullptr;
  uint32_t n = static_cast<uint32_t>(strlen(cb->name));
  e->hash = class_name_hash(cb->name, n);
  e->length = n;
  // Points at the class block's own string, not a copy, so the class block must stay valid as long
  // as the table is used.
  e->name = cb->name;
  e->cb = cb;
  sig2class_entry **head = &table[e->hash % kSig2ClassBuckets];
  e->next = *head;
  *head = e;
  return e;
}

// The match is by name alone. Since mi stands for "already there", a null result can only mean
// that memory ran out.
void *RegisterSig2Class(minfo *mi, ClassBlock *cb) {
  if (SearchClass(mi, cb->name, static_cast<uint32_t>(strlen(cb->name)))) return mi;
  return RegisterSig2ClassWOCheck(mi, cb);
}

void DumpSig2Class(minfo *mi, FILE *stream) {
  auto **table = static_cast<sig2class_entry **>(mi->sig2class);
  if (!table || !stream) return;
  // The title is held back until a bucket with entries turns up, so an empty table prints nothing.
  bool header = false;
  for (int b = 0; b < kSig2ClassBuckets; b++) {
    if (!table[b]) continue;
    if (!header) fputs("================= SIG2CLASS =================\n", stream);
    header = true;
    fprintf(stream, "%2d :", b);
    for (sig2class_entry *e = table[b]; e; e = e->next)
      fprintf(stream, " (%s %08x)", e->name,
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(e->cb) & 0xffffffffu));
    fputc('\n', stream);
  }
}

// ---------------------------------------------------------------------------------------------
// Classes by loader.

int count_nbinclass(void *, void *) {
  // FindClassFromSignature clears the counter before the walk and holds vamo_binclass_lock
  // throughout, since the counter is shared by all compilations.
  jit_nbinclasses += 1;
  return 0;
}

int set_binclass(void *cb, void *end) {
  // The bound covers a second walk that meets more classes than the first one counted; the surplus
  // is dropped.
  if (jit_binclasses_ptr < static_cast<ClassBlock **>(end))
    *jit_binclasses_ptr++ = static_cast<ClassBlock *>(cb);
  return 0;
}

// Looks in the compilation's own table first, and only on a miss walks the VM's classes twice,
// once to count them and once to collect them. A class found that way is added to the table, so
// the next lookup of the name skips the walks.
ClassBlock *FindClassFromSignature(minfo *mi, const char *name, uint32_t n, ClassBlock *cb) {
  auto *ee = static_cast<ExecEnv *>(vamo_EE());
  // vamo_binclass_lock comes before the class-hierarchy lock: taking it while holding that lock
  // could deadlock against a thread that adds a class.
  if (jit_monitor_entered(ee, vamo_cha_lock)) {
    fputs("FindClassFromSignature: called while holding the class-hierarchy lock\n", stderr);
    abort();
  }
  // Our VM keeps every class's loader in its class block (the class-data index is always 0).
  void *loader = cb->loader;
  if (ClassBlock *hit = SearchClass(mi, name, n)) return hit;
  ClassBlock *found = nullptr;
  jit_monitor_enter(ee, vamo_binclass_lock);
  // The counter and both array pointers are globals, so they are touched only between entering and
  // leaving this monitor.
  jit_nbinclasses = 0;
  vamo_EnumerateOverLoaderCache(ee, count_nbinclass, nullptr);
  uint64_t count = jit_nbinclasses;
  // The array comes from the C heap: a work-pool allocation could leave through the recovery
  // point with the monitor still held.
  jit_binclasses =
      static_cast<ClassBlock **>(vamo_malloc((count ? count : 1) * sizeof(ClassBlock *)));
  // If the array cannot be allocated, found stays null and control still reaches the monitor exit
  // below.
  if (jit_binclasses) {
    jit_binclasses_ptr = jit_binclasses;
    vamo_EnumerateOverLoaderCache(ee, set_binclass, jit_binclasses + count);
    // Runs to the fill pointer, not to count, because the second walk may deliver fewer classes
    // than the first.
    for (ClassBlock **p = jit_binclasses; p < jit_binclasses_ptr && !found; p++) {
      ClassBlock *c = *p;
      // name has no terminator, so the class's name must also end at n: "java/util/List" with n =
      // 14 must not match "java/util/ListIterator".
      if (c->loader == loader && c->name && strncmp(c->name, name, n) == 0 && c->name[n] == 0)
        found = c;
    }
    vamo_free(jit_binclasses);
    jit_binclasses = jit_binclasses_ptr = nullptr;
  }
  jit_monitor_exit(ee, vamo_binclass_lock);
  // Done after the monitor is released, because this allocates from the work pool.
  if (found) RegisterSig2ClassWOCheck(mi, found);
  return found;
}

int SearchCPindex(ClassBlock *cb, ClassBlock *target) {
  uint64_t *cp = cb->constantpool;
  uint64_t count = cp ? cp_count(cp) : 0;
  // Entry 0 is not a constant, so a pool with fewer than two entries has nothing to search.
  if (count < 2) return -1;
  const uint8_t *tags = cp_tags(cp);
  for (uint64_t i = 1; i < count; i++) {
    uint8_t tag = tags[i];
    // The mask drops the tag's top bit before kinds are compared; the resolved flag is tested on
    // the full tag.
    uint8_t kind = tag & 0x7f;
    if (kind == CONSTANT_Long || kind == CONSTANT_Double) {
      // Long and double constants take two entries. This steps over the second one, whose tag is
      // not that of a separate constant.
      i++;
      continue;
    }
    // The word is compared with a class block's address only once the entry is resolved.
    if (kind == CONSTANT_Class && (tag & CP_RESOLVED) &&
        cp[i] == reinterpret_cast<uint64_t>(target))
      return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Preexistence.

void regist_preexistence_method(minfo *mi, MethodBlock *method, ClassBlock *cls) {
  auto *list = static_cast<preexistence_list *>(mi->preexistence);
  for (uint32_t i = 0; list && i < list->count; i++)
    if (list->pairs[i].cb == cls && list->pairs[i].mb == method) return;
  // A full list is copied into one half as large again, giving capacities 6, 9, 13, 19. The old
  // block is not released here.
  if (!list || list->count == list->capacity) {
    uint32_t capacity = list ? list->count * 3 / 2 : kFirstPreexistence;
    auto *grown = static_cast<preexistence_list *>(jit_wmem_alloc(
        0, mi->wmem, sizeof(preexistence_list) + capacity * sizeof(preexistence_pair)));
    if (!grown) return;
    grown->capacity = capacity;
    grown->count = list ? list->count : 0;
    if (list) memcpy(grown->pairs, list->pairs, list->count * sizeof(preexistence_pair));
    mi->preexistence = list = grown;
  }
  // The pair holds the class first, the reverse of this function's parameter order.
  list->pairs[list->count++] = {cls, method};
}

// Stops with 1 at the first pair for which the registration answers 1, leaving later pairs
// unregistered. No list, or no such answer, gives 0.
int regist_preexistence_cha(minfo *mi) {
  auto *list = static_cast<preexistence_list *>(mi->preexistence);
  for (uint32_t i = 0; list && i < list->count; i++)
    if (RegistMethodPreexistence(mi, list->pairs[i].cb, list->pairs[i].mb, mi->mb) == 1) return 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Specialised information.

namespace {

// Never less than 1, so slot 0 exists even without a method or arguments. The list array is both
// allocated and walked by this count, so the two uses must agree.
uint32_t argument_slots(const minfo *mi) {
  uint32_t n = mi->mb ? mi->mb->args_size : 0;
  return n ? n : 1;
}

}  // namespace

spec_info_entry *regist_specialized_info_classvar(minfo *mi, uint32_t slot, uint32_t kind,
                                                  void *value) {
  uint32_t n = argument_slots(mi);
  // The array has exactly n lists, so a slot beyond them is refused before anything is allocated.
  if (slot >= n) return nullptr;
  auto **lists = static_cast<spec_info_entry **>(mi->specialized_info);
  if (!lists) {
    lists =
        static_cast<spec_info_entry **>(jit_wmem_alloc(0, mi->wmem, n * sizeof(spec_info_entry *)));
    if (!lists) return nullptr;
    memset(lists, 0, n * sizeof(spec_info_entry *));
    mi->specialized_info = lists;
  }
  // Value and kind must both match, so one field or method may have several entries in a slot
  // under different kinds.
  for (spec_info_entry *e = lists[slot]; e; e = e->next)
    if (e->value == value && e->kind == kind) return e;
  auto *e = static_cast<spec_info_entry *>(jit_wmem_alloc(0, mi->wmem, sizeof(spec_info_entry)));
  if (!e) return nullptr;
  e->value = value;
  e->kind = kind;
  e->next = lists[slot];
  lists[slot] = e;
  return e;
}

spec_info_entry *regist_specialized_info_for_cha(minfo *mi, uint32_t slot, void *value) {
  return regist_specialized_info_classvar(mi, slot, SPEC_CHA, value);
}

// Never answers null: a suppressed recording and a failed one both give mi, so a caller can tell a
// real entry only by comparing with mi.
void *process_specialized_info_classvar(minfo *mi, const cattr *c, uint32_t slot, uint32_t kind) {
  if (mi->crinfo && (mi->crinfo->options[1] & CRO1_NQIMPACT)) return mi;
  spec_info_entry *e =
      regist_specialized_info_classvar(mi, slot, kind, reinterpret_cast<void *>(c->ref));
  return e ? static_cast<void *>(e) : mi;
}

void dump_specialized_info(minfo *mi, FILE *stream) {
  auto **lists = static_cast<spec_info_entry **>(mi->specialized_info);
  if (!lists || !stream) return;
  fputs("===== SPECIALIZED INFO =====\n", stream);
  for (uint32_t slot = 0; slot < argument_slots(mi); slot++) {
    // Slots without entries are skipped, so the printed argument numbers may have gaps.
    if (!lists[slot]) continue;
    fprintf(stream, "arg = %d : ", int(slot));
    for (spec_info_entry *e = lists[slot]; e; e = e->next) {
      // Method and field blocks both keep their name in the third word.
      const char *name = static_cast<const FieldBlock *>(e->value)->name;
      switch (e->kind) {
        case SPEC_CHA: fprintf(stream, " (CHA:%s(%p))", name, e->value); break;
        case SPEC_STATIC_FIELD: fprintf(stream, " (STATIC:%s(%p))", name, e->value); break;
        case SPEC_INSTANCE_FIELD: fprintf(stream, " (FIELD:%s(%p))", name, e->value); break;
        default: break;
      }
    }
    fputc('\n', stream);
  }
}
