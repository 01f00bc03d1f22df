// Call-site records: registration of the invocations the prescan finds, their switch from a pc to
// a block position, and the block-record constructor of passes that insert blocks.
#include <cstdio>
#include <cstring>

#include "bbattr.h"
#include "frontend/call_sites.h"
#include "frontend/prescan.h"
#include "host/cp_query.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "inliner/checks.h"
#include "inliner/native_methods.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// Ranges are half-open: one from 4 to 10 covers pc 4 and pc 9 but not pc 10. What is tested is the
// protected code, not the handler's own code.
bool pc_in_handler_range(const MethodBlock *mb, uint32_t pc) {
  for (unsigned i = 0; i < mb->exception_table_length; i++) {
    const ExceptionEntry &e = mb->exception_table[i];
    if (e.start_pc <= pc && pc < e.end_pc) return true;
  }
  return false;
}

// Without a request the word reads as 0, so no option bit restricts the inlining.
uint32_t saved_options(const minfo *mi) { return mi->crinfo ? mi->crinfo->options[0] : 0; }

// Static and non-virtual callees: a native or abstract one is left alone by normal inlining;
// another gets its tiny and trivial marks and then the restrictions, unless the kind's option
// keeps it from being inlined at all.
void general_path(minfo *mi, MIsinfoT *mis, milist *r, MethodBlock *callee, uint32_t kind_option) {
  // Returning here leaves such a callee without tiny marks and without a restriction check.
  if (callee->access & (ACC_NATIVE | ACC_ABSTRACT)) {
    r->flags2 |= MIL2_SPECIAL;
    r->flags &= ~MIL_CANDIDATE;
    milist_explain(r, (callee->access & ACC_NATIVE) ? EXPLAIN_NATIVE : EXPLAIN_ABSTRACT);
    return;
  }
  // Has to run before the option test below, which reads the tiny mark.
  check_target_is_tiny_method(r, callee, mi);
  bool restrictions = true;
  // The option bites only on a site without a profile that is neither tiny nor self-recursive; the
  // others go on to the restrictions even when the bit is set.
  if (!r->profile && !(r->flags & (MIL_TINY | MIL_SELF_RECURSIVE)) && (saved_options(mi) & kind_option)) {
    r->flags2 |= MIL2_SPECIAL;
    r->flags &= ~MIL_INLINABLE_MARKS;
    milist_explain(r, EXPLAIN_OPTION);
    restrictions = false;
  }
  if (restrictions) {
    // The two outcomes are not symmetric: success sets all the inlinable marks, refusal takes away
    // only the candidate mark and leaves the tiny marks in place.
    if (check_common_info_and_restriction_using_mb(callee, mis->mb, r, mi->crinfo, mi->miainfo))
      r->flags |= MIL_INLINABLE_MARKS;
    else
      r->flags &= ~MIL_CANDIDATE;
  }
  // The second test does not look at the candidate mark, so a site that is trivial on its code
  // attribute gets here even after the option or the restrictions refused it.
  if (((r->flags & MIL_CANDIDATE) && (r->flags & MIL_TINY_EXTRA)) || (r->flags2 & MIL2_TRIVIAL_ON_CATTR))
    set_ncode_ext_misinfo_for_tiny_method(r, mis, mi);
}

// A virtual or interface site: the containing method makes such calls.
void mark_virtual_site(minfo *mi, MIsinfoT *mis) {
  // The method block can be shared with other compiling threads, so the bit is set atomically and
  // no concurrent update is lost. Relaxed order is enough because the bit publishes no other data;
  // the two records below belong to this compilation.
  __atomic_fetch_or(&mis->mb->jit_flags, MBJ_VIRTUAL_CALLS, __ATOMIC_RELAXED);
  mis->attr |= MIS_VIRTUAL_SITES;
  mi->miainfo->_attr |= MIA_VIRTUAL_SITES;
}

// An entry of 0 means a free slot. That cannot clash with a real pc, since a call that takes an
// argument needs an earlier instruction to push it. Once the table is full, further sites are
// dropped silently.
void register_indexof(MIsinfoT *mis, uint32_t pc) {
  uint32_t *table = mis->indexof_pcs;
  if (!table) return;
  uint32_t n = mis->mb->code_length;
  for (uint32_t i = 0; i < n; i++) {
    if (table[i] == 0) {
      table[i] = pc;
      return;
    }
  }
}

const char *text(const char *s) { return s ? s : "(null)"; }

// The stop lists: options that keep the sites of named roots or named targets from being inlined.
void apply_stop_lists(minfo *mi, milist *r, MethodBlock *target, const char *class_name,
                      const char *name, const char *signature) {
  const bool verbose_flag = mi2_flag_set(mi->miainfo->_control_flags, MI2C_VERBOSE);
  // The common case leaves here, before any option lookup or string comparison.
  if (!optionsSet[0] && !verbose_flag) return;
  const MethodBlock *root = mi->mb;
  const char *rc = root && root->clazz ? root->clazz->name : nullptr;
  const char *rn = root ? root->name : nullptr, *rs = root ? root->signature : nullptr;
  // A resolved callee is matched under the names in its own block; the three strings passed in
  // serve only an unresolved one.
  const char *tc = target ? (target->clazz ? target->clazz->name : nullptr) : class_name;
  const char *tn = target ? target->name : name, *ts = target ? target->signature : signature;
  const char *root_sub = nullptr, *target_sub = nullptr;
  const bool root_opt = optionsSet[0] && queryOptionPresent("NINLINING_ROOT_MB", &root_sub);
  const bool target_opt = optionsSet[0] && queryOptionPresent("NINLINING_TARGET_MB", &target_sub);
  const bool root_match = root_opt && rc && rn && rs && queryOptionByMethod("NINLINING_ROOT_MB", rc, rn, rs);
  const bool target_match =
      target_opt && tc && tn && ts && queryOptionByMethod("NINLINING_TARGET_MB", tc, tn, ts);
  // Tracing prints a line for each site that gets this far, matched or not, so the names to put in
  // a stop list can be read from the output.
  const bool trace = verbose_flag || (root_opt && root_sub && strcmp(root_sub, "verbose") == 0) ||
                     (target_opt && target_sub && strcmp(target_sub, "verbose") == 0);
  bool disabled;
  // With both lists given, both must match: a listed root calling an unlisted target keeps its
  // site. With one list given, that one decides alone, and with neither the site is left as it is.
  if (root_opt && target_opt) disabled = root_match && target_match;
  else disabled = root_opt ? root_match : target_opt && target_match;
  if (trace)
    fprintf(stderr, "%s %s %s <=X<= %s %s %s\n", text(rc), text(rn), text(rs), text(tc), text(tn), text(ts));
  if (!disabled) return;
  r->flags &= ~MIL_INLINABLE_MARKS;
  milist_explain(r, EXPLAIN_OPTION);
  if (trace) {
    fprintf(stderr, "=============> Inlining disabled by user\n");
    fflush(stderr);
  }
}

}  // namespace

// Fills a zeroed record in stages: common bits, then the verdict for the kind of call, then the
// stop lists, which come last so that they override the marks set before. Only then is the record
// linked. A failed allocation returns null before any counter or list has changed.
milist *check_and_register_invocation_common_info(minfo *mi, MIsinfoT *mis, int resolved,
                                                  MethodBlock *target, const char *class_name,
                                                  const char *name, const char *signature,
                                                  int kind, uint32_t pc, int next_is_return,
                                                  int quick, int string_pattern) {
  MIainfoT *mia = mi->miainfo;
  bool is_virtual = kind == INVOKE_VIRTUAL || kind == INVOKE_VIRTUAL_QUICK ||
                    kind == INVOKE_VIRTUAL_OBJECT;
  bool is_interface = kind == INVOKE_INTERFACE_NO_TARGET || kind == INVOKE_INTERFACE;
  // The record's length depends on target and kind, and an unresolved virtual or interface site
  // keeps the base size. Code that touches fields of the longer forms must make sure of both
  // first.
  uint64_t size = MILIST_BASE_SIZE;
  if (target && is_virtual) size = MILIST_VIRTUAL_SIZE;
  if (target && is_interface) size = MILIST_INTERFACE_SIZE;
  auto *r = static_cast<milist *>(jit_wmem_alloc(1, mia->_pool, size));
  if (!r) return nullptr;
  // Cleared by the size allocated, as the record may be shorter than the full type. The flag words
  // are built up by OR and rely on starting at zero.
  memset(r, 0, size);

  // 2.
  if (quick) r->flags2 |= MIL2_QUICK;
  if (string_pattern) r->flags2 |= MIL2_STRING_PATTERN;
  // This argument only sets the bit; whether the callee is handled as resolved below depends on
  // target alone.
  if (resolved) r->flags2 |= MIL2_RESOLVED;
  // Counts only in the method being compiled: a return after a call in a callee's bytecode ends
  // just that callee.
  if (next_is_return && mis->mb == mi->mb) r->flags |= MIL_BEFORE_RETURN;
  r->flags |= uint32_t(kind) & MIL_KIND_MASK;
  const char *descriptor = target ? target->signature : signature;
  int8_t ret = get_method_return_type(descriptor);
  if (ret == 'L' || ret == '[') r->flags2 |= MIL2_RETURNS_REF;
  r->pc = pc;
  // The site is known by pc until update_location_info_of_method_invocation_info gives it a block
  // and position and clears the bit.
  r->flags |= MIL_BY_PC;
  r->number = mia->_next_milist_id++;

  if (target) {
    // 3. A resolved callee.
    r->target = target;
    // Tells what target points to: a method block here, the descriptor string in the unresolved
    // branch, where the bit stays clear.
    r->flags |= MIL_TARGET_MB;
    if (pc_in_handler_range(mis->mb, pc)) r->flags2 |= MIL2_IN_TRY;
    switch (kind) {
      case INVOKE_STATIC:
      case INVOKE_STATIC_QUICK: {
        r->flags2 |= MIL2_STATIC_OR_NONVIRTUAL;
        r->flags &= ~MIL_CLASS_MASK;
        int math = 0;
        // Both methods must be found. If forName0 is missing, the site falls through to the later
        // tests like any other static callee.
        if (is_forName(target) && get_forName0()) {
          mis->n_code_ext[1] += 2;
          r->flags2 |= MIL2_SPECIAL | MIL2_FORNAME;
          r->flags2 &= ~MIL2_STATIC_OR_NONVIRTUAL;
          milist_explain(r, EXPLAIN_FORNAME);
        } else if (is_getCallerClassLoader_method(target)) {
          r->flags2 |= MIL2_SPECIAL | MIL2_CALLER_LOADER;
          r->flags &= ~MIL_CANDIDATE;
          // The method's answer depends on who calls it, so the site must keep a frame and cannot
          // be a candidate.
          r->flags |= MIL_NEEDS_FRAME;
          milist_explain(r, EXPLAIN_CALLER_LOADER);
        } else if ((math = get_Math_class_method_index(target, class_name, name, signature)) != 0) {
          r->flags2 |= MIL2_SPECIAL | uint32_t(math);
          r->flags &= ~MIL_INLINABLE_MARKS;
          milist_explain(r, EXPLAIN_MATH);
        } else {
          general_path(mi, mis, r, target, OPT0_NMI_STATIC);
        }
        break;
      }
      case INVOKE_SPECIAL_UNKNOWN:
        r->flags |= MIL_CLASS_NONVIRTUAL;
        r->flags &= ~MIL_INLINABLE_MARKS;
        milist_explain(r, EXPLAIN_NOT_INLINABLE_KIND);
        break;
      case INVOKE_DIRECT:
      case INVOKE_SUPER:
        r->flags2 |= MIL2_STATIC_OR_NONVIRTUAL;
        r->flags |= MIL_CLASS_NONVIRTUAL;
        // is_newInstance answers 0 while the thread's reflection_mode is non-zero; the call then
        // takes the general path.
        if (is_newInstance(target) && get_newInstance1()) {
          mis->n_code_ext[1] += 2;
          r->flags2 |= MIL2_SPECIAL | MIL2_NEWINSTANCE;
          r->flags2 &= ~MIL2_STATIC_OR_NONVIRTUAL;
          milist_explain(r, EXPLAIN_NEWINSTANCE);
        } else {
          general_path(mi, mis, r, target, OPT0_NMI_NONVIRTUAL);
        }
        break;
      // Virtual and interface sites are never candidates yet: their targets are decided by
      // devirtualisation.
      case INVOKE_VIRTUAL:
      case INVOKE_VIRTUAL_QUICK:
      case INVOKE_VIRTUAL_OBJECT:
        r->resolved = target;
        r->flags |= MIL_CLASS_VIRTUAL | MIL_VIRTUAL_BY_CLASS;
        r->candidate = target->clazz;
        mark_virtual_site(mi, mis);
        break;
      case INVOKE_INTERFACE_NO_TARGET:
      case INVOKE_INTERFACE:
        r->flags2 |= MIL2_INTERFACE;
        r->flags |= MIL_CLASS_INTERFACE;
        mark_virtual_site(mi, mis);
        r->resolved = target;
        // A virtual site starts from the class of the method found, an interface site from no
        // class at all.
        r->candidate = nullptr;
        break;
      default:
        r->flags |= MIL_KIND_UNKNOWN;
        r->flags &= ~MIL_INLINABLE_MARKS;
        milist_explain(r, EXPLAIN_NOT_INLINABLE_KIND);
        break;
    }
    bool keep_calls = optionsSet[0] && queryOption("NREPLACE_STRINDXOF");
    if (!keep_calls && target->name && target->signature &&
        strcmp(target->name, "indexOf") == 0 &&
        strcmp(target->signature, "(Ljava/lang/String;)I") == 0)
      register_indexof(mis, pc);
  } else {
    // 4. An unresolved callee.
    r->target = const_cast<char *>(signature);
    milist_explain(r, EXPLAIN_UNRESOLVED);
    switch (kind) {
      case INVOKE_STATIC: case INVOKE_STATIC_QUICK:
        // The lookup by name succeeds only after a resolved Math call has had the table built;
        // before that it returns 0 and the site stays an ordinary unresolved call.
        if (int math = get_Math_class_method_index(nullptr, class_name, name, signature)) {
          r->flags2 |= uint32_t(math);
          r->flags &= ~MIL_INLINABLE_MARKS;
        }
        break;
      case INVOKE_SPECIAL_UNKNOWN: case INVOKE_DIRECT: case INVOKE_SUPER:
        r->flags |= MIL_CLASS_NONVIRTUAL;
        break;
      case INVOKE_VIRTUAL: case INVOKE_VIRTUAL_QUICK: case INVOKE_VIRTUAL_OBJECT:
        r->flags |= MIL_CLASS_VIRTUAL;
        break;
      case INVOKE_INTERFACE_NO_TARGET: case INVOKE_INTERFACE:
        r->flags |= MIL_CLASS_INTERFACE;
        break;
      default:
        break;
    }
  }
  // 5.
  apply_stop_lists(mi, r, target, class_name, name, signature);
  // 6.
  r->next = mis->callee;
  // Sites are pushed at the front, so the list runs from the newest to the oldest.
  mis->callee = r;
  return r;
}

void check_unresolved_method_invocation(cattr **pp, const char *class_name, const char *name,
                                        const char *signature) {
  if (!pp || !*pp || !class_name || !name || !signature) return;
  // These lengths make the reads of class_name[10] and signature[1] below valid.
  if (strlen(class_name) < 11 || strlen(signature) < 2) return;
  // A cheap filter ahead of the string comparisons. Index 10 is the first letter after
  // "java/lang/", so java/lang/IllegalStateException passes it too and the full comparison is
  // still needed.
  if (class_name[0] != 'j' || name[0] != '<' || signature[1] != 'I' || class_name[10] != 'I')
    return;
  if (strcmp(class_name, "java/lang/Integer") == 0 && strcmp(name, "<init>") == 0 &&
      strcmp(signature, "(I)V") == 0)
    (*pp)->word0 |= CA_INTEGER_INIT_I;
}

void update_location_info_of_method_invocation_info(milist *r, const pc2bb_entry *table,
                                                    minfo *mi) {
  // 1.
  const pc2bb_entry &at = table[r->pc];
  r->block = int16_t(at.block);
  r->position = int16_t(at.position);
  r->flags &= ~MIL_BY_PC;
  // 2. Where the arguments were loaded: positions in the call's own block only.
  MIparamT *p = r->param;
  if ((r->flags & MIL_BINDABLE) && p) {
    for (unsigned i = 0; i < p->np; i++) {
      MIparam_location &l = p->locations[i];
      // A load counts only if its pc is known, lies before the call and falls in the same block.
      // For a call at pc 12 in block 3, a load at pc 8 in block 3 keeps its position, while one at
      // pc 2 in block 2 gets 0xffff.
      const bool same_block = l.pc >= 0 && uint32_t(l.pc) < r->pc && table[l.pc].block == at.block;
      l.position = same_block ? table[l.pc].position : 0xffff;
    }
  }
  // 3. A guard that tests the receiver needs its loader in the call's block. A site without a
  // parameter record has no known loader: it is refused as one whose loader lies elsewhere.
  if (!(r->flags & MIL_NEEDS_GUARD)) return;
  // Any one of these three makes the guard test the receiver; other guards are accepted wherever
  // the loader lies.
  const bool tests_receiver = (optionsSet[0] && queryOption("NCHA")) ||
                              (saved_options(mi) & OPT0_NMI_CHAPATCH) || (r->flags & MIL_HALF_DEVIRT);
  if (!tests_receiver) return;
  // Location 0 is the receiver's. The 0xffff stored above reads as -1 in 16 signed bits and so
  // fails this test.
  const bool loader_here = p && p->np > 0 && int16_t(p->locations[0].position) >= 0;
  if (loader_here) return;
  r->flags &= ~MIL_INLINABLE_MARKS;
  milist_explain(r, EXPLAIN_RECEIVER_ON_STACK);
}

bbattr *allocate_a_bbattr(minfo *mi, uint32_t id, MethodBlock *mb, uint32_t flags, uint32_t n_succ,
                          uint32_t n_cattr) {
  auto *b = static_cast<bbattr *>(jit_wmem_alloc(1, mi->wmem, sizeof(bbattr)));
  if (!b) return nullptr;
  memset(b, 0, sizeof *b);
  b->id = id;
  b->mb = mb;
  // Only the bits in the mask survive, so a caller may pass the flags of an existing block whole.
  b->flags = flags & BB_KEEP_ON_ALLOC;
  b->n_pred = 1;
  // Nothing is stored in the succ and cattr arrays here; the caller has to fill them. With a count
  // of 0 the pointer stays null from the memset.
  b->n_succ = n_succ;
  if (n_succ > 0)
    b->succ = static_cast<int32_t *>(jit_wmem_alloc(1, mi->wmem, uint64_t(n_succ) * sizeof(int32_t)));
  b->n_cattr = n_cattr;
  // Capacity equals the count, so there is no spare room: adding an attribute later takes a larger
  // array.
  b->cattr_capacity = n_cattr;
  if (n_cattr > 0)
    b->cattr = static_cast<cattr **>(jit_wmem_alloc(1, mi->wmem, uint64_t(n_cattr) * sizeof(cattr *)));
  // The memset would leave 0 in these fields; negative start values keep a new block distinct from
  // one that carries index 0.
  b->try_region = -1;
  b->inline_index = -1;
  b->frame_supplement = -2;
  return b;
}
