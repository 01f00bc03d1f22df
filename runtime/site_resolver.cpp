// Run-time resolution of unresolved sites: entered from routine 24 on the thread that reached the
// site, under the integer-keyed monitor of the stub. The site's kind selects a generator, which
// resolves the constant-pool entry through the VM, checks the access, runs the class's static
// initialiser when needed, and writes the resolved instructions into the site's reserved words;
// then the site's first word becomes a nop. The reserved words are flushed before the nop is
// written and the nop after, so another thread executes either the branch into the stub or the
// complete resolved code.
#include <cstdio>
#include <cstring>

#include "codegen/codegen_start.h"
#include "codegen/exception_checks.h"
#include "codegen/field_emitters.h"
#include "codegen/invoke_emitters.h"
#include "codegen/virtual_dispatch.h"
#include "frontend/call_sites.h"
#include "host/compile_stages.h"
#include "host/int_monitor.h"
#include "host/vamo.h"
#include "mem_kind.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/unresolved_sites.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kNop = 0x60000000u;
constexpr uint32_t kOpcodeMask = 0xfc000000u, kBranchOpcode = 0x48000000u;
constexpr uint32_t kResolveString = 0x100, kResolveField = 0x200, kResolveMethod = 0x400,
                   kResolveInterfaceMethod = 0x800;
constexpr int kMsgSize = 256;
constexpr int kReceiver = 3;  // the receiver's argument register

// A generator's result beyond its word count: the site stays a branch into its stub (the class's
// initialiser is running on this thread), or there is nothing to write (another thread resolved
// the site while this one waited for the class).
constexpr int kKeepSite = 0x10000, kSiteDone = 0x20000, kWordsMask = 0xffff;

uint32_t word_at(uint64_t a) {
  uint32_t w;
  std::memcpy(&w, reinterpret_cast<const void *>(a), 4);
  return w;
}
uint64_t dword_at(uint64_t a) {
  uint64_t w;
  std::memcpy(&w, reinterpret_cast<const void *>(a), 8);
  return w;
}

bool still_branch(uint64_t site) {
  return (__atomic_load_n(reinterpret_cast<const uint32_t *>(site), __ATOMIC_ACQUIRE) &
          kOpcodeMask) == kBranchOpcode;
}

bool pending(const ExecEnv *ee) {
  return __atomic_load_n(&ee->pending_exception, __ATOMIC_ACQUIRE) != 0;
}

// The stub's data at R.
struct Site {
  uint64_t R, site;
  uint32_t descriptor;
  int kind, a, b, no_result, cp;
  uint64_t first, second;
};

Site decode(uint64_t R) {
  Site s{};
  s.R = R;
  s.site = dword_at(R + MQ_R_SITE);
  s.descriptor = word_at(R + MQ_R_DESCRIPTOR);
  s.kind = static_cast<int>(s.descriptor >> 27);
  s.a = static_cast<int>(s.descriptor >> 22) & 31;
  s.b = static_cast<int>(s.descriptor >> 17) & 31;
  s.no_result = static_cast<int>(s.descriptor >> 16) & 1;
  s.cp = static_cast<int>(s.descriptor & 0xffffu);
  s.first = dword_at(R + MQ_R_FIRST);
  if (s.kind != MQ_CLINIT) s.second = dword_at(R + MQ_R_SECOND);
  return s;
}

void internal_error(ExecEnv *ee, const char *message) {
  vamo_SignalError(ee, "java/lang/InternalError", message);
}

// ---- Writing the reserved words -----------------------------------------------------------------
// The generators write through a one-off context limited to the site's reserved words: a sequence
// that does not fit leaves the words as they were (zero), with java/lang/InternalError pending.

struct Writer {
  EmitContextT ctx;
  uint64_t start;
  int reserved;
};

void writer_open(Writer *w, const Site &s, int reserved) {
  if (mq_test_reserve > 0) reserved = mq_test_reserve;
  emit_context_init_oneoff(&w->ctx, reinterpret_cast<void *>(s.site + 4), nullptr);
  w->ctx.mb = reinterpret_cast<MethodBlock *>(s.first);
  w->start = s.site + 4;
  w->reserved = reserved;
  w->ctx.code_limit = w->start + 4 * uint64_t(reserved);
}

int writer_close(Writer *w, ExecEnv *ee) {
  const int used = static_cast<int>((w->ctx.code_ptr - w->start) / 4);
  if (used > w->reserved || w->ctx.error != EMIT_OK) {
    std::memset(reinterpret_cast<void *>(w->start), 0, 4 * size_t(w->reserved));
    char text[kMsgSize];
    std::snprintf(text, sizeof text,
                  used > w->reserved ? "resolved code of %d words exceeds the %d reserved"
                                     : "resolved code of %d words for %d reserved refused",
                  used, w->reserved);
    internal_error(ee, text);
    return -1;
  }
  return skip_extra_codespace(&w->ctx, used, w->reserved);
}

// ---- Class initialisation ---------------------------------------------------------------------

bool class_initialized(const ExecEnv *ee, const ClassBlock *cb) {
  if (cb->context_slot == 0)
    return (__atomic_load_n(&cb->flags, __ATOMIC_ACQUIRE) & CB_FLAGS_INITIALIZED) != 0;
  auto *table = static_cast<const uint8_t *>(ee->ctx_class_states);
  auto *state = reinterpret_cast<const uint32_t *>(table + 16 * uint64_t(cb->context_slot) + 4);
  return (__atomic_load_n(state, __ATOMIC_ACQUIRE) & CB_FLAGS_INITIALIZED) != 0;
}

// Makes sure cb is initialised before the site's code runs. The initialiser runs outside the
// site's monitor: another thread at the site then waits in the VM for the initialising thread,
// not for the monitor that thread would need when its initialiser reaches the same site. Answers
// 0 when the class is initialised, kKeepSite when this thread is running its initialiser (a
// recursive request: the site's code may run, but other threads must keep entering the stub),
// kSiteDone when another thread resolved the site meanwhile, -1 with an exception pending.
int ensure_initialized(ExecEnv *ee, const Site &s, ClassBlock *cb) {
  if (class_initialized(ee, cb)) return 0;
  vamo_monitorExitNonObject(s.R, ee);
  vamo_ExecuteStaticInitializers(cb, ee);
  vamo_monitorEnterNonObject(s.R, ee);
  if (pending(ee)) return -1;
  if (!still_branch(s.site)) return kSiteDone;
  return class_initialized(ee, cb) ? 0 : kKeepSite;
}

// ---- Access checks ----------------------------------------------------------------------------

int signal_member_error(ExecEnv *ee, const char *exception, const ClassBlock *cb,
                        const char *format, const char *name, const char *signature) {
  char text[kMsgSize];
  text[0] = 0;
  vamo_classname2string(cb->name, text, kMsgSize);
  const size_t n = std::strlen(text);
  vamo_jio_snprintf(text + n, static_cast<long>(kMsgSize - n), format, name, signature);
  vamo_SignalError(ee, exception, text);
  return 0;
}

bool final_store_refused(const MethodBlock *mb, const FieldBlock *fb, int is_store) {
  return is_store && (fb->access & ACC_FINAL) && (mb == nullptr || mb->clazz != fb->clazz);
}

constexpr const char *kIncompatible = "java/lang/IncompatibleClassChangeError";
constexpr const char *kIllegalAccess = "java/lang/IllegalAccessError";

// ---- Field and static generators ---------------------------------------------------------------

bool is_store_kind(int kind) {
  return (kind >= MQ_PUTFIELD_I && kind <= MQ_PUTFIELD_D) ||
         (kind >= MQ_PUTSTATIC_I && kind <= MQ_PUTSTATIC_D);
}
bool is_static_kind(int kind) { return kind >= MQ_GETSTATIC_I && kind <= MQ_PUTSTATIC_D; }

uint64_t static_address(const ExecEnv *ee, const FieldBlock *fb) {
  if (fb->context_slot == 0) return fb->offset;
  auto *table = static_cast<const uint64_t *>(ee->ctx_statics);
  return table[fb->context_slot] + static_cast<uint32_t>(fb->offset);
}

// The resolved access of a field or static kind: for an instance field the object's null check
// (the compiled code tests it only after the resolution), then the load or store, fenced on a
// multiprocessor when the field is volatile (acquire: isync; load; lwsync. release: lwsync;
// store; sync). A load whose value is not used is only the null check.
void emit_access(EmitContextT *c, int kind, int a, int b, int no_result, const ExecEnv *ee,
                 const FieldBlock *fb) {
  const bool store = is_store_kind(kind);
  if (!is_static_kind(kind)) emit_explicit_nullpointer_check(c, b);
  if (!store && no_result) return;
  const bool fenced = archetype == 1 && (fb->access & ACC_VOLATILE);
  if (fenced) {
    if (store) emit_lwsync(c);
    else emit_isync(c);
  }
  const int64_t d = static_cast<int64_t>(static_cast<uint32_t>(fb->offset)) + 16;
  const uint64_t addr = is_static_kind(kind) ? static_address(ee, fb) : 0;
  // A byte, char, short or boolean field keeps the stored int narrowed (into r0, one word).
  if (kind == MQ_PUTFIELD_I || kind == MQ_PUTSTATIC_I)
    a = emit_narrowed_field_value(c, fb->signature, a);
  switch (kind) {
    case MQ_GETFIELD_I: emit_move_gr_memwa(c, a, b, d, MEMK_FIELD); break;
    case MQ_GETFIELD_A: case MQ_GETFIELD_L: emit_move_gr_memd(c, a, b, d, MEMK_FIELD); break;
    case MQ_GETFIELD_F: emit_move_fr4_mem(c, a, b, d, MEMK_FIELD); break;
    case MQ_GETFIELD_D: emit_move_fr8_mem(c, a, b, d, MEMK_FIELD); break;
    case MQ_PUTFIELD_I: emit_move_memw_gr(c, b, d, a, MEMK_FIELD); break;
    case MQ_PUTFIELD_A: case MQ_PUTFIELD_L: emit_move_memd_gr(c, b, d, a, MEMK_FIELD); break;
    case MQ_PUTFIELD_F: emit_move_mem_fr4(c, b, d, a, MEMK_FIELD); break;
    case MQ_PUTFIELD_D: emit_move_mem_fr8(c, b, d, a, MEMK_FIELD); break;
    case MQ_GETSTATIC_I: emit_move_gr_memwai(c, a, a, addr, MEMK_FIELD); break;
    case MQ_GETSTATIC_A: case MQ_GETSTATIC_L: emit_move_gr_memdi(c, a, a, addr, MEMK_FIELD); break;
    case MQ_GETSTATIC_F: emit_move_fr4_memi(c, a, b, addr, MEMK_FIELD); break;
    case MQ_GETSTATIC_D: emit_move_fr8_memi(c, a, b, addr, MEMK_FIELD); break;
    case MQ_PUTSTATIC_I: emit_move_memwi_gr(c, b, addr, a, MEMK_FIELD); break;
    case MQ_PUTSTATIC_A: case MQ_PUTSTATIC_L: emit_move_memdi_gr(c, b, addr, a, MEMK_FIELD); break;
    case MQ_PUTSTATIC_F: emit_move_memi_fr4(c, b, addr, a, MEMK_FIELD); break;
    case MQ_PUTSTATIC_D: emit_move_memi_fr8(c, b, addr, a, MEMK_FIELD); break;
    default: break;
  }
  if (fenced) {
    if (store) emit_sync(c);
    else emit_lwsync(c);
  }
}

// Kinds 2-21.
int gen_field(ExecEnv *ee, const Site &s) {
  auto *cp = reinterpret_cast<uint64_t *>(s.second);
  // 1-2.
  if (!vamo_ResolveClassConstant2(cp, s.cp, ee, kResolveField, 0) || pending(ee)) return -1;
  auto *fb = reinterpret_cast<FieldBlock *>(__atomic_load_n(&cp[s.cp], __ATOMIC_ACQUIRE));
  const bool is_static = is_static_kind(s.kind);
  auto *mb = reinterpret_cast<MethodBlock *>(s.first);
  const int store = is_store_kind(s.kind) ? 1 : 0;
  // 3.
  int state = 0;
  if (is_static) {
    state = ensure_initialized(ee, s, fb->clazz);
    if (state < 0 || state == kSiteDone) return state;
  }
  // 4.
  if (!(is_static ? check_staticaccess(ee, mb, fb, store) : check_fieldaccess(ee, mb, fb, store)))
    return -1;
  // 5-7. (A load whose value is not used still resolves, checks and tests its object.)
  Writer w;
  writer_open(&w, s, mq_reserved_words(s.kind));
  emit_access(&w.ctx, s.kind, s.a, s.b, s.no_result, ee, fb);
  const int n = writer_close(&w, ee);
  return n < 0 ? n : n | state;
}

// Kind 0.
int gen_modify_quick_exclinit(ExecEnv *ee, const Site &s) {
  return ensure_initialized(ee, s, reinterpret_cast<ClassBlock *>(s.first));
}

// Kind 1: the constant-pool slot of the string, loaded from its absolute address.
int gen_modify_quick_sconst(ExecEnv *ee, const Site &s) {
  auto *cp = reinterpret_cast<uint64_t *>(s.second);
  if (!vamo_ResolveClassConstant2(cp, s.cp, ee, kResolveString, 0) || pending(ee)) return -1;
  Writer w;
  writer_open(&w, s, mq_reserved_words(s.kind));
  if (!s.no_result)
    emit_move_gr_memdi(&w.ctx, s.a, s.a, reinterpret_cast<uint64_t>(&cp[s.cp]), MEMK_CODE_DATA);
  return writer_close(&w, ee);
}

// ---- Invocation generators ----------------------------------------------------------------------

// The compiled entry of a method with code, else 0 (the call then goes through the call area's
// stub into the compile glue).
uint64_t entry_of(const MethodBlock *m) {
  return (m->access & ACC_COMPILED) ? reinterpret_cast<uint64_t>(m->compiled_entry) : 0;
}

bool in_interface(const MethodBlock *m) { return m->clazz && (m->clazz->access & ACC_INTERFACE); }

ClassBlock *object_class() {
  return vamo_classJavaLangObject ? static_cast<ClassBlock *>(*vamo_classJavaLangObject) : nullptr;
}

// The site's 12-word call area: the signed distance at R+32 is taken from that word.
void *call_area(const Site &s) {
  const auto d = static_cast<int32_t>(word_at(s.R + MQ_R_AREA_OFFSET));
  return reinterpret_cast<void *>(s.R + MQ_R_AREA_OFFSET + static_cast<int64_t>(d));
}

MethodBlock *resolve_method(ExecEnv *ee, const Site &s, uint32_t mask) {
  auto *cp = reinterpret_cast<uint64_t *>(s.second);
  if (!vamo_ResolveClassConstant2(cp, s.cp, ee, mask, 0) || pending(ee)) return nullptr;
  return reinterpret_cast<MethodBlock *>(__atomic_load_n(&cp[s.cp], __ATOMIC_ACQUIRE));
}

int method_error(ExecEnv *ee, const MethodBlock *m, const char *format) {
  signal_member_error(ee, kIncompatible, m->clazz, format, m->name, m->signature);
  return -1;
}

// Kinds 22-26: resolve the method, check it against the call, run a static callee's class
// initialiser, then write the call with the call emitters' run-time forms (their out-of-line
// words go to the call area). A virtual or special call whose method is inherited from an
// interface (a default method, or an abstract class's interface method) is legal: the virtual one
// becomes an interface call of that method, the special one a direct call of the default method.
// An interface call may resolve to a public method of java/lang/Object, which every interface
// has: it becomes Object's virtual call (the receiver may be an array).
int gen_invoke(ExecEnv *ee, const Site &s) {
  MethodBlock *m = nullptr;
  int reserved = mq_reserved_words(s.kind), state = 0;
  switch (s.kind) {
    case MQ_INVOKESTATIC:
      // Static and special calls may name interface methods (static ones, and I.super.m()).
      if (!(m = resolve_method(ee, s, kResolveMethod | kResolveInterfaceMethod))) return -1;
      if (!(m->access & ACC_STATIC)) return method_error(ee, m, ": method %s%s used to be static");
      state = ensure_initialized(ee, s, m->clazz);
      if (state < 0 || state == kSiteDone) return state;
      break;
    case MQ_INVOKESPECIAL: case MQ_INVOKEVIRTUAL:
      // The reservation the emitter made (kind 24: 25 words when the flag bit is set).
      if (s.kind == MQ_INVOKEVIRTUAL && s.no_result) reserved = mq_invokevirtual_reserved(nullptr);
      if (!(m = resolve_method(ee, s, s.kind == MQ_INVOKESPECIAL
                                          ? kResolveMethod | kResolveInterfaceMethod
                                          : kResolveMethod)))
        return -1;
      if ((m->access & ACC_STATIC) || (in_interface(m) && (m->access & ACC_ABSTRACT) &&
                                       s.kind == MQ_INVOKESPECIAL))
        return method_error(ee, m, ": method %s%s ");
      break;
    case MQ_INVOKEINTERFACE:
      if (!(m = resolve_method(ee, s, kResolveInterfaceMethod))) return -1;
      if ((m->access & ACC_STATIC) || (!in_interface(m) && !(m->clazz && m->clazz == object_class())))
        return method_error(ee, m, ": method %s%s ");
      break;
    case MQ_INVOKEINTERFACE_ZERO:
      m = reinterpret_cast<MethodBlock *>(s.second);
      break;
    default:
      return -1;
  }
  Writer w;
  writer_open(&w, s, reserved);
  // The calling method's installed code, for the call emitters.
  if (w.ctx.mb) w.ctx.entry = entry_of(w.ctx.mb);
  void *area = call_area(s);
  EmitContextT *c = &w.ctx;
  auto *caller = reinterpret_cast<MethodBlock *>(s.first);
  // The receiver's null test (the compiled code has none before an unresolved call).
  if (s.kind != MQ_INVOKESTATIC && s.kind != MQ_INVOKEINTERFACE_ZERO)
    emit_explicit_nullpointer_check(c, kReceiver);
  const int table = s.b ? s.b : -1;
  switch (s.kind) {
    case MQ_INVOKESTATIC:
      emit_invokestatic_quick_rt(c, m, entry_of(m), reinterpret_cast<uint64_t>(area));
      break;
    case MQ_INVOKESPECIAL: {
      MethodBlock *sel = in_interface(m) ? m : JIT_quickSelectionSuperMethod(caller, m);
      const auto at = reinterpret_cast<uint64_t>(area);
      if (sel && sel != m) emit_invokesuper_quick_rt(c, sel, entry_of(sel), at);
      else emit_invokenonvirtual_quick_rt(c, m, entry_of(m), at);
      break;
    }
    case MQ_INVOKEVIRTUAL:
      if (m->access & ACC_PRIVATE)
        emit_invokenonvirtual_quick_rt(c, m, entry_of(m), reinterpret_cast<uint64_t>(area));
      else if (in_interface(m))
        emit_invokeinterface_quick_rt(c, 0, m, nullptr, area);
      else if (m->clazz != object_class() || !s.no_result)
        emit_invokevirtual_quick_rt(c, m, s.a, table, entry_of(m), 0, area);
      else
        emit_invokevirtualobject_quick_rt(c, m, s.a, table, entry_of(m), 0, area);
      break;
    default:
      if (in_interface(m)) emit_invokeinterface_quick_rt(c, 0, m, nullptr, area);
      else emit_invokevirtualobject_quick_rt(c, m, kReceiver, -1, entry_of(m), 0, area);
      break;
  }
  const int n = writer_close(&w, ee);
  return n < 0 ? n : n | state;
}

int generate(ExecEnv *ee, const Site &s) {
  switch (s.kind) {
    case MQ_CLINIT: return gen_modify_quick_exclinit(ee, s);
    case MQ_SCONST: return gen_modify_quick_sconst(ee, s);
    default:
      if (s.kind <= MQ_PUTSTATIC_D) return gen_field(ee, s);
      return gen_invoke(ee, s);
  }
}

void *resolve(const Site &s, ExecEnv *ee) {
  // 2. Another thread may have resolved the site.
  if (!still_branch(s.site)) return reinterpret_cast<void *>(s.site + 4);
  // 4. A kind that no emitter produces: reported, and nothing is written.
  if (s.kind > MQ_LAST_KIND) {
    std::fprintf(stderr, "Incorrent opc=%d, pb=%x[*%x,%x,%x,%x] !!\n", s.kind,
                 static_cast<uint32_t>(s.R), word_at(s.R), word_at(s.R + 4), word_at(s.R + 8),
                 s.descriptor);
    internal_error(ee, "unknown unresolved-site kind");
    return nullptr;
  }
  // 5-6.
  const int r = generate(ee, s);
  if (r < 0) return nullptr;
  if (r & kSiteDone) return reinterpret_cast<void *>(s.site + 4);
  // 7. The resolved words first, then the site's nop.
  const uint64_t words = static_cast<uint64_t>(r & kWordsMask);
  if (words) jit_compile_stages.sync_buffer(reinterpret_cast<void *>(s.site + 4), 4 * words);
  if (!(r & kKeepSite)) {
    EmitContextT patch;
    emit_context_init_oneoff(&patch, reinterpret_cast<void *>(s.site), nullptr);
    emit_word(&patch, kNop, 1);
    jit_compile_stages.sync_buffer(reinterpret_cast<void *>(s.site), 4);
  }
  return reinterpret_cast<void *>(s.site + 4);
}

}  // namespace

int mq_test_reserve = 0;

int check_fieldaccess(ExecEnv *ee, MethodBlock *mb, FieldBlock *fb, int is_store) {
  if (fb->access & ACC_STATIC)
    return signal_member_error(ee, kIncompatible, fb->clazz, ": field %s did not used to be static",
                               fb->name, nullptr);
  if (final_store_refused(mb, fb, is_store))
    return signal_member_error(ee, kIllegalAccess, fb->clazz, ": field %s is final", fb->name,
                               nullptr);
  return 1;
}

int check_staticaccess(ExecEnv *ee, MethodBlock *mb, FieldBlock *fb, int is_store) {
  if (!(fb->access & ACC_STATIC))
    return signal_member_error(ee, kIncompatible, fb->clazz, ": field %s used to be static",
                               fb->name, nullptr);
  if (final_store_refused(mb, fb, is_store))
    return signal_member_error(ee, kIllegalAccess, fb->clazz, ": field %s is final", fb->name,
                               nullptr);
  return 1;
}

extern "C" void *_vamo_modify_quick(void *R, void *sp, void *ee_) {
  auto *ee = static_cast<ExecEnv *>(ee_);
  // 1. A last-frame record for walks of this thread while the VM runs (an initialiser, say).
  JitLastFrame record{static_cast<JitLastFrame *>(ee->jlf_head), reinterpret_cast<uint64_t>(sp)};
  ee->jlf_head = &record;
  // 2-3.
  const Site s = decode(reinterpret_cast<uint64_t>(R));
  void *result = resolve(s, ee);
  ee->jlf_head = record.link;
  return result;
}
