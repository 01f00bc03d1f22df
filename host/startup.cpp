// Start-up of the compiler inside the VM, the compile history stream and the start-up scans of
// the classes and threads that exist before the compiler.
#include "host/startup.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "codegen/code_placement.h"
#include "codegen/codegen_start.h"
#include "codegen/thread_setup.h"
#include "host/class_hooks.h"
#include "host/compile_stages.h"
#include "host/int_monitor.h"
#include "host/link_vector.h"
#include "host/memory.h"
#include "host/options.h"
#include "host/ras.h"
#include "host/registry.h"
#include "host/startup_services.h"
#include "host/vamo.h"
#include "inliner.h"
#include "opc_tables.h"
#include "ppc/cpu_model.h"
#include "runtime/vm_entries.h"
#include "vmrecords.h"

// The inliner's report of its settings for the banner.
void show_method_inlining_setting_status(FILE *stream);
// Processor identification. Test programs that replace the encoders' services with fakes link
// without it; start-up is never run there.
int64_t _get_cpu_type() __attribute__((weak));
// Weak like the function above: the code tests the address before each call and falls back to
// "unknown" for the name, or skips the step.
void set_get_execute_info(int64_t type) __attribute__((weak));
const char *_get_cpu_string(int64_t type) __attribute__((weak));

extern "C" {
void *classJavaLangObject;
// Holds 4096 until start-up asks the system, and keeps that value if the query fails.
int64_t jit_page_size = 4096;
int32_t commonKrnlVer;
int32_t kernelversion;
uint32_t IS_CARD_MARKING_REQUIRED, AASTORE_WB_REQUIRED, PUTFIELD_WB_REQUIRED,
    ANEWARRAY_WB_REQUIRED;
uint64_t wb_heap_addr_mask, wb_card_table_start;
uint64_t jit_prof_throwcatch;
FILE *hist_fp;
uint64_t jit_nbinclasses;
ClassBlock **jit_binclasses;
ClassBlock **jit_binclasses_ptr;
uint8_t JIT_UtActive[kTracePoints];
// The trace pointer stays null until the VM's engine accepts the module, so emitters must test it
// before calling.
JitUtModule JIT_UtModuleInfo = {"JIT", kTracePoints, JIT_UtActive, 0, nullptr};
}

namespace {

constexpr const char kVersion[] = "1.0";

bool option(const char *name) { return optionsSet[0] && queryOption(name); }
bool option_present(const char *name, const char **sub = nullptr) {
  return optionsSet[0] && queryOptionPresent(name, sub);
}

// Reads the 4-byte stage through memcpy, since the VM block is only known by offsets. A null block
// counts as stage 0.
uint32_t stage_word(void *vm_block) {
  uint32_t stage = 0;
  if (vm_block) memcpy(&stage, static_cast<char *>(vm_block) + kVmBlockStage, 4);
  return stage;
}

// Copies the function pointer stored at the given byte offset of the VM block. The caller must
// name the right type, as nothing here can check it, and must test the result for null.
template <typename F>
F vm_block_fn(void *vm_block, int offset) {
  F f;
  memcpy(&f, static_cast<char *>(vm_block) + offset, sizeof f);
  return f;
}

void emit_refusal_trace() {
  // Needs both the point switched on and the engine's function present. With an active byte of 1
  // the word sent is 0x0380a501: the id shifted up by 8 bits, the byte below it.
  if (!JIT_UtActive[kTraceRefused] || !JIT_UtModuleInfo.trace) return;
  JIT_UtModuleInfo.trace(nullptr, (kTraceRefusedId << 8) | JIT_UtActive[kTraceRefused], nullptr);
}

// Follows the chain from link vector to extended vector, trace engine and function table, and
// gives up quietly at the first null link. Offsets are in bytes while the tables are arrays of
// 8-byte words, hence the divisions: byte 24 is element 3.
void register_trace_module(uint64_t *vector) {
  auto *x = reinterpret_cast<uint64_t *>(vector[lv::kExtended / 8]);
  if (!x) return;
  auto *engine = reinterpret_cast<uint64_t *>(x[lv::kTraceEngine / 8]);
  if (!engine) return;
  auto *table = reinterpret_cast<uint64_t *>(engine[16 / 8]);
  if (!table) return;
  auto reg = reinterpret_cast<int (*)(void *, JitUtModule *)>(table[24 / 8]);
  if (reg) reg(nullptr, &JIT_UtModuleInfo);
}

// The option sources: environment variables, then the system properties.
void read_options(ExecEnv *ee) {
  void *vmb = ee->vm_block;
  // The environment is read at stage 0 only. Compile properties are accepted up to stage 1, debug
  // properties at any stage.
  if (stage_word(vmb) == 0) {
    const char *c = getenv("VAMO_COMPILEOPT");
    const char *d = getenv("VAMO_DEBUGOPT");
    setCompileOptions(c);
    setDebugOptions(d);
    // Setting either variable turns the banner on unless the options just parsed contain NTITLE,
    // so this test must follow both set calls.
    if ((c || d) && !option("NTITLE")) setCompileOptions("TITLE");
    jit_hist_initialize(getenv("VAMO_COMPILING"));
  }
  const char *p = nullptr, *q = nullptr;
  if (vmb) {
    auto first = vm_block_fn<void *(*)(void *)>(vmb, kVmBlockPropFirst);
    auto next = vm_block_fn<void *(*)(void *, void *)>(vmb, kVmBlockPropNext);
    auto key = vm_block_fn<const char *(*)(void *, void *)>(vmb, kVmBlockPropKey);
    auto value = vm_block_fn<const char *(*)(void *, void *)>(vmb, kVmBlockPropValue);
    if (first && next && key && value) {
      for (void *it = first(vmb); it; it = next(vmb, it)) {
        const char *k = key(vmb, it);
        if (!k) continue;
        // Compares only the first 22 characters, so a longer key with this prefix matches too.
        // Each match is applied as it is met, and p keeps the last one for the banner test below.
        if (strncmp(k, "com.zuk.jit.compileopt", 22) == 0 && stage_word(vmb) <= 1) {
          p = value(vmb, it);
          setCompileOptions(p);
        } else if (strncmp(k, "com.zuk.jit.debugopt", 20) == 0) {
          q = value(vmb, it);
          setDebugOptions(q);
        }
      }
    }
  }
  // The compile property decides when there is one: with NTITLE in it, a debug property does not
  // bring the banner back. A debug property counts only when no compile property was seen.
  if ((p && !strstr(p, "NTITLE")) || (!p && q)) setCompileOptions("TITLE");
  const char *hist = nullptr;
  // If the environment already opened a history stream, the call below returns at once and that
  // stream stays.
  if (option_present("COMPILING")) {
    option_present("COMPHIST", &hist);
    jit_hist_initialize(hist);
  }
}

// Returns -1 for an unset variable, while text that is not a number gives 0, so the banner shows
// the two cases differently.
int threshold_env(const char *name) {
  const char *t = getenv(name);
  return t ? atoi(t) : -1;
}

void print_banner() {
  if (!option("TITLE")) return;
  // TITLE with the suboption "all" prints the option list in place of the banner.
  if (optionsSet[0] && querySubOptionMatch("TITLE", "all")) {
    showAllDocOptions();
    return;
  }
  fprintf(stderr, "Just-in-Time Compiler version %s for 64-bit PowerPC\n", kVersion);
  int64_t n = vamo_processor_num;
  fprintf(stderr, "for %s on %s (%d), %d-cpu%s, pg=%d", _get_cpu_string ? _get_cpu_string(vamo_processor_type) : "unknown",
          vamo_os_type == 10 ? "Linux" : "unknown", int(vamo_processor_type), int(n),
          n > 1 ? "s" : "", int(jit_page_size));
  fprintf(stderr, ", mmi=%d", threshold_env("ZUK_MIXED_MODE_THRESHOLD"));
  fprintf(stderr, ", mmiN=%d", threshold_env("ZUK_MIXED_MODE_THRESHOLD_NATIVE"));
  fprintf(stderr, "\nBuilt %s %s\n", __DATE__, __TIME__);
  fprintf(stderr, "Compiles Java bytecode to PowerPC machine code inside the VM.\n\n");
  spewOptions(stderr, 1);
  show_method_inlining_setting_status(stderr);
}

void create_monitor(void **slot, const char *name) {
  // The size of a monitor is known only to the VM, so it is asked for at run time and the memory
  // is cleared before the VM initializes it.
  auto size = static_cast<uint64_t>(vamo_sysMonitorSizeof());
  void *mon = jit_mem_alloc(size, 6);
  if (mon) memset(mon, 0, size);
  *slot = mon;
  vamo_monitorInit(vamo_EE(), mon, name);
}

// Must run before code is generated or library methods are replaced: PUTFIELD_WB_REQUIRED also
// selects the StringBuffer.append body. The WRITE_BARRIER option forces all four settings to 1;
// otherwise the VM's answers decide.
void settle_write_barriers(ExecEnv *ee) {
  if (option("WRITE_BARRIER")) {
    IS_CARD_MARKING_REQUIRED = AASTORE_WB_REQUIRED = PUTFIELD_WB_REQUIRED =
        ANEWARRAY_WB_REQUIRED = 1;
  } else {
    IS_CARD_MARKING_REQUIRED = vamo_isCardMarkingRequired(ee) ? 1 : 0;
    uint32_t modes[4] = {0, 0, 0, 0};
    vamo_getGCModes(modes);
    // Only modes 0 and 2 count. With modes {0, 0, 1, 0} need is 1, and card marking is switched on
    // below even if the VM reported it as not required.
    uint32_t need = (modes[0] || modes[2]) ? 1 : 0;
    AASTORE_WB_REQUIRED = PUTFIELD_WB_REQUIRED = ANEWARRAY_WB_REQUIRED = need;
    IS_CARD_MARKING_REQUIRED |= need;
  }
  wb_heap_addr_mask = ee->wb_heap_addr_mask;
  wb_card_table_start = reinterpret_cast<uint64_t>(ee->wb_card_table_start);
}

void failed_to_initialize() {
  fputs("Warning: Failed to initialize Just-in-Time Compiler. Will use interpreter.\n", stderr);
  // Discards the link vector stores queued so far, so that the VM goes on interpreting.
  link_drop_queued_stores();
}

// ---- The loaded-class scan ----
int count_class(void *, void *arg) {
  ++*static_cast<uint64_t *>(arg);
  return 0;
}
int collect_class(void *cb, void *arg) {
  // The argument is the end of the array sized by the counting pass. Classes beyond it are
  // dropped, so a second walk that meets more classes cannot write past the end.
  auto *limit = static_cast<ClassBlock **>(arg);
  if (jit_binclasses_ptr < limit) *jit_binclasses_ptr++ = static_cast<ClassBlock *>(cb);
  return 0;
}

// Position of a class in the collected list, or -1 when it is null or not listed. That lets
// callers pass a missing superclass or an unresolved interface directly.
int64_t index_of(ClassBlock *cb, uint64_t n) {
  for (uint64_t i = 0; cb && i < n; i++)
    if (jit_binclasses[i] == cb) return static_cast<int64_t>(i);
  return -1;
}

ClassBlock *interface_of(ClassBlock *cb, int k) {
  uint64_t *cp = cb->constantpool;
  if (!cp || !cb->interfaces) return nullptr;
  int idx = cb->interfaces[k];
  // Until the constant pool entry is resolved it does not hold a class block pointer, so an
  // unresolved interface is treated as absent and adds no ordering.
  if (!(cp_tags(cp)[idx] & CP_RESOLVED)) return nullptr;
  return reinterpret_cast<ClassBlock *>(cp[idx]);
}

// Depth-first walk that scans all listed ancestors of class i before i itself. State 0 is
// unvisited, 1 is in progress, 2 is done. A nonzero matrix[j * n + i] means j is a direct parent
// of i, so the loop reads column i.
void visit(uint64_t i, uint64_t n, uint8_t *state, uint8_t *matrix) {
  state[i] = 1;
  for (uint64_t j = 0; j < n; j++) {
    if (!matrix[j * n + i]) continue;
    // Meeting a class still in progress means the walk came back to it through its own parents. No
    // parents-first order exists then, and the process ends.
    if (state[j] == 1) exit(-1);  // a class is its own ancestor
    if (state[j] == 0) visit(j, n, state, matrix);
  }
  state[i] = 2;
  startup_scan_class(jit_binclasses[i]);
}

// The load hook runs before the class is added to the hierarchy, and visit guarantees that listed
// parents have been through both steps already.
void scan_class(ClassBlock *cb) {
  InitializeClassforJIT(cb, 1);
  AddClass(cb, 0, 1, 1, 1);
}

}  // namespace

void (*startup_scan_class)(ClassBlock *cb) = scan_class;

// ---------------------------------------------------------------------------------------------

const char *jit_version_string() { return kVersion; }

char *jit_CompilerVersion(char *buf, int length) {
  if (!buf || length <= 0) return buf;
  size_t n = strlen(kVersion);
  // Leaves room for the terminator: with length 3 the text "1.0" is cut to "1.", and with length 1
  // only the terminator is written.
  if (n > size_t(length - 1)) n = size_t(length - 1);
  memcpy(buf, kVersion, n);
  buf[n] = 0;
  return buf;
}

// The address of the load hook serves as the mark of a started compiler: java_lang_Compiler_start
// compares the VM's hook slot with it.
uint64_t startup_load_hook_word() {
  return reinterpret_cast<uint64_t>(reinterpret_cast<void *>(vamo_InitializeForCompiler));
}

int InitializeClassforJIT(ClassBlock *cb, int startup) {
  if (!cb) return 0;
  return _vamo_InitializeForCompiler(cb, startup, 1);
}

int jit_attachThread(void *sys, void *) {
  jit_CompilerTLSAlloc(sys_ee(sys));
  return 0;
}

void jit_initialize_properties() {}

void jit_hist_initialize(const char *name) {
  // The first stream opened wins; later calls, such as the one for the properties after the
  // environment, change nothing.
  if (hist_fp) return;
  // True when none of the three options that produce history lines is set.
  bool k = !option_present("COMPILING") && !option_present("LOADING") &&
           !option_present("RESOLVING");
  const char *dest = name;
  const char *mode = "w";
  // Without a name the history goes to stderr, but only if one of those options or SKIP asks for
  // it.
  if (!name || !*name) {
    if (k && !option_present("SKIP")) return;
    dest = "stderr";
  } else {
    // A destination given alone is taken as a request for history, so COMPILING and LOADING are
    // added. The option table may have been empty until now, so optionsSet[0] must be set too or
    // later queries would be skipped.
    if (k) {
      addOption("COMPILING", 9);
      addOption("LOADING", 7);
      optionsSet[0] = 1;
    }
    // A leading plus sign selects appending: "+log" adds to the file log, while "log" overwrites
    // it.
    if (dest[0] == '+') {
      dest++;
      mode = "a";
    }
  }
  if (strcmp(dest, "stderr") == 0) {
    hist_fp = stderr;
    return;
  }
  if (strcmp(dest, "stdout") == 0) {
    hist_fp = stdout;
    return;
  }
  // A name of just "+" leaves nothing to open, so no stream is set.
  if (!*dest) return;
  hist_fp = jit_pid_fopen(dest, mode);
  if (!hist_fp) return;
  time_t now = time(nullptr);
  fprintf(hist_fp, "\n**** VAMO Compile History **** %s\n", asctime(localtime(&now)));
  fflush(hist_fp);
}

void InitializeLoadedClasses() {
  void *ee = vamo_EE();
  void *sys = vamo_sys_of(ee);
  // The lock is held from the first count until the array is freed, because the shared enumeration
  // variables may be used only under it. The scan of each class therefore runs with the lock held.
  vamo_sysMonitorEnter(sys, vamo_binclass_lock);
  uint64_t n = 0;
  vamo_EnumerateOverLoaderCache(ee, count_class, &n);
  jit_nbinclasses = n;
  // An empty list still asks for one element, since a zero-sized request may return null and would
  // look like a failure.
  jit_binclasses = static_cast<ClassBlock **>(vamo_malloc((n ? n : 1) * sizeof(ClassBlock *)));
  uint8_t *state = static_cast<uint8_t *>(vamo_malloc(n ? n : 1));
  // One byte for each pair of classes, so the memory grows with the square of the count: 2000
  // classes take 4,000,000 bytes.
  uint8_t *matrix = static_cast<uint8_t *>(vamo_malloc(n ? n * n : 1));
  // On a failed allocation whatever was obtained is freed and the scan is skipped; start-up itself
  // goes on.
  if (!jit_binclasses || !state || !matrix) {
    if (jit_binclasses) vamo_free(jit_binclasses);
    if (state) vamo_free(state);
    if (matrix) vamo_free(matrix);
    jit_binclasses = nullptr;
    vamo_sysMonitorExit(sys, vamo_binclass_lock);
    return;
  }
  jit_binclasses_ptr = jit_binclasses;
  vamo_EnumerateOverLoaderCache(ee, collect_class, jit_binclasses + n);
  // The second walk may list fewer classes than were counted. From here on n is the real number,
  // so unset array slots are never read, and the matrix rows are n wide.
  n = static_cast<uint64_t>(jit_binclasses_ptr - jit_binclasses);  // classes actually listed
  memset(state, 0, n);
  memset(matrix, 0, n * n);
  for (uint64_t i = 0; i < n; i++) {
    ClassBlock *cb = jit_binclasses[i];
    if (cb->name && strcmp(cb->name, "java/io/Serializable") == 0)
      vamo_interfaceJavaIoSerializable = cb;
    if (cb->name && strcmp(cb->name, "sun/misc/Unsafe") == 0) vamo_classSunMiscUnsafe = cb;
    int64_t s = index_of(cb->superclass, n);
    // The row is the parent, the column the child. With n = 3, a superclass at index 2 and its
    // subclass at index 0, the byte set is 2 * 3 + 0 = 6. Interfaces are entered the same way
    // below.
    if (s >= 0) matrix[uint64_t(s) * n + i] = 1;
    for (int k = 0; k < cb->n_interfaces; k++) {
      int64_t f = index_of(interface_of(cb, k), n);
      if (f >= 0) matrix[uint64_t(f) * n + i] = 1;
    }
  }
  // Classes reached earlier as somebody's parent are in state 2 by now and are not scanned twice.
  for (uint64_t i = 0; i < n; i++)
    if (state[i] == 0) visit(i, n, state, matrix);
  vamo_free(matrix);
  vamo_free(state);
  vamo_free(jit_binclasses);
  // The array is shared with the class lookup by loader, so the freed pointer is cleared before
  // the lock is released.
  jit_binclasses = nullptr;
  vamo_sysMonitorExit(sys, vamo_binclass_lock);
}

void InitializeAttachedThreads() {
  jit_InitializeThreads();
  void *sys = vamo_sys_of(vamo_EE());
  // The queue lock covers the whole enumeration. The compiler's own thread set-up comes before it,
  // since the callback allocates compiler storage for each thread.
  vamo_sysMonitorEnter(sys, vamo_queue_lock);
  vamo_sysThreadEnumerateOver(jit_attachThread, nullptr);
  vamo_sysMonitorExit(sys, vamo_queue_lock);
}

// ---- Helpers ----

int32_t kernel_release_number(const char *r) {
  // Checked left to right, so a text shorter than three characters yields -1 without a read past
  // its terminator.
  if (!r || !r[0] || !r[1] || !r[2]) return -1;
  // Only two single digits are used: "6.1.0" gives 61, "2.4.18" gives 24 and "5.10.0" gives 51.
  return (r[0] - '0') * 10 + (r[2] - '0');
}

int32_t kernel_version_of(const char *r, int32_t current) {
  if (r && strncmp(r, "2.2", 3) == 0) return 22;
  if (r && strncmp(r, "2.4", 3) == 0) return 24;
  return current;
}

int64_t processor_type_from_text(const char *text) {
  errno = 0;
  long v = strtol(text, nullptr, 10);
  // A number out of range sets errno and is treated as 0, as is text without digits, so both end
  // at CPU_TYPE_MAPLE.
  if (errno) v = 0;
  // 1 to 5 name rows of 32-bit processors without a model of their own: the code marks the 32-bit
  // family, which start-up serves interpreted (processor_type_refusal).
  if (v >= 1 && v <= 5) return CPU_FAMILY_32 + v;
  if (v == 6) return CPU_TYPE_BIRCH;
  // For example 9 gives 0xa0000009. The sum is computed in 64 bits and stays positive.
  if ((v >= 7 && v <= 11) || v == 13 || v == 14) return 0xa0000000 + v;
  return CPU_TYPE_MAPLE;  // 0, 12, negative, above 14
}

void processor_type_refusal(char *why, size_t size, int64_t type, const char *override_text) {
  const char *name = _get_cpu_string ? _get_cpu_string(type) : "unknown";
  // The override text is parsed again so that the message shows the number the user gave, not the
  // internal type code. The text is cut to fit size.
  if (override_text)
    snprintf(why, size,
             "VAMO_PROCESSOR_TYPE=%ld names %s, a 32-bit processor, and the code generator emits "
             "64-bit code only",
             strtol(override_text, nullptr, 10), name);
  else
    snprintf(why, size,
             "the processor (%s) is a 32-bit one, and the code generator emits 64-bit code only",
             name);
}

// ---------------------------------------------------------------------------------------------

void java_lang_Compiler_start(uint64_t *v) {
  // The trace module.
  register_trace_module(v);
  // Already started?
  auto *started = reinterpret_cast<uint64_t *>(v[lv::kStartedHook / 8]);
  // A second call ends here, before options, monitors or tables are set up again.
  if (started && *started == startup_load_hook_word()) return;
  // Versions and vectors.
  auto *version = reinterpret_cast<uint8_t *>(v[lv::kVersionWord / 8]);
  // The first byte is read as signed, the others as unsigned. Bytes 2 and 3 form one number with
  // the high byte first: 1 and 4 give 260.
  vamo_compiler_version = static_cast<int8_t>(version[0]);
  vamo_java_version = version[1];
  vamo_java_minor_version = (version[2] << 8) | version[3];
  // A nonzero result refuses this VM. The queued stores are dropped, and the trace point can be
  // emitted because the trace module was registered first.
  if (jit_check_java_vm(v)) {
    link_drop_queued_stores();
    emit_refusal_trace();
    return;
  }
  // The options and the compile history.
  classJavaLangObject = *vamo_classJavaLangObject;
  auto *ee = static_cast<ExecEnv *>(vamo_EE());
  read_options(ee);
  // Trace streams, properties and the inliner's tunables.
  jit_trace_initialize();
  jit_initialize_properties();
  jit_intialize_method_inlining();
  // The machine: page size, processors, kernel and processor type.
  vamo_os_type = 10;
  long page = sysconf(_SC_PAGESIZE);
  jit_page_size = page > 0 ? page : 4096;
  long cpus = sysconf(_SC_NPROCESSORS_CONF);
  // With the count unknown, two processors are assumed, so the machine is treated as a
  // multiprocessor.
  if (cpus <= 0) {
    fputs("JIT cannot get processor count, assuming SMP...\n", stderr);
    cpus = 2;
  }
  vamo_processor_num = cpus;
  struct utsname u;
  commonKrnlVer = uname(&u) == 0 ? kernel_release_number(u.release) : -1;
  const char *type = getenv("VAMO_PROCESSOR_TYPE");
  // The environment override goes before detection, and CPU_TYPE_MAPLE is the last resort when no
  // detection function is linked.
  vamo_processor_type = type ? processor_type_from_text(type)
                             : _get_cpu_type ? _get_cpu_type() : CPU_TYPE_MAPLE;
  if (set_get_execute_info) set_get_execute_info(vamo_processor_type);
  // A processor the code generator cannot serve runs every method interpreted: one line on
  // stderr, and no compilation starts (its first 64-bit instruction would end the VM).
  if (!cpu_type_served(vamo_processor_type)) {
    char why[200];
    processor_type_refusal(why, sizeof why, vamo_processor_type, type);
    jit_disable_compilation(why);
  }
  // Start-up continues even when compilation was just disabled: everything below is still set up.
  if (uname(&u) == 0) kernelversion = kernel_version_of(u.release, kernelversion);
  // The title banner.
  print_banner();
  // Integer-keyed monitors, class unloading, the quadruple tables, the registry, the diagnostic
  // record and the memory manager.
  MonitorIntegerLockInit();
  jit_init_class_unloading();
  jit_quadruple_initialize();
  int failed = jit_init_register_committed_code();
  // The memory manager is started only if the registry came up; a failure of either one leads to
  // the same warning and return.
  if (!failed) {
    jit_ras_init(vamo_ZUKCompileCodeLinkVector);
    failed = jit_init_memory_manager(jit_page_size);
  }
  if (failed) {
    failed_to_initialize();
    return;
  }
  // The compile locks and the write-barrier settings.
  create_monitor(&vamo_global_lock, "VAMO Global_Compile lock");
  create_monitor(&vamo_recompile_mb_update_lock, "VAMO MB UPDATE lock");
  settle_write_barriers(ee);
  // The code generator must have its immediate pool, or nothing can be compiled.
  if (jit_InitializeCodeGen() != 0) {
    failed_to_initialize();
    return;
  }
  // Reached only once the code generator is ready. None of the steps from here on reports a
  // failure to this function.
  jit_init_cha();
  jit_init_catch();
  jit_prof_throwcatch = 0;
  // Comes after the last early return for a failure, so a start-up that gave up never gets here.
  jit_set_link_vector(v);
  // Classes already loaded, the run time's signal set-up, threads already running, the profiler.
  if (stage_word(ee->vm_block) <= 1) InitializeLoadedClasses();
  jit_init_linux();
  // Threads that already exist get their compiler storage here, after the classes have been
  // scanned and jit_init_linux has run.
  InitializeAttachedThreads();
  jit_pprof_initialize();
}
