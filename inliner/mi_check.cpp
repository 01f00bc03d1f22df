// The restriction cascade, the tiny test and the extra code counts of call sites.
#include "inliner/checks.h"

#include <cstdlib>
#include <cstring>

#include "host/compile_locked.h"
#include "inliner/context.h"
#include "host/vamo.h"
#include "inliner.h"
#include "inliner/trivial.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// The relaxed atomic OR keeps bits that other threads set in the same word at the same time, which
// a plain read and write could lose. It orders no other memory, so a flag must not be used to
// publish data.
void set_flag(MethodBlock *m, uint64_t f) { __atomic_fetch_or(&m->jit_flags, f, __ATOMIC_RELAXED); }
uint64_t flags_of(const MethodBlock *m) { return __atomic_load_n(&m->jit_flags, __ATOMIC_RELAXED); }

// A null request reads as option word 0, so none of the option restrictions tested in this file
// applies to it.
uint32_t options(const crinfo *request, int word) { return request ? request->options[word] : 0; }

const char *class_name(const MethodBlock *m) { return m && m->clazz ? m->clazz->name : nullptr; }

// A null string gives false, so the result of class_name can be passed unchecked. n has to be the
// length of prefix, because strncmp looks at no more than n characters.
bool begins_with(const char *s, const char *prefix, size_t n) { return s && strncmp(s, prefix, n) == 0; }

// Refuses with explanation n (recorded when a site is given).
int refuse(milist *site, uint32_t n) {
  // The constant 0 lets callers refuse and return in one expression. Only the explanation is
  // written here; marks already on the site stay as they were.
  if (site) milist_explain(site, n);
  return 0;
}

// The limits are inclusive: a method exactly at a limit passes, while exceeding one of the three
// is enough to fail.
bool within_size_limits(const MethodBlock *m) {
  return int(m->code_length) <= micntr_info[MI2P_BSIZE_CODE] &&
         int(m->nlocals) <= micntr_info[MI2P_BSIZE_NLOCALS] &&
         int(m->maxstack) <= micntr_info[MI2P_BSIZE_MAXSTACK];
}

bool virtual_or_interface(const milist *site) { return (site->flags & MIL_NEEDS_GUARD) != 0; }

}  // namespace

// Returns 1 to allow and 0 to refuse, and the order of the tests is part of the rule. An early
// acceptance, such as the root or a profiled site, skips everything below it, so moving a test
// across one changes which callees it covers. The check also writes: it can mark callee and caller
// permanently, which affects later checks of the same methods. The site may be null, but the
// callee must not be.
int check_common_info_and_restriction_using_mb(MethodBlock *callee, MethodBlock *caller, milist *site,
                                               crinfo *request, MIainfoT *) {
  const uint32_t opt0 = options(request, 0);
  const bool sync = callee->access & ACC_SYNCHRONIZED;
  // 1.
  if (site) {
    site->flags2 |= MIL2_SPECIAL;
    if (sync) site->flags |= MIL_SYNCHRONIZED;
  }
  // 2. The root itself.
  MethodBlock *root = request ? request->mb : nullptr;
  if (callee == root) return 1;
  // 3, 4.
  if (flags_of(callee) & MBJ_INLINING_OFF2) return refuse(site, EXPLAIN_NOT_INLINABLE);
  // The mark climbs one level per check. A native callee is first refused further down and marked
  // there; the next check of it finds the mark here and passes it on to the caller, or switches
  // inlining of the caller off when the option forbids nested virtual calls.
  if (flags_of(callee) & MBJ_VIRTUAL_CALLS) {
    if (opt0 & OPT0_NMI_NESTEDVIRTUAL) {
      if (caller) set_flag(caller, MBJ_INLINING_OFF);
      return refuse(site, EXPLAIN_NESTED_VIRTUAL);
    }
    if (caller) set_flag(caller, MBJ_VIRTUAL_CALLS);
  }
  // 5. Allocation classes.
  auto *ee = static_cast<ExecEnv *>(vamo_EE ? vamo_EE() : nullptr);
  // Allocation classes count only when the mode word is set and both classes are known. Caller
  // type 1 with callee type 2 is refused, while callee type 3 fits a caller of whatever type.
  if (ee && ee->mode_word != 0 && caller && caller->clazz && callee->clazz &&
      caller->clazz->alloc_type != callee->clazz->alloc_type && callee->clazz->alloc_type != 3)
    return refuse(site, EXPLAIN_ALLOCATION_CLASS);
  // 6 - 10.
  if (callee->access & (ACC_NATIVE | ACC_ABSTRACT)) {
    set_flag(callee, MBJ_VIRTUAL_CALLS);
    return refuse(site, (callee->access & ACC_NATIVE) ? EXPLAIN_NATIVE : EXPLAIN_ABSTRACT);
  }
  if (site && (site->flags & MIL_TINY) && (opt0 & OPT0_NMI_TINY)) return refuse(site, EXPLAIN_OPTION);
  // This also catches marks left by earlier checks: callers switched off in step 4, and
  // String.indexOf, which gets its own explanation the first time and this one afterwards.
  if (flags_of(callee) & MBJ_INLINING_OFF) return refuse(site, EXPLAIN_NOT_INLINABLE);
  if (callee->exception_table_length != 0 && (opt0 & OPT0_NMI_TRY)) return refuse(site, EXPLAIN_TRY);
  if (sync && (opt0 & OPT0_NMI_SYNC)) return refuse(site, EXPLAIN_SYNCHRONIZED);
  // 11. A target fixed by a call-context profile.
  if (site && site->profile) return 1;
  // 12 - 14.
  if (flags_of(callee) & MBJ_MOSTLY_OVERRIDDEN) return refuse(site, EXPLAIN_OVERRIDDEN);
  const char *cls = class_name(callee);
  // The signature is not compared, so all overloads of indexOf are refused, and the mark stays on
  // the method for later checks.
  if (cls && callee->name && strcmp(cls, "java/lang/String") == 0 && strcmp(callee->name, "indexOf") == 0) {
    set_flag(callee, MBJ_INLINING_OFF);
    return refuse(site, EXPLAIN_INDEXOF);
  }
  // The numbers are the prefix lengths, so longer names match as well: java/lang/SecurityManager
  // is covered by the 18 characters of the first prefix.
  if (begins_with(cls, "java/lang/Security", 18) || begins_with(cls, "java/security", 13) ||
      begins_with(cls, "sun/security", 12))
    return refuse(site, EXPLAIN_SECURITY);
  // 15. With a site record.
  if (site) {
    const size_t n = cls ? strlen(cls) : 0;
    // The length test keeps cls + n - 9 inside the string and also sets the shortest name
    // concerned: java/lang/Exception has 19 characters and qualifies, while MyException with 11
    // does not. A null class name has length 0 and stops here too.
    if (!(site->flags & (MIL_TINY_BY_FLAG | MIL_TRIVIAL)) && n > 18 &&
        strcmp(cls + n - 9, "Exception") == 0 && !jit_Edo_compile)
      return refuse(site, EXPLAIN_EXCEPTION_CLASS);
    if (site->flags & MIL_TRIVIAL) return refuse(site, EXPLAIN_TRIVIAL);
    // Tiny and self-recursive sites skip the size limits, so the tiny test has to run before this
    // check for its mark to count.
    if (site->profile || (site->flags & (MIL_TINY | MIL_SELF_RECURSIVE))) return 1;
    return within_size_limits(callee) ? 1 : refuse(site, EXPLAIN_TOO_LARGE);
  }
  // 16. Without one.
  if (!(opt0 & OPT0_NMI_TRIVIAL) && triv_kind_of(callee) != TRIV_NONE && (!sync || !(opt0 & OPT0_NMI_SYNC)))
    return 1;
  return within_size_limits(callee) ? 1 : 0;
}

int can_inline_as_triv_method_by_cattr(milist *, void *) { return 1; }

// The answer is left in the site's flags, and the first test that matches decides. A site already
// marked tiny is not examined again. Callers that also run the restriction check call this first,
// since that check reads MIL_TINY and MIL_TRIVIAL.
void check_target_is_tiny_method(milist *site, MethodBlock *callee, minfo *mi) {
  if (site->flags & MIL_TINY) return;
  const uint32_t opt0 = options(mi ? mi->crinfo : nullptr, 0);
  const bool sync = callee->access & ACC_SYNCHRONIZED;
  // The extra mark is withheld from guarded sites. Classification later takes it, together with
  // the absence of a guard, as the sign for MIC_TINY instead of MIC_INLINE.
  const uint32_t extra = virtual_or_interface(site) ? 0u : uint32_t(MIL_TINY_EXTRA);
  // 1. A trivial callee whose body may be expanded now.
  if (!(opt0 & OPT0_NMI_TRIVIAL) && triv_kind_of(callee) != TRIV_NONE && (!sync || !(opt0 & OPT0_NMI_SYNC)) &&
      trivJudgeSetFlag(callee)) {
    // With expansion on code attributes permitted, the site gets its inlinable marks at once.
    // Otherwise only an unsynchronized callee is marked trivial; a synchronized one falls through
    // to the flag and length tests below.
    if (!(opt0 & OPT0_NMI_TRIVIAL_BY_CATTR)) {
      if (can_inline_as_triv_method_by_cattr(site, nullptr)) {
        site->flags |= MIL_TRIVIAL | MIL_TINY | extra | MIL_INLINABLE_MARKS;
        site->flags2 |= MIL2_TRIVIAL_ON_CATTR;
        if (!sync) set_flag(callee, MBJ_INLINED_TINY);
        return;
      }
    } else if (!sync) {
      site->flags |= MIL_TRIVIAL | MIL_TINY | extra;
      set_flag(callee, MBJ_INLINED_TINY);
      return;
    }
  }
  // 2 - 4.
  const uint64_t flags = flags_of(callee);
  // MIL_TINY_BY_FLAG does more than MIL_TINY: it exempts the site from the exception-class
  // refusal, and lets classification keep it as a candidate without a summary.
  if (flags & MBJ_PLAIN_CODE) {
    site->flags |= MIL_TINY_BY_FLAG | MIL_TINY | extra;
    if (!sync) set_flag(callee, MBJ_INLINED_TINY);
    return;
  }
  if (flags & MBJ_TINY) {
    site->flags |= MIL_TINY;
    return;
  }
  if (callee->access & ACC_INTERFACE) return;
  if (int(callee->code_length) <= micntr_info[MI2P_TINY_NBYTE]) site->flags |= MIL_TINY;
}

// Static methods need the check when their class is neither the compiled method's own nor
// initialized yet. Class state 2 under MI_EE_BIT0 demands it for instance methods too. A callee
// without a class needs none.
bool triv_class_check_required(MethodBlock *callee, minfo *mi) {
  ClassBlock *cls = callee->clazz;
  if (!cls) return false;
  if ((mi->ee_bits & MI_EE_BIT0) && cls->state == 2) return true;
  ClassBlock *own = mi->mb ? mi->mb->clazz : nullptr;
  return (callee->access & ACC_STATIC) && cls != own && !trivIsClassInitialized(cls);
}

int ncode_for_triv_method(MethodBlock *mb, minfo *mi) {
  const bool s = mb->access & ACC_SYNCHRONIZED, t = mb->access & ACC_STATIC;
  // Columns: not S and T, not S and not T, S and T, S and not T.
  static constexpr int8_t kTable[8][4] = {
      {1, 1, 3, 5},   // empty, and every kind without a row of its own
      {1, 1, 3, 5},   // empty
      {3, 3, 5, 6},   // return2byte
      {2, 2, 4, 6},   // return3byte
      {3, 3, 4, 6},   // getXstatic
      {3, 5, 5, 7},   // putXstatic
      {2, 4, 4, 7},   // getAfield
      {3, 7, 5, 10},  // putAfield
  };
  const int kind = triv_kind_of(mb);
  // Kinds outside the range share row 0, which keeps the index inside the table. The rows must
  // follow the numeric order of the TRIV_ constants.
  const int row = kind >= TRIV_EMPTY && kind <= TRIV_PUTAFIELD ? kind : 0;
  // Synchronized adds 2 and non-static adds 1. A synchronized instance putAfield reads column 3 of
  // the last row, 10, and a required class check makes it 11.
  const int column = (s ? 2 : 0) + (t ? 0 : 1);
  return kTable[row][column] + (triv_class_check_required(mb, mi) ? 1 : 0);
}

// Slot 1 collects trivial expansions and slot 0 the surcharge of other sites. Both are later added
// to the summary's own code count when it is measured against the context limits. The site's
// trivial marks must be set before this runs.
void set_ncode_ext_misinfo_for_tiny_method(milist *site, MIsinfoT *mis, minfo *mi) {
  if ((site->flags & MIL_TARGET_MASK) != MIL_TARGET_MB || !site->target) return;
  auto *t = static_cast<MethodBlock *>(site->target);
  // 1. A trivial site expanded on code attributes.
  if ((site->flags & MIL_TRIVIAL) && (site->flags2 & MIL2_TRIVIAL_ON_CATTR)) {
    mis->n_code_ext[1] += ncode_for_triv_method(t, mi);
    return;
  }
  // 2 - 4.
  int32_t n = (t->access & ACC_SYNCHRONIZED) ? 5 : 0;
  const bool alloc_class = (mi->ee_bits & MI_EE_BIT0) && t->clazz && t->clazz->alloc_type == 2;
  if (!alloc_class) {
    ClassBlock *own = mi->mb ? mi->mb->clazz : nullptr;
    if (!(t->access & ACC_STATIC) || t->clazz == own || !trivIsClassInitialized(t->clazz)) n += 1;
  }
  // The surcharges add up: a synchronized instance callee with class bits on the site and two
  // argument slots costs 5 + 1 + 1 = 7, if its allocation class does not cancel the middle one.
  if ((site->flags & MIL_CLASS_MASK) && t->args_size > 1) n += 1;
  mis->n_code_ext[0] += n;
}

// ---------------------------------------------------------------------------------------------
// Methods that applications usually override, and interfaces that many classes implement. The
// class name "java/util/Data" is kept as the table has always spelled it.

namespace {

struct mi_data_method {
  const char *name, *signature;
};
// Unused method slots are zero-filled, and their null name ends the search. java/io/File fills all
// ten, so there the array bound ends it; an eleventh method needs a larger array.
struct mi_data_class {
  const char *name;
  const mi_data_method methods[10];
};

// A class may have only one row, because the lookup gives up after the first row whose class name
// matches. Overloads are told apart by signature, as with the two println entries.
constexpr mi_data_class mi_data_mostly_overridden[] = {
    {"java/applet/Applet", {{"init", "()V"}, {"start", "()V"}, {"stop", "()V"}}},
    {"java/awt/AWTEventMulticaster", {{"remove", "(Ljava/util/EventListener;)Ljava/util/EventListener;"}}},
    {"java/awt/Color", {{"getRGB", "()I"}, {"brighter", "()Ljava/awt/Color;"}, {"darker", "()Ljava/awt/Color;"}}},
    {"java/awt/Dialog", {{"show", "()V"}}},
    {"java/awt/Frame",
     {{"remove", "(Ljava/awt/MenuComponent;)V"}, {"setMenuBar", "(Ljava/awt/MenuBar;)V"},
      {"setTitle", "(Ljava/lang/String;)V"}}},
    {"java/awt/image/ImageFilter",
     {{"getFilterInstance", "(Ljava/awt/image/ImageConsumer;)Ljava/awt/image/ImageFilter;"}}},
    {"java/awt/Menu", {{"addNotify", "()V"}}},
    {"java/awt/TextComponent", {{"eventEnabled", "(Ljava/awt/AWTEvent;)Z"}}},
    {"java/awt/Window",
     {{"processWindowEvent", "(Ljava/awt/event/WindowEvent;)V"}, {"show", "()V"}, {"toFront", "()V"}}},
    {"java/io/DataOutputStream", {{"flush", "()V"}}},
    {"java/io/File",
     {{"canRead", "()Z"}, {"exists", "()Z"}, {"isDirectory", "()Z"},
      {"getAbsolutePath", "()Ljava/lang/String;"}, {"getParent", "()Ljava/lang/String;"},
      {"getPath", "()Ljava/lang/String;"}, {"getName", "()Ljava/lang/String;"}, {"length", "()J"},
      {"list", "()[Ljava/lang/String;"}, {"mkdir", "()Z"}}},
    {"java/io/ObjectInputStream", {{"resolveClass", "(Ljava/io/ObjectStreamClass;)Ljava/lang/Class;"}}},
    {"java/io/PrintStream", {{"println", "()V"}, {"println", "(Ljava/lang/String;)V"}}},
    {"java/lang/Thread", {{"interrupt", "()V"}}},
    {"java/lang/Throwable",
     {{"getMessage", "()Ljava/lang/String;"}, {"printStackTrace", "()V"},
      {"printStackTrace", "(Ljava/io/PrintStream;)V"}, {"toString", "()Ljava/lang/String;"}}},
    {"java/net/Socket",
     {{"close", "()V"}, {"getInetAddress", "()Ljava/net/InetAddress;"},
      {"getInputStream", "()Ljava/io/InputStream;"}, {"getOutputStream", "()Ljava/io/OutputStream;"},
      {"setTcpNoDelay", "(Z)V"}}},
    {"java/util/Data", {{"toString", "()Ljava/lang/String;"}}},
    {"java/util/Hashtable",
     {{"get", "(Ljava/lang/Object;)Ljava/lang/Object;"}, {"keys", "()Ljava/util/Enumeration;"},
      {"remove", "(Ljava/lang/Object;)Ljava/lang/Object;"},
      {"put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;"}}},
    {"java/util/Properties", {{"load", "(Ljava/io/InputStream;)V"}}},
    {"java/util/Vector", {{"clone", "()Ljava/lang/Object;"}}},
    {"sun/awt/windows/WWindowPeer", {{"setResizable", "(Z)V"}}},
    {"sun/tools/java/Environment", {{"resolveName", "(Lsun/tools/java/Identifier;)Lsun/tools/java/Identifier;"}}},
    {"sun/tools/java/Type",
     {{"getArgumentTypes", "()[Lsun/tools/java/Type;"}, {"getClassName", "()Lsun/tools/java/Identifier;"},
      {"getElementType", "()Lsun/tools/java/Type;"}, {"getReturnType", "()Lsun/tools/java/Type;"}}},
    {"sun/tools/tree/Expression", {{"precedence", "()I"}, {"order", "()Lsun/tools/tree/Expression;"}}},
};

constexpr const char *mi_data_multiple_implemented[] = {
    "java/util/Enumeration", "java/awt/Shape", "java/awt/LayoutManager2", "sunw/html/Tag",
};

// The mere presence of the variable counts, even with an empty value. It is read again on each
// call.
bool unlimited_bindable() { return getenv("UNLIMITED_BINDABLE") != nullptr; }

}  // namespace

// A hit also marks the method, and it is this mark that step 12 of the restriction check reads.
// Setting UNLIMITED_BINDABLE stops new hits but does not clear marks set before.
int is_mostly_ovverriden_method(MethodBlock *mb) {
  if (unlimited_bindable()) return 0;
  const char *cls = class_name(mb);
  if (!cls || !mb->name || !mb->signature) return 0;
  for (const mi_data_class &c : mi_data_mostly_overridden) {
    // A few characters first, then the whole name.
    if (strncmp(cls, c.name, 8) != 0 || strcmp(cls, c.name) != 0) continue;
    for (const mi_data_method &m : c.methods) {
      if (!m.name) break;
      if (strcmp(mb->name, m.name) == 0 && strcmp(mb->signature, m.signature) == 0) {
        set_flag(mb, MBJ_MOSTLY_OVERRIDDEN);
        return 1;
      }
    }
    return 0;
  }
  return 0;
}

// Only the class name is compared, so a listed interface matches with whatever method it is asked
// about. Unlike the lookup above, this one leaves no mark.
int is_mostory_multiple_implemented_interface_class_method(MethodBlock *mb) {
  if (unlimited_bindable()) return 0;
  const char *cls = class_name(mb);
  if (!cls) return 0;
  for (const char *name : mi_data_multiple_implemented)
    if (strcmp(cls, name) == 0) return 1;
  return 0;
}

// Looks for the callee among the ancestors of the node. In a chain A, B, C, a call of A from C
// gives 1 and marks C recursive. A call of C from C gives 0, since callers test direct recursion
// themselves, and so does a node without a parent.
int is_relative_recursive_invocation(MImctT *node, MethodBlock *callee) {
  if (!node || !node->summary || callee == node->summary->mb || !node->parent) return 0;
  for (MImctT *n = node->parent; n; n = n->parent) {
    if (n->summary && n->summary->mb == callee) {
      set_flag(node->summary->mb, MBJ_RECURSIVE);
      return 1;
    }
  }
  return 0;
}
