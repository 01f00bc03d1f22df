// Exceptions: raising them by class name, the pending state in the ee, stack traces (backtrace =
// long[] of (method block, last pc, compiled) entries), and the report of an uncaught exception.
#include "vm/exceptions.h"

#include <sched.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pev_records.h"
#include "vm/invoke.h"
#include "vm/loader.h"
#include "vm/strings.h"
#include "vm/thread.h"
#include "vm/vamo_callbacks.h"

namespace {

void *internal_objects[4];  // 1 NoClassDefFoundError, 2 OutOfMemoryError, 3 StackOverflowError
thread_local int throw_depth;

inline void **field_ref(void *obj, int off) { return reinterpret_cast<void **>(static_cast<uint8_t *>(obj) + off); }

// Builds an exception object of class cb with message msg (a Java String or 0); 0 with the
// failure pending.
void *make_exception(ExecEnv *ee, ClassBlock *cb, void *msg) {
  void *obj = vm_alloc_object(ee, cb);
  if (!obj) {
    vm_throw_oom(ee);
    return nullptr;
  }
  MethodBlock *ctor = vm_declared_method(cb, "<init>", "(Ljava/lang/String;)V");
  if (ctor) {
    uint64_t args[2] = {reinterpret_cast<uint64_t>(obj), reinterpret_cast<uint64_t>(msg)};
    vm_call_method(ee, ctor, args, 2);
  } else if ((ctor = vm_declared_method(cb, "<init>", "()V"))) {
    uint64_t args[1] = {reinterpret_cast<uint64_t>(obj)};
    vm_call_method(ee, ctor, args, 1);
    if (!vm_exception_pending(ee) && msg) *field_ref(obj, THROWABLE_DETAIL_MESSAGE) = msg;
  } else {
    *field_ref(obj, THROWABLE_DETAIL_MESSAGE) = msg;
    vm_fill_in_stack_trace(ee, obj);
  }
  return vm_exception_pending(ee) ? nullptr : obj;
}

}  // namespace

void vm_throw(ExecEnv *ee, const char *class_name, const char *message) {
  if (throw_depth > 6) {
    // Raising keeps failing (the class library lacks the class, or memory is gone).
    fprintf(stderr, "vamovm: cannot raise %s%s%s\n", class_name, message ? ": " : "", message ? message : "");
    void *pre = internal_objects[2];
    if (pre) {
      vm_throw_object(ee, pre);
      return;
    }
    _exit(1);
  }
  throw_depth++;
  ee->pending_exception = 0;
  ee->pending_object = nullptr;
  ClassBlock *cb = vm_find_class(ee, class_name, true);
  void *obj = nullptr;
  if (cb) {
    void *msg = nullptr;
    if (message) msg = vm_new_string_utf(ee, message);
    if (!message || msg) obj = make_exception(ee, cb, msg);
  }
  throw_depth--;
  if (obj) vm_throw_object(ee, obj);
}

void vm_throwf(ExecEnv *ee, const char *class_name, const char *fmt, ...) {
  char buf[1200];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  vm_throw(ee, class_name, buf);
}

void vm_throw_object(ExecEnv *ee, void *throwable) {
  ee->pending_object = throwable;
  ee->pending_exception = 1;
}

void *vm_take_exception(ExecEnv *ee) {
  void *o = ee->pending_object;
  ee->pending_exception = 0;
  ee->pending_object = nullptr;
  return o;
}

void vm_throw_oom(ExecEnv *ee) {
  static thread_local bool building;
  void *pre = internal_objects[2];
  if (building || !pre) {
    if (pre) vm_throw_object(ee, pre);
    else vm_throw(ee, "java/lang/OutOfMemoryError", "Java heap space");
    return;
  }
  building = true;
  vm_throw(ee, "java/lang/OutOfMemoryError", "Java heap space");
  building = false;
  if (!vm_exception_pending(ee)) vm_throw_object(ee, pre);
}

void vm_preallocate_exceptions(ExecEnv *ee) {
  static const char *const names[4] = {nullptr, "java/lang/NoClassDefFoundError", "java/lang/OutOfMemoryError",
                                       "java/lang/StackOverflowError"};
  for (int i = 1; i < 4; i++) {
    ClassBlock *cb = vm_find_class(ee, names[i], true);
    if (!cb) {
      vm_take_exception(ee);
      continue;
    }
    void *o = vm_alloc_object(ee, cb);
    internal_objects[i] = o;  // no constructor run: no trace, no message
  }
}

void *vm_exception_internal_object(int n) { return n >= 1 && n <= 3 ? internal_objects[n] : nullptr; }

// ---------------------------------------------------------------------------------------------
// Stack traces.

namespace {

// A backtrace entry: method block, last pc (a bytecode address; for compiled code a code address;
// 0 for a native method) and whether the frame is compiled.
constexpr int kBacktraceWords = 3;

// The compiler's frame-interface table (word 24 of the extended vector), by byte offset. The VM
// walks stacks through it once the compiler has attached and filled it; without it (no compiler,
// or a refused start-up) it follows its own frame chain, which knows no compiled frames.
struct FrameWalker {
  void (*init)(ExecEnv *, FrameIteratorT *);
  void (*prev)(FrameIteratorT *);
  int (*more)(const FrameIteratorT *);
  MethodBlock *(*method)(const FrameIteratorT *);
  void *(*lastpc)(const FrameIteratorT *);
  int (*is_jit)(const FrameIteratorT *);
};

template <typename F>
void table_entry(F *&fn, const uint64_t *table, int offset) {
  fn = reinterpret_cast<F *>(table[offset / 8]);
}

bool frame_walker(FrameWalker *w) {
  const uint64_t *t = vm_link_vectors()->frame_table;
  table_entry(w->init, t, 0x00);
  table_entry(w->prev, t, 0x10);
  table_entry(w->more, t, 0x18);
  table_entry(w->method, t, 0x20);
  table_entry(w->lastpc, t, 0x28);
  table_entry(w->is_jit, t, 0x78);
  return w->init && w->prev && w->more && w->method && w->lastpc && w->is_jit;
}

// The frames of a stack trace, innermost first: through the compiler's table when it is filled,
// else the VM's own chain. Frames that stand for no method are passed over.
struct TraceWalk {
  FrameWalker w{};
  bool table = false;
  FrameIteratorT it{};
  JavaFrame *f = nullptr;

  explicit TraceWalk(ExecEnv *ee) {
    table = vm_compiler_attached() && frame_walker(&w);
    if (table) w.init(ee, &it);
    else f = ee->current_frame;
  }
  bool more() const { return table ? w.more(&it) != 0 : f != nullptr; }
  MethodBlock *method() const { return table ? w.method(&it) : f->mb; }
  const uint8_t *lastpc() const {
    return table ? static_cast<const uint8_t *>(w.lastpc(&it)) : f->lastpc;
  }
  bool compiled() const { return table && w.is_jit(&it) != 0; }
  void prev() {
    if (table) w.prev(&it);
    else f = f->prev;
  }
};

// The line of a compiled frame's pc, from the compiler's query (-1 when it has none).
int compiled_line(const uint8_t *pc) {
  uint64_t *query = vm_std_pointer_variable(824);
  if (!query || !*query) return -1;
  return reinterpret_cast<int (*)(void *)>(*query)(const_cast<uint8_t *>(pc));
}

}  // namespace

namespace {

struct TraceFrame {
  MethodBlock *mb;
  const uint8_t *pc;
  bool compiled;
};

// The throwable's backtrace from these frames, innermost first. A started thread's trace ends at
// its run(): Thread.threadMain, which calls it, is the VM's entry into the thread (the JVM shows
// no frame there).
void set_backtrace(ExecEnv *ee, void *throwable, const TraceFrame *frames, int count) {
  const char *thread_main = vm_symbol("threadMain");
  auto counted = [&](const MethodBlock *m) { return !(m->name == thread_main && m->clazz == vm_class_Thread); };
  int n = 0;
  for (int k = 0; k < count; k++)
    if (counted(frames[k].mb)) n++;
  void *bt = vm_alloc_array(ee, T_LONG, kBacktraceWords * n, nullptr);
  if (!bt) {
    *field_ref(throwable, THROWABLE_BACKTRACE) = nullptr;
    return;
  }
  auto *w = reinterpret_cast<uint64_t *>(static_cast<uint8_t *>(bt) + ARRAY_DATA_OFFSET);
  int i = 0;
  for (int k = 0; k < count && i < n; k++) {
    const MethodBlock *m = frames[k].mb;
    if (!counted(m)) continue;
    uint64_t *e = w + kBacktraceWords * i;
    e[0] = reinterpret_cast<uint64_t>(m);
    e[1] = (m->access & ACC_NATIVE) ? 0 : reinterpret_cast<uint64_t>(frames[k].pc);
    e[2] = frames[k].compiled ? 1 : 0;
    i++;
  }
  *field_ref(throwable, THROWABLE_BACKTRACE) = bt;
}

}  // namespace

ClassBlock *vm_calling_class(ExecEnv *ee, const ClassBlock *skip) {
  for (TraceWalk walk(ee); walk.more(); walk.prev()) {
    MethodBlock *m = walk.method();
    if (m && m->clazz != skip) return m->clazz;
  }
  return nullptr;
}

void vm_fill_in_stack_trace(ExecEnv *ee, void *throwable) {
  ClassBlock *tc = vm_class_of(throwable);
  const char *fill = vm_symbol("fillInStackTrace");
  const char *init = vm_symbol("<init>");
  TraceWalk walk(ee);
  // Skip the frames of fillInStackTrace, then the constructors running on this throwable.
  for (MethodBlock *m; walk.more() && (!(m = walk.method()) || (m->name == fill && cinfo(m->clazz)->is_throwable));)
    walk.prev();
  for (MethodBlock *m; walk.more() && (!(m = walk.method()) || (m->name == init && vm_is_subclass_of(tc, m->clazz)));)
    walk.prev();
  std::vector<TraceFrame> frames;
  for (TraceWalk g = walk; g.more() && frames.size() < size_t(VM_MAX_STACK_TRACE); g.prev())
    if (MethodBlock *m = g.method()) frames.push_back({m, g.lastpc(), g.compiled()});
  set_backtrace(ee, throwable, frames.data(), int(frames.size()));
}

// ---------------------------------------------------------------------------------------------
// Stack traces of other threads: the thread is stopped, walked and resumed; a stop point that
// cannot be walked is asked again, up to kWalkAttempts times (about a second in all).

namespace {

constexpr int kWalkAttempts = 2000;

struct OtherWalk {
  TraceFrame frames[VM_MAX_STACK_TRACE];
  int n;
};

void keep(OtherWalk *w, MethodBlock *mb, const void *pc, bool compiled) {
  if (mb && w->n < VM_MAX_STACK_TRACE) w->frames[w->n++] = {mb, static_cast<const uint8_t *>(pc), compiled};
}

// Through the compiler's asynchronous table: its start routine with the context, or, when the VM's
// own refusing start is in the table, pev_traverse.
bool walk_through_compiler(ExecEnv *target, void *context, OtherWalk *w) {
  const uint64_t *table = vm_link_vectors()->async_table;
  if (vm_async_start_overridden()) {
    auto init = reinterpret_cast<int (*)(PevTraversalT *, void *)>(table[0]);
    auto next = reinterpret_cast<int (*)(PevTraversalT *)>(table[1]);
    auto term = reinterpret_cast<void (*)(PevTraversalT *)>(table[2]);
    PevTraversalT t{};
    t.target = target;
    if (init(&t, context) != 0) return false;
    int r;
    while ((r = next(&t)) == 0) keep(w, t.mb, t.pc, t.compiled != 0);
    term(&t);
    return r == 1;
  }
  auto traverse = reinterpret_cast<int (*)(PevTraverseT *)>(table[3]);
  struct {
    PevTraverseT r;
    PevFrameEntry entries[VM_MAX_STACK_TRACE];
  } rec{};
  rec.r.target = target;
  rec.r.capacity = VM_MAX_STACK_TRACE;
  if (traverse(&rec.r) == 2) return false;
  for (uint32_t i = 0; i < rec.r.count; i++) keep(w, rec.entries[i].mb, rec.entries[i].pc, rec.entries[i].compiled != 0);
  return true;
}

// Without the compiler: the interpreter frames, unless the thread is changing them.
bool walk_interpreter_frames(ExecEnv *target, OtherWalk *w) {
  if (__atomic_load_n(&target->walk_veto, __ATOMIC_ACQUIRE) != 0) return false;
  for (JavaFrame *f = target->current_frame; f; f = f->prev) keep(w, f->mb, f->lastpc, false);
  return true;
}

bool walk_other(ExecEnv *target, void *context, void *arg) {
  auto *w = static_cast<OtherWalk *>(arg);
  w->n = 0;
  if (vm_compiler_attached() && vm_link_vectors()->async_table[3]) return walk_through_compiler(target, context, w);
  return walk_interpreter_frames(target, w);
}

// The most attempts one trace needed beyond the first, reported on standard error when
// VAMO_REPORT_WALK_RETRIES is set (each time it grows).
int max_walk_retries;

}  // namespace

bool vm_fill_in_other_stack_trace(ExecEnv *ee, void *throwable, void *thread_obj) {
  auto *w = new OtherWalk;
  int r = 0, attempt = 0;
  for (; attempt < kWalkAttempts; attempt++) {
    r = vm_walk_stopped_thread(thread_obj, walk_other, w);
    if (r != 0) break;
    // Let the thread run on past the stretch it was stopped in: asked again at once, it is
    // stopped again a few instructions further, still inside it.
    if (attempt < 4) sched_yield();
    else usleep(200);
  }
  bool ok = r == 1;
  if (ok && attempt > __atomic_load_n(&max_walk_retries, __ATOMIC_RELAXED)) {
    __atomic_store_n(&max_walk_retries, attempt, __ATOMIC_RELAXED);
    if (getenv("VAMO_REPORT_WALK_RETRIES")) fprintf(stderr, "walk retries: %d\n", attempt);
  }
  if (ok) set_backtrace(ee, throwable, w->frames, w->n);
  delete w;
  return ok;
}

int vm_line_number(const MethodBlock *mb, int bci) {
  int best = -1, best_pc = -1;
  for (int i = 0; i < mb->line_table_length; i++) {
    const LineEntry &e = mb->line_table[i];
    if (e.start_pc <= bci && e.start_pc > best_pc) {
      best_pc = e.start_pc;
      best = e.line;
    }
  }
  return best;
}

bool vm_backtrace_line(void *throwable, int i, char *buf, size_t size) {
  void *bt = *field_ref(throwable, THROWABLE_BACKTRACE);
  if (!bt || i < 0 || !obj_is_array(bt) || array_elem_type(static_cast<ArrayHeader *>(bt)) != T_LONG) return false;
  uint64_t len = static_cast<ArrayHeader *>(bt)->length;
  if (kBacktraceWords * static_cast<uint64_t>(i) + kBacktraceWords > len) return false;
  auto *w = reinterpret_cast<uint64_t *>(static_cast<uint8_t *>(bt) + ARRAY_DATA_OFFSET);
  const uint64_t *e = w + kBacktraceWords * i;
  auto *mb = reinterpret_cast<MethodBlock *>(e[0]);
  auto *pc = reinterpret_cast<const uint8_t *>(e[1]);
  bool compiled = e[2] != 0;
  const char *cls = vm_dotted_name(mb->clazz);
  if (mb->access & ACC_NATIVE) {
    snprintf(buf, size, "%s.%s(Native Method)", cls, mb->name);
  } else if (!mb->clazz->source_file) {
    snprintf(buf, size, "%s.%s(Unknown Source)", cls, mb->name);
  } else {
    int line = !pc ? -1 : compiled ? compiled_line(pc) : mb->code ? vm_line_number(mb, static_cast<int>(pc - mb->code)) : -1;
    if (line >= 0) snprintf(buf, size, "%s.%s(%s:%d)", cls, mb->name, mb->clazz->source_file, line);
    else snprintf(buf, size, "%s.%s(%s)", cls, mb->name, mb->clazz->source_file);
  }
  return true;
}

void vm_method_text(char *buf, size_t size, const char *cls, const char *name, const char *sig) {
  auto type_text = [](const char *&p) {
    std::string t;
    int dims = 0;
    while (*p == '[') {
      dims++;
      p++;
    }
    switch (*p) {
      case 'B': t = "byte"; break;
      case 'C': t = "char"; break;
      case 'D': t = "double"; break;
      case 'F': t = "float"; break;
      case 'I': t = "int"; break;
      case 'J': t = "long"; break;
      case 'S': t = "short"; break;
      case 'Z': t = "boolean"; break;
      case 'V': t = "void"; break;
      case 'L': {
        const char *e = strchr(p, ';');
        if (!e) e = p + strlen(p) - 1;
        t.assign(p + 1, static_cast<size_t>(e - p - 1));
        p = e;
        break;
      }
      default: t = "?"; break;
    }
    if (*p) p++;
    for (auto &c : t)
      if (c == '/') c = '.';
    for (int i = 0; i < dims; i++) t += "[]";
    return t;
  };
  std::string args;
  const char *p = sig + 1;
  while (*p && *p != ')') {
    if (!args.empty()) args += ", ";
    args += type_text(p);
  }
  if (*p == ')') p++;
  std::string ret = type_text(p);
  std::string c = cls ? std::string(cls) + "." : std::string();
  for (auto &ch : c)
    if (ch == '/') ch = '.';
  snprintf(buf, size, "'%s %s%s(%s)'", ret.c_str(), c.c_str(), name, args.c_str());
}

// ---------------------------------------------------------------------------------------------

void vm_print_uncaught(ExecEnv *ee, void *throwable) {
  void *thread = ee->current_thread;
  if (thread) {
    uint64_t arg = reinterpret_cast<uint64_t>(throwable);
    vm_call_virtual(ee, thread, "dispatchUncaughtException", "(Ljava/lang/Throwable;)V", &arg, 1);
    if (!vm_exception_pending(ee)) return;
    vm_take_exception(ee);
  }
  // Without the library's report: the class, the message and the frames.
  char msg[1000] = "";
  void *m = *field_ref(throwable, THROWABLE_DETAIL_MESSAGE);
  if (m) vm_string_utf(m, msg, sizeof msg);
  char tname[200] = "main";
  if (thread) {
    FieldBlock *nf = vm_lookup_field(vm_class_of(thread), "name", "Ljava/lang/String;");
    void *n = nf && !(nf->access & ACC_STATIC)
                  ? *field_ref(thread, OBJ_FIELDS_OFFSET + static_cast<int>(static_cast<uint32_t>(nf->offset)))
                  : nullptr;
    if (n) vm_string_utf(n, tname, sizeof tname);
  }
  std::string out = std::string("Exception in thread \"") + tname + "\" ";
  out += vm_dotted_name(vm_class_of(throwable));
  if (m) out += std::string(": ") + msg;
  out += "\n";
  char line[600];
  for (int i = 0; vm_backtrace_line(throwable, i, line, sizeof line); i++) out += std::string("\tat ") + line + "\n";
  ssize_t r = write(2, out.data(), out.size());
  (void)r;
}
