// The frame iterator over synthetic stacks: interpreter frames as the VM lays them out, compiled
// positions (the pc at F - 16, the method's frame pointer at F - 8) in fake committed code entered
// in the registry, last-compiled-frame records of every form, and inlined-frame tables. The VM is
// booted with the compiler attached for the registry and for the frame-interface table.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compiled_world.h"
#include "cp2imf_tables.h"
#include "host/pipeline.h"
#include "host/registry.h"
#include "minfo.h"
#include "runtime/compile_glue.h"
#include "runtime/frame_iterator.h"
#include "runtime/invokers.h"
#include "vm/vamo_callbacks.h"
#include "vm_boot.h"

namespace {

// ---- Fake compiled code and methods ------------------------------------------------------------

struct FakeCode {
  MethodBlock mb{};
  cc_info cc{};
  uint32_t words[64]{};
  uint64_t pc(int i) const { return reinterpret_cast<uint64_t>(&words[i]); }
};

struct World {
  MethodBlock x1{}, x2{}, x3{}, caller{};  // interpreted methods
  FakeCode a, b, glue, inl;                 // compiled: a, b; native glue; inl with inlined code
  MethodBlock inner{}, outer{};             // methods inlined into inl: outer calls inner
  sfs_entry sfs[3]{};
  rt::HandTable *calls = nullptr;           // inl's call-site table
};
World world;

constexpr int kInlinedSite = 5;  // inl's call at word 5 lies in code of `inner`, inlined twice

void name(MethodBlock &mb, const char *n) { mb.name = n; }

void register_code(FakeCode &c, const char *n, void *calls) {
  name(c.mb, n);
  register_committed_code0(&c.cc, &c.mb, c.words, reinterpret_cast<uint8_t *>(c.words) + sizeof c.words - 1,
                           c.words, calls, nullptr, nullptr, nullptr);
}

// Boots the VM with the compiler and enters the fake code into the registry, once.
bool set_up() {
  static int state = 0;
  if (state == 0) {
    state = 2;
    if (!rt::boot()) return false;
    World &w = world;
    name(w.x1, "x1");
    name(w.x2, "x2");
    name(w.x3, "x3");
    name(w.caller, "caller");
    name(w.inner, "inner");
    name(w.outer, "outer");
    w.sfs[0] = {&w.inl.mb, nullptr, 0, 0, 0};
    w.sfs[1] = {&w.outer, &w.sfs[0], 0, 0, 0};
    w.sfs[2] = {&w.inner, &w.sfs[1], 0, 0, 0};
    w.calls = new rt::HandTable(1, 1, {2, kInlinedSite, 9}, {&w.sfs[1], &w.sfs[2], nullptr});
    vmtest::on_vm([&](ExecEnv *) {
      register_code(w.a, "a", nullptr);
      register_code(w.b, "b", nullptr);
      register_code(w.glue, "glue", nullptr);
      register_code(w.inl, "inl", const_cast<void *>(w.calls->data()));
    });
    state = 1;
  }
  return state == 1;
}

uint64_t callpoint() { return reinterpret_cast<uint64_t>(invokerFromMMI_callpoint); }

// ---- Synthetic stacks ----------------------------------------------------------------------------

struct Stack {
  std::vector<uint64_t> words = std::vector<uint64_t>(1024, 0);
  size_t top = 0;
  JavaFrame frames[8]{};
  uint64_t locals[8][4]{};
  uint8_t bytecode[8][16]{};
  int nframes = 0;
  ExecEnv *ee = static_cast<ExecEnv *>(calloc(1, sizeof(ExecEnv)));
  JitLastFrame records[4]{};

  ~Stack() { free(ee); }

  // A compiled position F: the method there is at pc, its own frame pointer is fp.
  uint64_t position(uint64_t pc, uint64_t fp) {
    words[top] = pc;
    words[top + 1] = fp;
    top += 4;
    return reinterpret_cast<uint64_t>(&words[top - 2]);
  }
  // An interpreter frame of mb (0: a frame for no method) called by prev.
  JavaFrame *frame(MethodBlock *mb, JavaFrame *prev, uint64_t profinfo = 0) {
    int i = nframes++;
    JavaFrame *f = &frames[i];
    f->mb = mb;
    f->prev = prev;
    f->profinfo = profinfo;
    f->lastpc = &bytecode[i][3];
    f->locals = locals[i];
    for (int k = 0; k < 4; k++) locals[i][k] = 100 * (i + 1) + k;
    return f;
  }
  // The thread's state: mode, current interpreter frame, last-compiled-frame head.
  void thread(uint32_t mode, JavaFrame *current, JitLastFrame *head = nullptr) {
    ee->exec_mode = mode;
    ee->current_frame = current;
    ee->jlf_head = head;
  }
  JitLastFrame *record(uint64_t position, JitLastFrame *link = nullptr) {
    for (JitLastFrame &r : records) {
      if (r.position == 0) {
        r = {link, position};
        return &r;
      }
    }
    return nullptr;
  }
};

// One step of a walk: the kind and the method.
using Step = std::pair<uint64_t, const MethodBlock *>;

std::string text(const std::vector<Step> &steps) {
  std::string s;
  for (const Step &p : steps) {
    s += std::to_string(p.first) + ":" + (p.second ? (p.second->name ? p.second->name : "?") : "none") + " ";
  }
  return s;
}

// The frames a walk from fi_init visits while fi_more holds, and whether it then ends.
std::vector<Step> walk(ExecEnv *ee, bool *ended = nullptr) {
  std::vector<Step> steps;
  FrameIteratorT it;
  fi_init(ee, &it);
  for (int n = 0; fi_more(&it) && n < 20; n++) {
    steps.push_back({it.kind, fi_method(&it)});
    EXPECT_EQ(fi_is_JIT_frame(&it), it.kind != FI_INTERPRETED ? 1 : 0);
    EXPECT_EQ(fi_is_inlined_method(&it), it.kind == FI_INLINED ? 1 : 0);
    EXPECT_EQ(it.ee, ee);
    fi_prev(&it);
  }
  if (ended) *ended = !fi_more(&it);
  return steps;
}

class FrameIterator : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(set_up()); }
  World &w = world;
};

// ---- The frame-interface table -------------------------------------------------------------------

// First in this program: it sets the VM's own words before the compiler starts.
TEST(FrameTable, StartUpFillsTheIteratorEntriesAndLeavesTheVmWords) {
  uint64_t *table = vm_link_vectors()->frame_table;
  const int vm_words[] = {0x70, 0x90, 0x98, 0xa0, 0xa8, 0xb0, 0xb8, 0xc0};
  for (int off : vm_words) table[off / 8] = 0x5641'4d00u + off;
  ASSERT_TRUE(set_up());
  auto word = [](auto *fn) { return reinterpret_cast<uint64_t>(reinterpret_cast<void *>(fn)); };
  const std::pair<int, uint64_t> entries[] = {
      {0x00, word(fi_init)}, {0x08, word(fi_clone)}, {0x10, word(fi_prev)}, {0x18, word(fi_more)},
      {0x20, word(fi_method)}, {0x28, word(fi_lastpc)}, {0x30, word(fi_target)}, {0x38, word(fi_args)},
      {0x40, word(fi_current_frame_exists)}, {0x48, word(fi_current_frame_method)},
      {0x50, word(fi_current_frame_lastpc)}, {0x58, word(fi_current_frame_address)},
      {0x60, word(fi_set_mode)}, {0x68, word(fi_get_mode)}, {0x78, word(fi_is_JIT_frame)},
      {0x80, word(fi_GetID)}, {0x88, word(fi_set)}, {0xc8, word(fi_is_inlined_method)}};
  for (auto &[off, value] : entries) EXPECT_EQ(table[off / 8], value) << "offset " << off;
  for (int off : vm_words) EXPECT_EQ(table[off / 8], 0x5641'4d00u + off) << "offset " << off;
}

// ---- Walks ---------------------------------------------------------------------------------------

// One synthetic stack and the walk expected over it.
struct Scenario {
  const char *name;
  void (*build)(Stack &s, World &w);
  const char *walk;  // "kind:method " per frame, the walk then ending
};

// The interpreter frame that called compiled code through invokerFromMMI, and the frame the
// invoker pushed above it (the thread's current frame while the compiled code runs).
JavaFrame *invoker_frames(Stack &s, World &w) { return s.frame(nullptr, s.frame(&w.caller, nullptr)); }

// Compile_Glue's two records for compiled caller a (frame pointer fa): the first {previous head,
// F1 = record + 32, LR, r15}; the second {first, first} below it, whose pc is the same LR and whose
// frame pointer is F1, so that a stands at both positions.
JitLastFrame *compile_glue_records(Stack &s, World &w, uint64_t fa) {
  uint64_t *r1 = &s.words[s.top + 4];
  uint64_t *r2 = r1 - 4;
  s.top += 12;
  r1[0] = 0;
  r1[1] = reinterpret_cast<uint64_t>(r1 + 4);
  r1[2] = w.a.pc(4);
  r1[3] = fa;
  r2[0] = reinterpret_cast<uint64_t>(r1);
  r2[1] = reinterpret_cast<uint64_t>(r1);
  r2[2] = w.a.pc(4);
  r2[3] = r1[1];
  return reinterpret_cast<JitLastFrame *>(r2);
}

const Scenario kScenarios[] = {
    {"mode 0, three interpreter frames",
     [](Stack &s, World &w) {
       s.thread(EXEC_INTERPRETING, s.frame(&w.x1, s.frame(&w.x2, s.frame(&w.x3, nullptr))));
     },
     "1:x1 1:x2 1:x3 "},
    // The walk goes on at the interpreter frame that called the invoker, not at the frame the
    // invoker pushed.
    {"mode 1, compiled a called by compiled b called through invokerFromMMI",
     [](Stack &s, World &w) {
       uint64_t fb = s.position(callpoint(), 0);
       uint64_t fa = s.position(w.b.pc(3), fb);
       s.thread(EXEC_COMPILED, invoker_frames(s, w), s.record(s.position(w.a.pc(7), fa)));
     },
     "2:a 2:b 1:caller "},
    // The callee's caller frame is method-less, tagged with the compiled position in profinfo.
    {"interpreted callee of compiled code",
     [](Stack &s, World &w) {
       uint64_t f = s.position(w.a.pc(7), s.position(callpoint(), 0));
       JavaFrame *link = s.frame(nullptr, s.frame(&w.caller, nullptr), f | 1);
       s.thread(EXEC_INTERPRETING, s.frame(&w.x2, s.frame(&w.x1, link)));
     },
     "1:x2 1:x1 2:a 1:caller "},
    {"profinfo tagged with bit 1",
     [](Stack &s, World &w) {
       uint64_t f = s.position(w.a.pc(7), s.position(callpoint(), 0));
       s.thread(EXEC_INTERPRETING, s.frame(&w.x1, s.frame(nullptr, s.frame(&w.caller, nullptr), f | 2)));
     },
     "1:x1 2:a 1:caller "},
    {"a frame with a method is no link, whatever its profinfo",
     [](Stack &s, World &w) {
       uint64_t f = s.position(w.a.pc(7), s.position(callpoint(), 0));
       s.thread(EXEC_INTERPRETING, s.frame(&w.x1, s.frame(&w.x3, s.frame(&w.caller, nullptr), f | 1)));
     },
     "1:x1 1:x3 1:caller "},
    {"two levels of inlining at a call site",
     [](Stack &s, World &w) {
       uint64_t f = s.position(w.inl.pc(kInlinedSite), s.position(callpoint(), 0));
       s.thread(EXEC_COMPILED, invoker_frames(s, w), s.record(f));
     },
     "3:inner 3:outer 2:inl 1:caller "},
    {"one level of inlining at a call site",
     [](Stack &s, World &w) {
       uint64_t f = s.position(w.inl.pc(2), s.position(callpoint(), 0));
       s.thread(EXEC_COMPILED, invoker_frames(s, w), s.record(f));
     },
     "3:outer 2:inl 1:caller "},
    {"a call site recorded with frame 0",
     [](Stack &s, World &w) {
       uint64_t f = s.position(w.inl.pc(9), s.position(callpoint(), 0));
       s.thread(EXEC_COMPILED, invoker_frames(s, w), s.record(f));
     },
     "2:inl 1:caller "},
    {"a pc between recorded call sites",
     [](Stack &s, World &w) {
       uint64_t f = s.position(w.inl.pc(4), s.position(callpoint(), 0));
       s.thread(EXEC_COMPILED, invoker_frames(s, w), s.record(f));
     },
     "2:inl 1:caller "},
    {"mode 2 with the glue's marker {previous, 1}, compiling word set",
     [](Stack &s, World &w) {
       s.thread(EXEC_COMPILING, s.frame(&w.x1, s.frame(&w.caller, nullptr)), s.record(1));
       s.ee->compiling_flag = 1;
     },
     "1:x1 1:caller "},
    {"mode 2 without a record",
     [](Stack &s, World &w) { s.thread(EXEC_COMPILING, s.frame(&w.x1, s.frame(&w.caller, nullptr))); },
     "1:x1 1:caller "},
    // With the compiling word set no frame is reported twice.
    {"mode 2, Compile_Glue's pair of records, compiling word set",
     [](Stack &s, World &w) {
       JitLastFrame *head = compile_glue_records(s, w, s.position(callpoint(), 0));
       s.thread(EXEC_COMPILING, invoker_frames(s, w), head);
       s.ee->compiling_flag = 1;
     },
     "1:none 1:caller "},
    // What the compiling word prevents: the compiled caller stands at both records' positions.
    {"mode 2, Compile_Glue's pair of records, compiling word clear",
     [](Stack &s, World &w) {
       JitLastFrame *head = compile_glue_records(s, w, s.position(callpoint(), 0));
       s.thread(EXEC_COMPILING, invoker_frames(s, w), head);
     },
     "2:a 2:a 1:caller "},
    // The trap handler's 16-byte record: its position lies elsewhere (on the handler's stack).
    {"16-byte trap record as head",
     [](Stack &s, World &w) {
       uint64_t fa = s.position(w.b.pc(3), s.position(callpoint(), 0));
       static Stack handler;
       s.thread(EXEC_COMPILED, invoker_frames(s, w), s.record(handler.position(w.a.pc(11) + 4, fa)));
     },
     "2:a 2:b 1:caller "},
    // The native glue links the previous head with bit 0 set; the walk reports the glue's frame
    // (its native method), then its compiled caller.
    {"native-glue record",
     [](Stack &s, World &w) {
       uint64_t fg = s.position(w.b.pc(3), s.position(callpoint(), 0));
       JitLastFrame *older = s.record(s.position(w.a.pc(1), fg));
       auto *link = reinterpret_cast<JitLastFrame *>(reinterpret_cast<uint64_t>(older) | 1);
       s.thread(EXEC_COMPILED, invoker_frames(s, w), s.record(s.position(w.glue.pc(2), fg), link));
     },
     "2:glue 2:b 1:caller "},
};

TEST_F(FrameIterator, Walks) {
  for (const Scenario &c : kScenarios) {
    Stack s;
    c.build(s, w);
    bool ended = false;
    EXPECT_EQ(text(walk(s.ee, &ended)), c.walk) << c.name;
    EXPECT_TRUE(ended) << c.name;
  }
}

// The frames of one compiled frame with two levels of inlining share its pc and identity.
TEST_F(FrameIterator, InlinedFramesShareThePcAndIdentity) {
  Stack s;
  uint64_t fi = s.position(callpoint(), 0);
  uint64_t f = s.position(w.inl.pc(kInlinedSite), fi);
  s.thread(EXEC_COMPILED, invoker_frames(s, w), s.record(f));
  FrameIteratorT it;
  fi_init(s.ee, &it);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(fi_lastpc(&it), reinterpret_cast<void *>(w.inl.pc(kInlinedSite))) << i;
    EXPECT_EQ(fi_GetID(&it), f | 1) << i;
    EXPECT_EQ(fi_getframe(&it), fi) << i;
    EXPECT_EQ(it.cc, &w.inl.cc) << i;
    fi_prev(&it);
  }
  EXPECT_EQ(it.kind, FI_INTERPRETED);
}

// ---- Identities ----------------------------------------------------------------------------------

TEST_F(FrameIterator, IdentitiesRoundTrip) {
  Stack s;
  JavaFrame *caller = s.frame(&w.caller, nullptr);
  JavaFrame *x = s.frame(&w.x1, caller);
  uint64_t fi = s.position(callpoint(), 0);
  uint64_t f = s.position(w.inl.pc(kInlinedSite), fi);
  uint64_t fa = s.position(w.a.pc(7), s.position(callpoint(), 0));
  s.thread(EXEC_INTERPRETING, x);
  FrameIteratorT it, again;
  fi_init(s.ee, &it);
  fi_clone(&it, &again);
  EXPECT_EQ(memcmp(&it, &again, sizeof it), 0);

  // Kind 1: the frame's address.
  EXPECT_EQ(fi_GetID(&it), reinterpret_cast<uint64_t>(x));
  FrameIteratorT other{};
  other.ee = s.ee;
  fi_set(&other, fi_GetID(&it));
  EXPECT_EQ(other.kind, FI_INTERPRETED);
  EXPECT_EQ(other.frame, x);
  EXPECT_EQ(fi_more(&other), 1);
  EXPECT_EQ(other.ee, s.ee);

  // Kinds 2 and 3: F | 1, and after fi_set no interpreter frame below.
  fi_set(&other, fa | 1);
  EXPECT_EQ(other.kind, FI_COMPILED);
  EXPECT_EQ(fi_method(&other), &w.a.mb);
  EXPECT_EQ(fi_GetID(&other), fa | 1);
  EXPECT_EQ(fi_more(&other), 0);
  EXPECT_EQ(other.ee, s.ee);
  fi_set(&other, f | 1);
  EXPECT_EQ(other.kind, FI_INLINED);
  EXPECT_EQ(fi_method(&other), &w.inner);
  EXPECT_EQ(fi_GetID(&other), f | 1);
  EXPECT_EQ(fi_more(&other), 0);
  fi_prev(&other);
  EXPECT_EQ(fi_method(&other), &w.outer);
  EXPECT_EQ(fi_GetID(&other), f | 1);

  // Kind 4: F | 2; set again, it is the compiled frame at F, or inside the compiler no frame.
  FrameIteratorT compiling = other;
  compiling.kind = FI_COMPILING;
  compiling.position = fa;
  EXPECT_EQ(fi_GetID(&compiling), fa | 2);
  fi_set(&other, fa | 2);
  EXPECT_EQ(other.kind, FI_COMPILED);
  EXPECT_EQ(fi_method(&other), &w.a.mb);
  EXPECT_EQ(fi_more(&other), 0);
  s.ee->compiling_flag = 1;
  fi_set(&other, fa | 2);
  EXPECT_EQ(other.kind, FI_INTERPRETED);
  EXPECT_EQ(other.frame, nullptr);
  s.ee->compiling_flag = 0;

  // Low bits 3: nothing changes.
  fi_clone(&other, &again);
  fi_set(&other, reinterpret_cast<uint64_t>(x) | 3);
  EXPECT_EQ(memcmp(&other, &again, sizeof other), 0);
  EXPECT_EQ(other.ee, s.ee);
}

TEST_F(FrameIterator, FrameAndCallerQueries) {
  Stack s;
  JavaFrame *caller = s.frame(&w.caller, nullptr);
  uint64_t fb = s.position(callpoint(), 0);
  uint64_t fa = s.position(w.b.pc(3), fb);
  uint64_t f = s.position(w.a.pc(7), fa);
  s.thread(EXEC_COMPILED, s.frame(nullptr, caller), s.record(f));
  FrameIteratorT it;
  fi_init(s.ee, &it);
  EXPECT_EQ(fi_getframe(&it), fa);
  EXPECT_EQ(fi_is_caller_invokerFromMMI(&it), 0);  // a was called by b
  EXPECT_EQ(is_invoker_jitf(f), 0);
  fi_prev(&it);
  EXPECT_EQ(fi_method(&it), &w.b.mb);
  EXPECT_EQ(fi_getframe(&it), fb);
  EXPECT_EQ(fi_is_caller_invokerFromMMI(&it), 1);  // b was called by the interpreter's invoker
  EXPECT_EQ(is_invoker_jitf(fb), 1);
  fi_prev(&it);
  EXPECT_EQ(fi_getframe(&it), reinterpret_cast<uint64_t>(caller));
  fi_init2();
}

// fi_target and fi_args: the local slots of an interpreter frame; for compiled and inlined frames 0
// and the 0x00facade marker, without touching the stack: the words around F are made inaccessible.
TEST_F(FrameIterator, ArgumentsOfCompiledFramesAreNeverRead) {
  Stack s;
  JavaFrame *x = s.frame(&w.x1, nullptr);
  s.thread(EXEC_INTERPRETING, x);
  FrameIteratorT it;
  fi_init(s.ee, &it);
  EXPECT_EQ(fi_target(&it), x->locals[0]);
  uint64_t r = 0;
  fi_args(&r, &it, 2);
  EXPECT_EQ(r, x->locals[2]);

  long page = sysconf(_SC_PAGESIZE);
  auto *area = static_cast<uint8_t *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  uint64_t f = reinterpret_cast<uint64_t>(area + page);  // F - 16 and F - 8 on the first page
  uint64_t fa = s.position(callpoint(), 0);
  for (uint64_t pc : {w.a.pc(7), w.inl.pc(kInlinedSite)}) {
    reinterpret_cast<uint64_t *>(f)[-2] = pc;
    reinterpret_cast<uint64_t *>(f)[-1] = fa;
    fi_set(&it, f | 1);
    ASSERT_EQ(it.kind, pc == w.a.pc(7) ? FI_COMPILED : FI_INLINED);
    ASSERT_EQ(mprotect(area, 2 * page, PROT_NONE), 0);
    EXPECT_EQ(fi_target(&it), 0u);
    uint64_t v[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) fi_args(&v[i], &it, i);
    for (uint64_t a : v) EXPECT_EQ(a >> 32, 0x00facadeu);
    EXPECT_EQ(fi_GetID(&it), f | 1);
    EXPECT_EQ(fi_is_JIT_frame(&it), 1);
    EXPECT_NE(fi_method(&it), nullptr);
    ASSERT_EQ(mprotect(area, 2 * page, PROT_READ | PROT_WRITE), 0);
  }
  munmap(area, 2 * page);
}

// ---- Thread queries ------------------------------------------------------------------------------

TEST_F(FrameIterator, ThreadQueriesByMode) {
  EXPECT_EQ(fi_current_frame_exists(nullptr), 0);
  EXPECT_EQ(fi_current_frame_method(nullptr), nullptr);
  EXPECT_EQ(fi_current_frame_lastpc(nullptr), nullptr);
  EXPECT_EQ(fi_current_frame_address(nullptr), 0u);
  EXPECT_EQ(fi_get_mode(nullptr), 0u);
  FrameIteratorT none;
  fi_init(nullptr, &none);
  EXPECT_EQ(fi_more(&none), 0);

  Stack s;
  JavaFrame *caller = s.frame(&w.caller, nullptr);
  JavaFrame *x = s.frame(&w.x1, caller);
  // Mode 0.
  s.thread(EXEC_INTERPRETING, x);
  EXPECT_EQ(fi_current_frame_exists(s.ee), 1);
  EXPECT_EQ(fi_current_frame_method(s.ee), &w.x1);
  EXPECT_EQ(fi_current_frame_lastpc(s.ee), x->lastpc);
  EXPECT_EQ(fi_current_frame_address(s.ee), reinterpret_cast<uint64_t>(x));
  EXPECT_EQ(fi_get_mode(s.ee), 0u);
  s.thread(EXEC_INTERPRETING, nullptr);
  EXPECT_EQ(fi_current_frame_exists(s.ee), 0);
  EXPECT_EQ(fi_current_frame_method(s.ee), nullptr);
  EXPECT_EQ(fi_current_frame_lastpc(s.ee), nullptr);
  EXPECT_EQ(fi_current_frame_address(s.ee), 0u);

  // Mode 1: the newest compiled position, its innermost inlined method when one is recorded.
  uint64_t fa = s.position(callpoint(), 0);
  uint64_t f = s.position(w.a.pc(7), fa);
  s.thread(EXEC_COMPILED, caller, s.record(f));
  EXPECT_EQ(fi_current_frame_exists(s.ee), 1);
  EXPECT_EQ(fi_current_frame_method(s.ee), &w.a.mb);
  EXPECT_EQ(fi_current_frame_lastpc(s.ee), reinterpret_cast<void *>(w.a.pc(7)));
  EXPECT_EQ(fi_current_frame_address(s.ee), f);
  EXPECT_EQ(fi_get_mode(s.ee), 1u);
  uint64_t g = s.position(w.inl.pc(kInlinedSite), fa);
  s.thread(EXEC_COMPILED, caller, s.record(g));
  EXPECT_EQ(fi_current_frame_method(s.ee), &w.inner);
  s.thread(EXEC_COMPILED, caller, nullptr);
  EXPECT_EQ(fi_current_frame_method(s.ee), nullptr);
  EXPECT_EQ(fi_current_frame_lastpc(s.ee), nullptr);
  EXPECT_EQ(fi_current_frame_address(s.ee), 0u);

  // Mode 2: the method being compiled; the address is the glue marker's position.
  CompiledCodeInfoT rec{};
  rec.method = &w.x2;
  s.ee->cci_head = &rec;
  s.thread(EXEC_COMPILING, caller, s.record(1));
  EXPECT_EQ(fi_current_frame_method(s.ee), &w.x2);
  EXPECT_EQ(fi_current_frame_address(s.ee), 1u);
  EXPECT_EQ(fi_get_mode(s.ee), 2u);
  s.thread(EXEC_COMPILING, caller, nullptr);
  EXPECT_EQ(fi_current_frame_address(s.ee), 0u);
  s.ee->cci_head = nullptr;
  EXPECT_EQ(fi_current_frame_method(s.ee), nullptr);
  // fi_set_mode stores what fi_get_mode answers.
  EXPECT_EQ(fi_set_mode(s.ee, 1), 2u);
  EXPECT_EQ(fi_get_mode(s.ee), 1u);
}

}  // namespace
