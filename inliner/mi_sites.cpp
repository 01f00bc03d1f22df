// Call-site records: registration of the invocations the prescan finds, their switch from a pc to
// a block position, and the block-record constructor of passes that insert blocks.
#include <cstring>

#include "bbattr.h"
#include "frontend/call_sites.h"
#include "frontend/prescan.h"
#include "host/cp_query.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// Explanation codes of the inliner's report.
enum : uint32_t {
  EXPLAIN_UNRESOLVED = 36,
  EXPLAIN_NOT_INLINABLE_KIND = 37,
  EXPLAIN_NATIVE = 53,
  EXPLAIN_ABSTRACT = 54,
  EXPLAIN_NO_CANDIDATE = 71,
};

bool pc_in_handler_range(const MethodBlock *mb, uint32_t pc) {
  for (unsigned i = 0; i < mb->exception_table_length; i++) {
    const ExceptionEntry &e = mb->exception_table[i];
    if (e.start_pc <= pc && pc < e.end_pc) return true;
  }
  return false;
}

// Static and non-virtual callees: a native or abstract one is left alone by normal inlining.
void general_path(milist *r, const MethodBlock *callee) {
  if (callee->access & ACC_NATIVE) {
    r->flags2 |= MIL2_SPECIAL;
    r->flags &= ~MIL_CANDIDATE;
    milist_explain(r, EXPLAIN_NATIVE);
  } else if (callee->access & ACC_ABSTRACT) {
    r->flags2 |= MIL2_SPECIAL;
    r->flags &= ~MIL_CANDIDATE;
    milist_explain(r, EXPLAIN_ABSTRACT);
  }
}

// A virtual or interface site: the containing method makes such calls.
void mark_virtual_site(minfo *mi, MIsinfoT *mis) {
  __atomic_fetch_or(&mis->mb->jit_flags, MBJ_VIRTUAL_CALLS, __ATOMIC_RELAXED);
  mis->attr |= MIS_VIRTUAL_SITES;
  mi->miainfo->_attr |= MIA_VIRTUAL_SITES;
}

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

}  // namespace

milist *check_and_register_invocation_common_info(minfo *mi, MIsinfoT *mis, int resolved,
                                                  MethodBlock *target, const char *class_name,
                                                  const char *name, const char *signature,
                                                  int kind, uint32_t pc, int next_is_return,
                                                  int quick, int string_pattern) {
  MIainfoT *mia = mi->miainfo;
  bool is_virtual = kind == INVOKE_VIRTUAL || kind == INVOKE_VIRTUAL_QUICK ||
                    kind == INVOKE_VIRTUAL_OBJECT;
  bool is_interface = kind == INVOKE_INTERFACE_NO_TARGET || kind == INVOKE_INTERFACE;
  uint64_t size = MILIST_BASE_SIZE;
  if (target && is_virtual) size = MILIST_VIRTUAL_SIZE;
  if (target && is_interface) size = MILIST_INTERFACE_SIZE;
  auto *r = static_cast<milist *>(jit_wmem_alloc(1, mia->_pool, size));
  if (!r) return nullptr;
  memset(r, 0, size);

  if (quick) r->flags2 |= MIL2_QUICK;
  if (string_pattern) r->flags2 |= MIL2_STRING_PATTERN;
  if (resolved) r->flags2 |= MIL2_RESOLVED;
  if (next_is_return && mis->mb == mi->mb) r->flags |= MIL_BEFORE_RETURN;
  r->flags |= uint32_t(kind) & MIL_KIND_MASK;
  const char *descriptor = target ? target->signature : signature;
  int8_t ret = get_method_return_type(descriptor);
  if (ret == 'L' || ret == '[') r->flags2 |= MIL2_RETURNS_REF;
  r->pc = pc;
  r->flags |= MIL_BY_PC;
  r->number = mia->_next_milist_id++;

  if (target) {
    r->target = target;
    r->flags |= MIL_TARGET_MB;
    if (pc_in_handler_range(mis->mb, pc)) r->flags2 |= MIL2_IN_TRY;
    switch (kind) {
      case INVOKE_STATIC:
      case INVOKE_STATIC_QUICK:
        r->flags2 |= MIL2_STATIC_OR_NONVIRTUAL;
        r->flags &= ~MIL_CLASS_MASK;
        general_path(r, target);
        break;
      case INVOKE_SPECIAL_UNKNOWN:
        r->flags |= MIL_CLASS_NONVIRTUAL;
        r->flags &= ~MIL_INLINABLE_MARKS;
        milist_explain(r, EXPLAIN_NOT_INLINABLE_KIND);
        break;
      case INVOKE_DIRECT:
      case INVOKE_SUPER:
        r->flags2 |= MIL2_STATIC_OR_NONVIRTUAL;
        r->flags |= MIL_CLASS_NONVIRTUAL;
        general_path(r, target);
        break;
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
    r->target = const_cast<char *>(signature);
    milist_explain(r, EXPLAIN_UNRESOLVED);
    switch (kind) {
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
  // No site becomes an inlining candidate here: say so where nothing else was recorded.
  if (r->explanation == 0) r->explanation = EXPLAIN_NO_CANDIDATE;
  (void)class_name;
  (void)name;
  r->next = mis->callee;
  mis->callee = r;
  return r;
}

void check_unresolved_method_invocation(cattr **pp, const char *class_name, const char *name,
                                        const char *signature) {
  if (!pp || !*pp || !class_name || !name || !signature) return;
  if (strlen(class_name) < 11 || strlen(signature) < 2) return;
  if (class_name[0] != 'j' || name[0] != '<' || signature[1] != 'I' || class_name[10] != 'I')
    return;
  if (strcmp(class_name, "java/lang/Integer") == 0 && strcmp(name, "<init>") == 0 &&
      strcmp(signature, "(I)V") == 0)
    (*pp)->word0 |= CA_INTEGER_INIT_I;
}

void update_location_info_of_method_invocation_info(milist *r, const pc2bb_entry *table,
                                                    minfo *) {
  r->block = int16_t(table[r->pc].block);
  r->position = int16_t(table[r->pc].position);
  r->flags &= ~MIL_BY_PC;
}

bbattr *allocate_a_bbattr(minfo *mi, uint32_t id, MethodBlock *mb, uint32_t flags, uint32_t n_succ,
                          uint32_t n_cattr) {
  auto *b = static_cast<bbattr *>(jit_wmem_alloc(1, mi->wmem, sizeof(bbattr)));
  if (!b) return nullptr;
  memset(b, 0, sizeof *b);
  b->id = id;
  b->mb = mb;
  b->flags = flags & BB_KEEP_ON_ALLOC;
  b->n_pred = 1;
  b->n_succ = n_succ;
  if (n_succ > 0)
    b->succ = static_cast<int32_t *>(jit_wmem_alloc(1, mi->wmem, uint64_t(n_succ) * sizeof(int32_t)));
  b->n_cattr = n_cattr;
  b->cattr_capacity = n_cattr;
  if (n_cattr > 0)
    b->cattr = static_cast<cattr **>(jit_wmem_alloc(1, mi->wmem, uint64_t(n_cattr) * sizeof(cattr *)));
  b->try_region = -1;
  b->inline_index = -1;
  b->frame_supplement = -2;
  return b;
}
