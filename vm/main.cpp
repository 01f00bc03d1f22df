// The launcher:
//   vamovm [-Xbootclasspath:dirs] [-cp dirs] [-D<key>=<value>]... [-Xint] [-Xmx<size>]
//          [-Xjit:<library>] [-Xjittrace:<n,...>] [-XX:+CardMarking] [-XX:XferThreshold=<n>]
//          [-XX:XferPushFailures=<n>] [-Xverify:none|remote|all] Main [args...]
// Runs Main.main on the main Java thread, waits for the other non-daemon threads and exits with the
// program's status: 0, 1 after an uncaught exception, or the status given to System.exit.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vm/exceptions.h"
#include "vm/heap.h"
#include "vm/interp.h"
#include "vm/invoke.h"
#include "vm/lifecycle.h"
#include "vm/loader.h"
#include "vm/properties.h"
#include "vm/strings.h"
#include "vm/vamo_callbacks.h"
#include "vm/verifier.h"
#include "vm/xfer.h"


namespace {

struct Options {
  std::string boot_path;
  std::string class_path = ".";
  bool interpret_only = false;
  uint64_t heap_bytes = VM_HEAP_DEFAULT;
  std::string jit_library;
  std::string main_class;
  std::vector<std::string> args;
};

[[noreturn]] void usage(const char *why) {
  fprintf(stderr,
          "%s\nUsage: vamovm [-Xbootclasspath:<dirs>] [-cp <dirs>] [-D<key>=<value>]... [-Xint]\n"
          "              [-Xmx<size>] [-Xjit:<library>] [-Xjittrace:<n,...>] [-XX:+CardMarking]\n"
          "              [-XX:XferThreshold=<n>] [-XX:XferPushFailures=<n>] [-Xverify:none|remote|all]\n"
          "              <main class> [args...]\n",
          why);
  exit(1);
}

// A size as the JVM reads it: digits and an optional k, m, g or t suffix (either case); false for
// anything else, a sign included, and for sizes beyond 64 bits.
bool parse_size(const char *s, uint64_t *out) {
  if (*s < '0' || *s > '9') return false;
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(*s - '0');
  }
  int shift = 0;
  switch (*s) {
    case 0: break;
    case 'k': case 'K': shift = 10; s++; break;
    case 'm': case 'M': shift = 20; s++; break;
    case 'g': case 'G': shift = 30; s++; break;
    case 't': case 'T': shift = 40; s++; break;
    default: return false;
  }
  if (*s || v > (UINT64_MAX >> shift)) return false;
  *out = v << shift;
  return true;
}

// -Xmx refused as the JVM refuses it, with its words and streams: a size that is not one (or is
// zero) on standard error, one below 2 MiB on standard output. Larger sizes outside the VM's
// range are brought into it.
constexpr uint64_t MIN_HEAP_OPTION = 2ull << 20;
void heap_option(const char *arg, uint64_t *heap_bytes) {
  uint64_t v = 0;
  if (!parse_size(arg + 4, &v) || v == 0) {
    fprintf(stderr, "Invalid maximum heap size: %s\n"
                    "Error: Could not create the Java Virtual Machine.\n"
                    "Error: A fatal exception has occurred. Program will exit.\n", arg);
    exit(1);
  }
  if (v < MIN_HEAP_OPTION) {
    printf("Error occurred during initialization of VM\nToo small maximum heap\n");
    fflush(stdout);
    exit(1);
  }
  *heap_bytes = v;
}

// build/libvamojit.so for an executable at build/vm/vamovm.
std::string default_jit_library(const char *argv0) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(argv0);
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  slash = dir.rfind('/');
  std::string parent = slash == std::string::npos ? "." : dir.substr(0, slash);
  return parent + "/libvamojit.so";
}

// A count option: -XX:<name>=<decimal>.
void count_option(const char *a, size_t prefix, uint32_t *out) {
  const char *v = a + prefix;
  char *end;
  unsigned long n = strtoul(v, &end, 10);
  if (*v < '0' || *v > '9' || *end || n > UINT32_MAX) {
    std::string m = std::string("Error: bad value in ") + a;
    usage(m.c_str());
  }
  *out = static_cast<uint32_t>(n);
}

Options parse(int argc, char **argv) {
  Options o;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    const char *a = argv[i];
    if (strncmp(a, "-Xbootclasspath:", 16) == 0) o.boot_path = a + 16;
    else if (strcmp(a, "-cp") == 0 || strcmp(a, "-classpath") == 0) {
      if (++i >= argc) usage("Error: -cp requires a class path");
      o.class_path = argv[i];
    } else if (strncmp(a, "-D", 2) == 0) {
      const char *eq = strchr(a + 2, '=');
      std::string key = eq ? std::string(a + 2, static_cast<size_t>(eq - a - 2)) : std::string(a + 2);
      if (key.empty()) usage("Error: bad -D option");
      vm_set_property(key.c_str(), eq ? eq + 1 : "");
    } else if (strcmp(a, "-Xint") == 0) o.interpret_only = true;
    else if (strncmp(a, "-Xmx", 4) == 0) heap_option(a, &o.heap_bytes);
    else if (strncmp(a, "-Xjit:", 6) == 0) o.jit_library = a + 6;
    else if (strncmp(a, "-Xjittrace:", 11) == 0) vm_set_trace_points(a + 11);
    else if (strcmp(a, "-XX:+CardMarking") == 0) vm_gc_set_card_marking(true);
    else if (strncmp(a, "-XX:XferThreshold=", 18) == 0) count_option(a, 18, &vm_xfer_threshold);
    else if (strncmp(a, "-XX:XferPushFailures=", 21) == 0) count_option(a, 21, &vm_xfer_push_failures);
    else if (strcmp(a, "-Xverify:none") == 0) vm_verify_mode = VM_VERIFY_NONE;
    else if (strcmp(a, "-Xverify:remote") == 0) vm_verify_mode = VM_VERIFY_REMOTE;
    else if (strcmp(a, "-Xverify:all") == 0) vm_verify_mode = VM_VERIFY_ALL;
    else {
      std::string m = std::string("Error: unrecognized option ") + a;
      usage(m.c_str());
    }
  }
  if (i >= argc) usage("Error: no main class given");
  o.main_class = argv[i++];
  for (; i < argc; i++) o.args.push_back(argv[i]);
  if (o.jit_library.empty()) o.jit_library = default_jit_library(argv[0]);
  return o;
}

// The main Thread object: allocated, stored at ee+0x110, then constructed with the name "main".
bool make_main_thread(ExecEnv *ee) {
  ClassBlock *tc = vm_class_Thread;
  if (!vm_initialize_class(ee, tc)) return false;
  void *t = vm_alloc_object(ee, tc);
  if (!t) return false;
  ee->current_thread = t;
  MethodBlock *ctor = vm_declared_method(tc, "<init>", "(Ljava/lang/String;)V");
  if (!ctor) {
    fprintf(stderr, "Error: class library: java/lang/Thread has no constructor (String)\n");
    return false;
  }
  void *name = vm_new_string_utf(ee, "main");
  if (!name) return false;
  uint64_t args[2] = {reinterpret_cast<uint64_t>(t), reinterpret_cast<uint64_t>(name)};
  vm_call_method(ee, ctor, args, 2);
  return !vm_exception_pending(ee);
}

void report_startup_failure(ExecEnv *ee) {
  if (!vm_exception_pending(ee)) return;
  void *ex = vm_take_exception(ee);
  vm_print_uncaught(ee, ex);
}

// The "Caused by" line under a launcher error about the main class, from the pending exception.
void report_main_class_cause(ExecEnv *ee, const char *internal_name, const char *main_class) {
  void *ex = vm_take_exception(ee);
  if (!ex) return;
  char msg[2000] = "";
  void *m = *reinterpret_cast<void **>(static_cast<uint8_t *>(ex) + THROWABLE_DETAIL_MESSAGE);
  if (m) vm_string_utf(m, msg, sizeof msg);
  ClassBlock *ec = vm_class_of(ex);
  if (strcmp(ec->name, "java/lang/NoClassDefFoundError") == 0 && strcmp(msg, internal_name) == 0)
    fprintf(stderr, "Caused by: java.lang.ClassNotFoundException: %s\n", main_class);
  else
    fprintf(stderr, "Caused by: %s%s%s\n", vm_dotted_name(ec), msg[0] ? ": " : "", msg);
}

int java_main(ExecEnv *ee, void *arg) {
  auto *o = static_cast<Options *>(arg);
  if (!vm_bootstrap(ee)) return 1;
  vm_preallocate_exceptions(ee);
  if (!make_main_thread(ee)) {
    report_startup_failure(ee);
    return 1;
  }
  if (!o->interpret_only) vm_start_compiler(ee, o->jit_library.c_str());

  std::string name = o->main_class;
  for (auto &c : name)
    if (c == '.') c = '/';
  ClassBlock *cb = name.find('[') == std::string::npos ? vm_find_class(ee, name.c_str(), false) : nullptr;
  if (!cb) {
    fprintf(stderr, "Error: Could not find or load main class %s\n", o->main_class.c_str());
    report_main_class_cause(ee, name.c_str(), o->main_class.c_str());
    return 1;
  }
  // The main class is linked (and so verified) before its main method is looked up.
  if (!vm_verify_class(ee, cb)) {
    fprintf(stderr, "Error: Unable to initialize main class %s\n", o->main_class.c_str());
    report_main_class_cause(ee, name.c_str(), o->main_class.c_str());
    return 1;
  }
  MethodBlock *mainmb = vm_declared_method(cb, "main", "([Ljava/lang/String;)V");
  if (!mainmb || !(mainmb->access & ACC_STATIC) || !(mainmb->access & ACC_PUBLIC)) {
    fprintf(stderr,
            "Error: Main method not found in class %s, please define the main method as:\n"
            "   public static void main(String[] args)\n"
            "or a JavaFX application class must extend javafx.application.Application\n",
            o->main_class.c_str());
    return 1;
  }
  int status = 0;
  void *args = nullptr;
  if (vm_initialize_class(ee, cb)) {
    args = vm_new_object_array(ee, vm_class_String, static_cast<int32_t>(o->args.size()));
    for (size_t i = 0; args && i < o->args.size(); i++) {
      void *s = vm_new_string_utf(ee, o->args[i].c_str());
      if (!s) {
        args = nullptr;
        break;
      }
      reinterpret_cast<void **>(static_cast<uint8_t *>(args) + ARRAY_DATA_OFFSET)[i] = s;
    }
  }
  if (args) {
    uint64_t arg = reinterpret_cast<uint64_t>(args);
    args = nullptr;
    vm_call_method(ee, mainmb, &arg, 1);
  }
  if (vm_exception_pending(ee)) {
    void *ex = vm_take_exception(ee);
    vm_print_uncaught(ee, ex);
    status = 1;
  }
  vm_wait_for_non_daemon_threads(ee);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  // As the JVM does: a write into a pipe without reader fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  vm_xfer_init_from_env();
  Options o = parse(argc, argv);
  vm_heap_init(o.heap_bytes);
  vm_set_class_path(o.boot_path.c_str(), o.class_path.c_str());
  vm_default_properties(o.class_path.c_str());
  int status = vm_run_main_thread(java_main, &o);
  vm_exit(status);
}
