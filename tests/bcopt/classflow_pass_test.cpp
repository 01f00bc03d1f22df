// The class-flow pass on hand-built methods: the flow functions and rewrites of the init step, the
// final step's folds, casts, array stores and guard removal through the pass entry, and the
// entry's gates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bcopt/classflow_pass.h"
#include "bcopt/pass_frame.h"
#include "classflow.h"
#include "frontend/bc_opt_driver.h"
#include "host/class_utils.h"
#include "host/vamo.h"
#include "minfo.h"
#include "support/bc_graph.h"
#include "vmrecords.h"

namespace {

// Fake classes with a superclass and interfaces of their own; subclass tests walk them.
struct FakeClass {
  // The class block whose direct interfaces are listed in ifaces; fake_subclass finds the record
  // by comparing this address.
  ClassBlock *cb;
  std::vector<ClassBlock *> ifaces;
};
// The vector is a function-local static so that it exists before its first use: the class
// constants below call klass while the program is still initialising its globals.
std::vector<FakeClass> &fakes() {
  static std::vector<FakeClass> v;
  return v;
}
// Makes a class block and records it with its direct interfaces. The superclass has to exist
// already, so the constants below are declared from java/lang/Object downwards.
ClassBlock *klass(const char *name, ClassBlock *super = nullptr, uint16_t access = 0,
                  std::vector<ClassBlock *> ifaces = {}) {
  // The block is zeroed, so fields not set here, such as methodtable and constantpool, start out
  // null. It is not freed, because the constants and the fakes list keep its address for the whole
  // run.
  auto *cb = static_cast<ClassBlock *>(calloc(1, sizeof(ClassBlock)));
  cb->name = name;
  cb->superclass = super;
  cb->access = access;
  fakes().push_back({cb, ifaces});
  return cb;
}
// Installed by World as the VM's subclass query. It climbs the superclass chain and at each level
// tries the class itself, then the interfaces recorded for it. Sub against Shape: Sub has no
// interfaces, the climb reaches Foo, and Foo's list holds Shape, so the answer is 1. Integer
// against Foo passes Integer and Object and ends at 0. Interfaces of interfaces are not followed.
int fake_subclass(void *cbv, void *superv, void *) {
  for (auto *cb = static_cast<ClassBlock *>(cbv); cb; cb = cb->superclass) {
    if (cb == superv) return 1;
    for (const FakeClass &f : fakes())
      if (f.cb == cb)
        for (ClassBlock *i : f.ifaces)
          if (i == superv) return 1;
  }
  return 0;
}

// The order of these constants matters: each one is initialised from those above it, and a
// superclass named too early would still be null.
ClassBlock *const kObject = klass("java/lang/Object");
ClassBlock *const kString = klass("java/lang/String", kObject, ACC_FINAL);
ClassBlock *const kIface = klass("Shape", kObject, ACC_INTERFACE | ACC_ABSTRACT);
ClassBlock *const kFoo = klass("Foo", kObject, 0, {kIface});
ClassBlock *const kSub = klass("Sub", kFoo);
ClassBlock *const kInteger = klass("java/lang/Integer", kObject, ACC_FINAL);
ClassBlock *const kIntArray = klass("[I", kObject, ACC_FINAL);

// The method's class with a pool: classes at 1 .. 6.
ClassBlock *const kPoolClasses[] = {kFoo, kSub, kString, kInteger, kIface, kObject, kIntArray};
// The class is built on the first call and shared by every Method, so a test that changed its pool
// would change it for later tests too.
ClassBlock *owner() {
  static ClassBlock *cb = [] {
    ClassBlock *c = klass("Test", kObject);
    // Index 0 does not hold a class, so the seven classes of kPoolClasses need a pool of eight
    // entries, with the classes at 1 to 7.
    const int n = 8;
    auto *words = static_cast<uint64_t *>(calloc(n + 2, sizeof(uint64_t)));
    auto *tags = static_cast<uint8_t *>(calloc(n, 1));
    // The pool pointer stands one word into the allocation so that cp[-1] can hold the entry
    // count. cp[0] holds the address of the tag bytes, and cp[1] to cp[7] are the classes.
    uint64_t *cp = words + 1;
    cp[-1] = n;
    cp[0] = reinterpret_cast<uint64_t>(tags);
    for (int i = 1; i < n; i++) {
      // Each class entry gets the same tag, and its word holds the address of the class block
      // itself, not of a name.
      tags[i] = 7;
      cp[i] = reinterpret_cast<uint64_t>(kPoolClasses[i - 1]);
    }
    c->constantpool = cp;
    return c;
  }();
  return cb;
}
// These indices must follow the order of kPoolClasses, shifted by one: CP_SUB is 2 and names
// kPoolClasses[1].
constexpr int CP_FOO = 1, CP_SUB = 2, CP_STRING = 3, CP_INTEGER = 4, CP_IFACE = 5, CP_OBJECT = 6, CP_INTARRAY = 7;
// Gives the class block's address as the 64-bit word that code attributes hold. cls(CP_STRING)
// reads kPoolClasses[2], which is kString. The index must be 1 to 7, as 0 would read before the
// array.
uint64_t cls(int cp) { return reinterpret_cast<uint64_t>(kPoolClasses[cp - 1]); }

// Sets the VM globals for as long as it lives. The globals hold the addresses of these members,
// not the class blocks, so a World must stay where it was constructed.
struct World {
  ClassBlock *o = kObject, *s = kString, *c = kObject;
  World() {
    vamo_classJavaLangObject = reinterpret_cast<void **>(&o);
    vamo_classJavaLangString = reinterpret_cast<void **>(&s);
    vamo_classJavaLangClass = reinterpret_cast<void **>(&c);
    vamo_is_subclass_of = fake_subclass;
  }
  // The destructor writes null and does not restore earlier values. When two of these overlap, as
  // in the inliner test, the end of the second also clears the globals for the first, so the first
  // method's run must be over by then.
  ~World() {
    vamo_classJavaLangObject = vamo_classJavaLangString = vamo_classJavaLangClass = nullptr;
    vamo_is_subclass_of = nullptr;
  }
};

// A hand-built method of class Test with the given signature (static unless `instance`).
struct Method {
  // Declared before the graph, so the VM globals are set before the graph is built and are cleared
  // after it has been destroyed.
  World world;
  BcGraph g;
  Method(const std::string &text, const char *sig, bool instance = false, uint16_t nlocals = 8)
      : g(text, 6, nlocals, !instance) {
    g.mb.clazz = owner();
    g.mb.signature = sig;
    // The pass does nothing for a method without invocations, as the Gates test shows, so the
    // count is set even where the text has no call.
    g.mi->n_invoke = 1;
    for (uint32_t b = 0; b < g.mi->n_bb; b++) g.block(b)->mb = &g.mb;
    // The classes the compilation knows by name.
    for (ClassBlock *cb : {kFoo, kSub, kIface, kString, kInteger, kObject}) RegisterSig2Class(g.mi, cb);
  }
  cattr *at(uint32_t b, uint32_t i) { return g.at(b, i); }
  // Runs the whole pass and hands back its result, 0 in these tests. With from_inliner set to 1
  // the pass also attaches argument class lists to calls; with 0 it leaves the calls without them.
  int run(int from_inliner = 0) {
    return g.run([&] { return dataflow_classflow(g.mi, g.df, from_inliner, 0); });
  }
};

// ---------------------------------------------------------------------------------------------
// The init step, through its own set-up (the pass entry's steps 3 to 5).

struct InitRun {
  // Declared first because the initialisers of blocks, v2l, l2v and items read their sizes from
  // it. It belongs to the Method, which must outlive this object.
  minfo *mi;
  // The count starts at 1 so that id 0 is not given to a class: a set holding id 0 means that any
  // class is possible.
  ClassTable table{nullptr, 1, 0};
  std::vector<ClassflowBlockT> blocks;
  // Maps a local to its variable. It is filled with -1, the mark of a local that has no variable
  // yet.
  std::vector<int16_t> v2l;
  // Maps a variable back to its local. flow() uses it to print local numbers, since variables are
  // numbered as they are first needed.
  std::vector<uint16_t> l2v;
  // Backing store for the walk's operand stack, sized once from maxstack.
  std::vector<ClassflowStackItemT> items;
  ClassflowInfoT ctx{};
  ClassflowWalkT walk{};
  uint64_t result = 0;
  explicit InitRun(Method &m) : mi(m.g.mi), blocks(mi->n_bb), v2l(mi->nlocals, -1), l2v(mi->nlocals, 0), items(mi->maxstack) {
    // The context holds raw pointers into this object's table and vectors, so the vectors must not
    // be resized nor the object copied once this has run.
    ctx = ClassflowInfoT{&table, m.g.df, blocks.data(), nullptr, v2l.data(), l2v.data(), 0, mi->dfs, int32_t(mi->n_dfs), nullptr};
    walk.ctx = &ctx;
    walk.mi = mi;
    bcstack::Init(walk.stack, mi, items.data(), mi->maxstack);
    m.g.run([&] {
      // The entry state has to come first: it fills block 0's flow function with "any", then the
      // reference arguments, and the rows check that text through flow(0).
      set_method_args_type(mi, &ctx);
      result = Classflow_Init_Dataflow(mi, &walk);
      return 0;
    });
  }
  std::string entry(uint64_t id) const {
    // Id 0 has no name to print, so it is answered before the table is read. The rows use it for
    // "any class".
    if (id == 0) return "0";
    const ClassTableEntry &e = table.entries[id];
    char flags[16];
    snprintf(flags, sizeof flags, "%x", e.flags);
    // The name is cut at its stored length, so it need not end in a null byte. Flags are printed
    // in hex; for an argument the low digits are its slot, as in [LFoo;/4000001 for slot 1.
    return std::string(e.name, e.length) + "/" + flags;
  }
  // The block's flow function: "L4=Foo/41000000" (op 0), "L4<-L2" (op 1), "L4<-L2[0]" (op 2),
  // "L1->B3:Foo/23000000" (op 3), "any" (op 4).
  std::string flow(uint32_t b) const {
    std::string s;
    const ClassflowBlockT &r = blocks[b];
    for (int k = 0; k < r.nops; k++) {
      const ClassflowOpT &o = r.ops[k];
      const std::string d = "L" + std::to_string(l2v[o.dest]);
      s += k ? " " : "";
      switch (o.op) {
        case CFOP_SET: s += d + "=" + entry(o.operand); break;
        case CFOP_COPY: s += d + "<-L" + std::to_string(l2v[o.operand]); break;
        // The bracketed number counts the array dimensions removed beyond the first: [0] is the
        // direct element, and [1] would be the element of that element.
        case CFOP_ELEMENT: s += d + "<-L" + std::to_string(l2v[o.operand]) + "[" + std::to_string(o.extra) + "]"; break;
        // A deferred fact uses operand for the successor block, so its class id travels in extra
        // and is read back as an unsigned byte.
        case CFOP_DEFER: s += d + "->B" + std::to_string(o.operand) + ":" + entry(uint8_t(o.extra)); break;
        case CFOP_ANY: s += "any"; break;
      }
    }
    return s;
  }
};

// Each row runs the init step on a small method and compares block 1's flow function and its
// opcodes afterwards. OPC_OTHERS/5 in the expected text is an instruction that was removed, while
// OPC_OTHERS/1 is the return. An empty flow text means that the block tells the iteration nothing,
// as for a removed self copy or an integer increment.
TEST(ClassflowInit, FlowFunctionsAndRewrites) {
  struct Row {
    const char *what;
    const char *text;
    // Fills in operands that the text form cannot express; it may be empty.
    std::function<void(Method &)> setup;
    const char *flow;  // block 1's flow function
    const char *ops;   // block 1's opcodes afterwards
  } rows[] = {
      {"a self copy goes", "B1: op:OPC_ALOAD/1 op:OPC_ASTORE/1 return", nullptr, "",
       "OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/1"},
      {"a copy: the stored local's variable first", "B1: op:OPC_ALOAD/2 op:OPC_ASTORE/4 return", nullptr, "L4<-L2",
       "OPC_ALOAD OPC_ASTORE OPC_OTHERS/1"},
      {"an addition into the same local becomes an increment",
       "B1: op:OPC_ILOAD/3 op:OPC_ICONST=5 op:OPC_IOP2/1 op:OPC_ISTORE/3 return", nullptr, "",
       "OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5 OPC_IINC OPC_OTHERS/1"},
      {"32768 stays an addition", "B1: op:OPC_ILOAD/3 op:OPC_ICONST=32768 op:OPC_IOP2/1 op:OPC_ISTORE/3 return",
       nullptr, "", "OPC_ILOAD OPC_ICONST OPC_IOP2 OPC_ISTORE OPC_OTHERS/1"},
      {"-32768 stays an addition", "B1: op:OPC_ILOAD/3 op:OPC_ICONST=-32768 op:OPC_IOP2/1 op:OPC_ISTORE/3 return",
       nullptr, "", "OPC_ILOAD OPC_ICONST OPC_IOP2 OPC_ISTORE OPC_OTHERS/1"},
      {"the folded addition leaves the stack as it found it",
       "B1: op:OPC_ALOAD/1 op:OPC_ALOAD/2 op:OPC_ILOAD/3 op:OPC_ICONST=1 op:OPC_IOP2/1 op:OPC_ISTORE/3 "
       "op:OPC_ASTORE/5 op:OPC_ASTORE/6 return",
       nullptr, "L5<-L2 L6<-L1",
       "OPC_ALOAD OPC_ALOAD OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5 OPC_IINC OPC_ASTORE OPC_ASTORE OPC_OTHERS/1"},
      {"new, dup, constructor, store",
       "B1: op:OPC_NEW op:OPC_DUP op:OPC_VINVOKE op:OPC_ASTORE/1 op:OPC_POP return",
       [](Method &m) {
         m.at(1, 0)->target = cls(CP_FOO);
         // The call takes one argument, so it uses up one of the two references left by new and
         // dup, and the other is the Foo that the store puts in local 1.
         m.at(1, 2)->subop_h1 = 1;
       },
       "L1=Foo/41000000", "OPC_NEW OPC_DUP OPC_VINVOKE OPC_ASTORE OPC_POP OPC_OTHERS/1"},
      {"an instanceof test's fact for the successor where it held",
       "B1: op:OPC_ALOAD/1 op:OPC_INSTANCEOF/1 if:OPC_ICMP1/2 B3\nB2: return\nB3: return", nullptr,
       "L1->B2:Foo/23000000", "OPC_ALOAD OPC_INSTANCEOF OPC_ICMP1"},
      {"the fact of ifne is for the branch's target",
       "B1: op:OPC_ALOAD/1 op:OPC_INSTANCEOF/1 if:OPC_ICMP1/3 B3\nB2: return\nB3: return", nullptr,
       "L1->B3:Foo/23000000", "OPC_ALOAD OPC_INSTANCEOF OPC_ICMP1"},
      {"jsr: every variable any class", "B1: jsr B3\nB2: return\nB3: op:OPC_ASTORE/2 ret", nullptr, "any", "OPC_JSR"},
      {"an element item of a stored local is forgotten",
       "B1: op:OPC_ALOAD/1 op:OPC_ICONST=0 op:OPC_AALOAD op:OPC_ACONST op:OPC_ASTORE/1 op:OPC_ASTORE/2 return",
       nullptr, "L1=0 L2=0",
       "OPC_ALOAD OPC_ICONST OPC_AALOAD OPC_ACONST OPC_ASTORE OPC_ASTORE OPC_OTHERS/1"},
      {"an element of a local's array", "B1: op:OPC_ALOAD/1 op:OPC_ICONST=0 op:OPC_AALOAD op:OPC_ASTORE/2 return",
       nullptr, "L2<-L1[0]", "OPC_ALOAD OPC_ICONST OPC_AALOAD OPC_ASTORE OPC_OTHERS/1"},
      {"a cast's result", "B1: op:OPC_ALOAD/1 op:OPC_CHECKCAST/3 op:OPC_ASTORE/2 return",
       [](Method &m) { m.at(1, 1)->constant = cls(CP_STRING); }, "L2=java/lang/String/50000000",
       "OPC_ALOAD OPC_CHECKCAST OPC_ASTORE OPC_OTHERS/1"},
      {"a string constant", "B1: op:OPC_SCONST op:OPC_ASTORE/2 return", nullptr, "L2=java/lang/String/41000000",
       "OPC_SCONST OPC_ASTORE OPC_OTHERS/1"},
      {"a dead load goes, a duplicated one stays",
       "B1: op:OPC_ALOAD/1 op:OPC_POP op:OPC_ALOAD/2 op:OPC_DUP op:OPC_POP op:OPC_POP return", nullptr, "",
       "OPC_OTHERS/5 OPC_OTHERS/5 OPC_ALOAD OPC_DUP OPC_POP OPC_POP OPC_OTHERS/1"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // The same signature serves every row: local 0 is a Foo, local 1 a Foo[] and local 2 an int,
    // which is not a reference and so gets no entry in block 0's state.
    Method m(r.text, "(LFoo;[LFoo;I)V");
    // Block 0 and the last block are the graph's entry and exit, so the blocks written in the text
    // are 1 to n_bb - 2.
    for (uint32_t b = 1; b + 1 < m.g.mi->n_bb; b++)
      for (uint32_t i = 0; i < m.g.block(b)->n_cattr; i++) {
        cattr *c = m.at(b, i);
        // Instanceof reads its class from constant. It is set for all rows before the row's own
        // setup, which can still replace it.
        if (cattr_opcode(c) == OPC_INSTANCEOF) c->constant = cls(CP_FOO);
      }
    if (r.setup) r.setup(m);
    // The constructor already runs the steps, so operands must be complete before this line.
    InitRun run(m);
    EXPECT_EQ(run.flow(1), r.flow);
    EXPECT_EQ(bc_ops(m.g.mi, 1), r.ops);
    EXPECT_EQ(run.flow(0), "any L0=Foo/4000000 L1=[LFoo;/4000001");
  }
}

// A block whose only predecessor was not the block walked before it starts with an empty stack.
TEST(ClassflowInit, BlockNotEnteredFromItsWalkPredecessor) {
  // B3 stores without having pushed anything itself, and its predecessor is B1, not B2. With an
  // empty stack the stored value is unknown, and the local gets id 0.
  Method m("B1: op:OPC_ALOAD/1 if:OPC_ICMP1/2 B3\nB2: goto B4\nB3: op:OPC_ASTORE/2 goto B4\nB4: return",
           "(LFoo;)V");
  InitRun run(m);
  EXPECT_EQ(run.flow(3), "L2=0");
}

// ---------------------------------------------------------------------------------------------
// The final step, through the pass entry.

struct FinalRow {
  // Printed by SCOPED_TRACE when a check of this row fails.
  const char *what;
  const char *sig;
  const char *text;
  // Runs before the pass and may be empty.
  std::function<void(Method &)> setup;
  // Runs after the pass on the same method. It is called without a test for emptiness, so each row
  // must supply one.
  std::function<void(Method &)> check;
};

// Builds a new Method for each row, because the pass rewrites the code in place. After the row's
// own check the block graph is verified as well; an empty string means that it is consistent.
void run_rows(const std::vector<FinalRow> &rows, bool instance = false) {
  for (const FinalRow &r : rows) {
    SCOPED_TRACE(r.what);
    Method m(r.text, r.sig, instance);
    if (r.setup) r.setup(m);
    EXPECT_EQ(m.run(), 0);
    r.check(m);
    EXPECT_EQ(check_block_graph(m.g.mi), "");
  }
}

// Sets the class of every instanceof and checkcast of the method from its pool index.
void classes_from_pool(Method &m) {
  for (uint32_t b = 1; b + 1 < m.g.mi->n_bb; b++)
    for (uint32_t i = 0; i < m.g.block(b)->n_cattr; i++) {
      cattr *c = m.at(b, i);
      const unsigned op = cattr_opcode(c);
      // The number after the slash in the text lands in subop_h0. OPC_CHECKCAST/3 therefore gets
      // cls(3), the String class. An instanceof or cast written without a valid index would read
      // outside kPoolClasses.
      if (op == OPC_INSTANCEOF || op == OPC_CHECKCAST) c->constant = cls(c->subop_h0);
    }
}

// A test or cast can be decided when the known class settles it: an exact class answers both ways,
// while a declared class can only prove success, since the object may be of a subclass. A declared
// interface proves nothing. The rows also separate class knowledge from null knowledge: a possibly
// null value of the right class passes a cast but not an instanceof.
TEST(ClassflowFinal, TypeTestsAndCasts) {
  auto fresh_foo = [](Method &m) {
    m.at(1, 0)->target = cls(CP_FOO);
    classes_from_pool(m);
  };
  std::vector<FinalRow> rows = {
      {"instanceof of a fresh object's class folds to 1", "()V",
       "B1: op:OPC_NEW op:OPC_ASTORE/1 op:OPC_ALOAD/1 op:OPC_INSTANCEOF/5 op:OPC_ISTORE/2 return", fresh_foo,
       [](Method &m) {
         // Foo implements Shape and a new object is not null, so the answer is 1. The load that
         // fed the test is removed with it, leaving the stack depth unchanged.
         EXPECT_EQ(bc_ops(m.g.mi, 1), "OPC_NEW OPC_ASTORE OPC_OTHERS/5 OPC_ICONST OPC_ISTORE OPC_OTHERS/1");
         EXPECT_EQ(m.at(1, 3)->constant, 1u);
       }},
      {"instanceof of an unrelated class of an exact object folds to 0", "()V",
       "B1: op:OPC_NEW op:OPC_ASTORE/1 op:OPC_ALOAD/1 op:OPC_INSTANCEOF/2 op:OPC_ISTORE/2 return", fresh_foo,
       [](Method &m) {
         // Index 2 is Sub. The object is exactly a Foo and Foo is not below Sub, so the answer is
         // 0. For an argument merely declared as Foo this would not follow, as it could be a Sub.
         EXPECT_EQ(bc_ops(m.g.mi, 1), "OPC_NEW OPC_ASTORE OPC_OTHERS/5 OPC_ICONST OPC_ISTORE OPC_OTHERS/1");
         EXPECT_EQ(m.at(1, 3)->constant, 0u);
       }},
      {"a possibly null String before a test of the result becomes a null test", "(Ljava/lang/String;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_INSTANCEOF/3 if:OPC_ICMP1/2 B3\nB2: return\nB3: return", classes_from_pool,
       [](Method &m) {
         // String is final, so null is the one way for the test to fail. The instanceof goes and
         // the branch compares the reference itself.
         EXPECT_EQ(bc_ops(m.g.mi, 1), "OPC_ALOAD OPC_OTHERS/5 OPC_ACMP1");
         // The condition code carries over unchanged: instanceof gives 0 just when the reference
         // is null, so "equal to zero" becomes "equal to null".
         EXPECT_EQ(m.at(1, 2)->subop_h0, 2);
       }},
      {"a cast to the class of a String is removed", "(Ljava/lang/String;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_CHECKCAST/3 op:OPC_ASTORE/1 return", classes_from_pool,
       [](Method &m) { EXPECT_EQ(bc_ops(m.g.mi, 1), "OPC_ALOAD OPC_OTHERS/5 OPC_ASTORE OPC_OTHERS/1"); }},
      {"a cast of a Sub to its superclass is removed", "(LSub;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_CHECKCAST/1 op:OPC_ASTORE/1 return", classes_from_pool,
       [](Method &m) { EXPECT_EQ(bc_ops(m.g.mi, 1), "OPC_ALOAD OPC_OTHERS/5 OPC_ASTORE OPC_OTHERS/1"); }},
      {"a cast of an Object stays, unmarked", "(Ljava/lang/Object;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_CHECKCAST/3 op:OPC_ASTORE/1 return", classes_from_pool,
       [](Method &m) {
         EXPECT_EQ(bc_ops(m.g.mi, 1), "OPC_ALOAD OPC_CHECKCAST OPC_ASTORE OPC_OTHERS/1");
         // The mask covers both marks, 0x1000000 for a known array and 0x400000 for the Integer
         // case below, so zero means that neither was set.
         EXPECT_EQ(m.at(1, 1)->word0 & 0x1400000u, 0u);
       }},
      {"a cast of an int[] is marked as an array's", "([I)V",
       "B1: op:OPC_ALOAD/0 op:OPC_CHECKCAST/3 op:OPC_ASTORE/1 return", classes_from_pool,
       [](Method &m) { EXPECT_EQ(m.at(1, 1)->word0 & 0x1400000u, 0x1000000u); }},
      {"a cast of an Integer to String is marked", "(Ljava/lang/Integer;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_CHECKCAST/3 op:OPC_ASTORE/1 return", classes_from_pool,
       [](Method &m) {
         // The cast has to stay although no Integer is a String: null still passes it, and any
         // other value must raise the exception.
         EXPECT_EQ(bc_ops(m.g.mi, 1), "OPC_ALOAD OPC_CHECKCAST OPC_ASTORE OPC_OTHERS/1");
         EXPECT_EQ(m.at(1, 1)->word0 & 0x1400000u, 0x400000u);
       }},
      // A declared interface type proves nothing: any object may be passed for it.
      {"a cast of an argument declared as an interface stays", "(LShape;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_CHECKCAST/5 op:OPC_ASTORE/1 return", classes_from_pool,
       [](Method &m) { EXPECT_EQ(bc_ops(m.g.mi, 1), "OPC_ALOAD OPC_CHECKCAST OPC_ASTORE OPC_OTHERS/1"); }},
      {"instanceof of an argument declared as an interface stays", "(LShape;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_INSTANCEOF/5 if:OPC_ICMP1/2 B3\nB2: return\nB3: return", classes_from_pool,
       [](Method &m) { EXPECT_EQ(bc_ops(m.g.mi, 1), "OPC_ALOAD OPC_INSTANCEOF OPC_ICMP1"); }},
      {"a cast of the interface after a cast to it is removed", "(Ljava/lang/Object;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_CHECKCAST/5 op:OPC_ASTORE/1 op:OPC_ALOAD/1 op:OPC_CHECKCAST/5 op:OPC_ASTORE/2 "
       "return",
       classes_from_pool,
       [](Method &m) {
         // The first cast is needed because the argument is an Object. Its result is known to be a
         // Shape through a check made at run time, which a declaration does not give, so the
         // second cast can go.
         EXPECT_EQ(bc_ops(m.g.mi, 1),
                   "OPC_ALOAD OPC_CHECKCAST OPC_ASTORE OPC_ALOAD OPC_OTHERS/5 OPC_ASTORE OPC_OTHERS/1");
       }},
  };
  run_rows(rows);
}

// Every member of the set must be non-null: a fresh Foo on one path and a maybe-null Foo field on
// the other only reduce instanceof to a null test.
TEST(ClassflowFinal, InstanceofOfFreshOrField) {
  // The two definitions of local 1 meet in B4, so its set there has two members: the exact,
  // non-null Foo from B2 and the declared, possibly null Foo from the field in B3.
  Method m("B1: op:OPC_ILOAD/2 if:OPC_ICMP1/2 B3\nB2: op:OPC_NEW op:OPC_ASTORE/1 goto B4\n"
           "B3: op:OPC_ALOAD/0 op:OPC_AGETFIELD op:OPC_ASTORE/1 goto B4\n"
           "B4: op:OPC_ALOAD/1 op:OPC_INSTANCEOF/1 if:OPC_ICMP1/2 B6\nB5: return\nB6: return",
           "(LFoo;I)V");
  m.at(2, 0)->target = cls(CP_FOO);
  // The field's signature is what gives the loaded value its class. The block is static, as the
  // code attribute keeps just its address.
  static FieldBlock next{kFoo, "LFoo;", "next", 0, 0, 0, 16};
  m.at(3, 1)->ref = reinterpret_cast<uint64_t>(&next);
  classes_from_pool(m);
  EXPECT_EQ(m.run(), 0);
  // Both members satisfy the class part of the test, so that part is dropped. Folding to the
  // constant 1 would be wrong for a null field value, so the null test remains.
  EXPECT_EQ(bc_ops(m.g.mi, 4), "OPC_ALOAD OPC_OTHERS/5 OPC_ACMP1");
}

TEST(ClassflowFinal, ArrayStores) {
  // Makes a check that the store at attribute i of block b has, or lacks, the mark that its type
  // check is settled. The inner lambda copies its values because it runs after this call has
  // returned.
  auto store_marked = [](uint32_t b, uint32_t i, bool marked) {
    return [=](Method &m) { EXPECT_EQ((m.at(b, i)->word0 & TM_ARRAY_TYPE_TESTED) != 0, marked); };
  };
  // Makes a setup that writes the pool index of the element class into each anewarray of block 1,
  // which the row texts leave unset.
  auto anewarray = [](int cp) {
    return [=](Method &m) {
      for (uint32_t i = 0; i < m.g.block(1)->n_cattr; i++)
        if (cattr_opcode(m.at(1, i)) == OPC_ANEWARRAY) m.at(1, i)->subop_h0 = uint16_t(cp);
    };
  };
  // A store is marked when no possible run-time array class could refuse the value. A new array
  // has an exact element class, so a Sub fits a new Foo[]. A declared Foo[] may really be a Sub[]
  // and could refuse a Foo, whereas a declared String[] cannot be narrower, String being final.
  // Storing null fits any array.
  std::vector<FinalRow> rows = {
      {"null", "([Ljava/lang/Object;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_ICONST=0 op:OPC_ACONST op:OPC_AASTORE return", nullptr, store_marked(1, 3, true)},
      {"a class constant is not null", "([Ljava/lang/Object;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_ICONST=0 op:OPC_ACONST=4096 op:OPC_AASTORE return", nullptr,
       store_marked(1, 3, false)},
      {"a String into a new String[]", "(Ljava/lang/String;)V",
       "B1: op:OPC_ICONST=2 op:OPC_ANEWARRAY op:OPC_ICONST=0 op:OPC_ALOAD/0 op:OPC_AASTORE return",
       anewarray(CP_STRING), store_marked(1, 4, true)},
      {"a Sub into a new Foo[]", "(LSub;)V",
       "B1: op:OPC_ICONST=2 op:OPC_ANEWARRAY op:OPC_ICONST=0 op:OPC_ALOAD/0 op:OPC_AASTORE return",
       anewarray(CP_FOO), store_marked(1, 4, true)},
      {"a Foo into a declared Foo[] (not exact, not final)", "([LFoo;LFoo;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_ICONST=0 op:OPC_ALOAD/1 op:OPC_AASTORE return", nullptr, store_marked(1, 3, false)},
      {"a String into a declared String[] (a final element class)", "([Ljava/lang/String;Ljava/lang/String;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_ICONST=0 op:OPC_ALOAD/1 op:OPC_AASTORE return", nullptr, store_marked(1, 3, true)},
      {"anything into a declared Object[] stays checked", "([Ljava/lang/Object;Ljava/lang/String;)V",
       "B1: op:OPC_ALOAD/0 op:OPC_ICONST=0 op:OPC_ALOAD/1 op:OPC_AASTORE return", nullptr, store_marked(1, 3, false)},
      {"anything into a new Object[] is marked", "(Ljava/lang/Integer;)V",
       "B1: op:OPC_ICONST=2 op:OPC_ANEWARRAY op:OPC_ICONST=0 op:OPC_ALOAD/0 op:OPC_AASTORE return",
       anewarray(CP_OBJECT), store_marked(1, 4, true)},
      {"an argument declared as the interface into a new Shape[] stays checked", "(LShape;)V",
       "B1: op:OPC_ICONST=2 op:OPC_ANEWARRAY op:OPC_ICONST=0 op:OPC_ALOAD/0 op:OPC_AASTORE return",
       anewarray(CP_IFACE), store_marked(1, 4, false)},
      {"a fresh Foo into a new Shape[] is marked", "()V",
       "B1: op:OPC_NEW op:OPC_ASTORE/1 op:OPC_ICONST=2 op:OPC_ANEWARRAY op:OPC_ICONST=0 op:OPC_ALOAD/1 "
       "op:OPC_AASTORE return",
       [](Method &m) {
         m.at(1, 0)->target = cls(CP_FOO);
         // In this row the anewarray is attribute 3, after new, store and the length. Foo
         // implements Shape and the object is fresh, so the store at index 6 can be marked, unlike
         // the one of an argument only declared as Shape.
         m.at(1, 3)->subop_h0 = CP_IFACE;
       },
       store_marked(1, 6, true)},
  };
  run_rows(rows);
}

// The branch is taken when the constant is 0. With 1 control falls through to B2, with 0 it goes
// to B3, and the edge to the other block is dropped.
TEST(ClassflowFinal, ConstantBranches) {
  for (bool one : {false, true}) {
    SCOPED_TRACE(one ? "iconst_1; ifeq" : "iconst_0; ifeq");
    Method m(std::string("B1: invoke:Test.f()V op:OPC_ICONST=") + (one ? "1" : "0") +
                 " if:OPC_ICMP1/2 B3\nB2: op:OPC_NEW op:OPC_ASTORE/1 return\nB3: return",
             "()V");
    m.at(2, 0)->target = cls(CP_FOO);
    EXPECT_EQ(m.run(), 0);
    const bbattr *b1 = m.g.block(1);
    EXPECT_EQ(b1->n_succ, 1u);
    EXPECT_EQ(b1->succ[0], one ? 2 : 3);
    // Keeping the fall-through needs no instruction, so constant and branch both vanish. Keeping
    // the target B3 needs a jump past B2, so the branch turns into a goto.
    EXPECT_EQ(bc_ops(m.g.mi, 1), one ? "OPC_VINVOKE OPC_OTHERS/5 OPC_OTHERS/5" : "OPC_VINVOKE OPC_OTHERS/5 OPC_GOTO");
    // The block on the dropped side had this one predecessor and is now left with none.
    EXPECT_EQ(m.g.block(one ? 3 : 2)->n_pred, 0u);
    EXPECT_EQ(m.g.df->flags & BCDF_GRAPH_CHANGED, 0u);  // the order was rebuilt
    EXPECT_EQ(check_block_graph(m.g.mi), "");
  }
}

// Class-hierarchy guards on a receiver local: kept successor, block marks and the preexistence
// pair.
TEST(ClassflowFinal, GuardRemoval) {
  // The method blocks are static because the method tables built below keep their addresses after
  // the test has returned.
  static MethodBlock area{};
  area.clazz = kFoo;
  // Both methods have index 1, so the outcome depends on which one the receiver's class holds in
  // slot 1: area for Foo, other for Sub.
  area.mt_index = 1;
  area.name = "area";
  area.signature = "()I";
  static MethodBlock other{};
  other.clazz = kSub;
  other.mt_index = 1;
  // Room is added for two slot pointers behind the header. Slot 0 stays null, and slot 1 is the
  // one that the guards ask about.
  auto *mt = static_cast<MethodTable *>(calloc(1, sizeof(MethodTable) + 2 * sizeof(MethodBlock *)));
  mt->nslots = 2;
  mt->slots[1] = &area;
  // Foo is shared by the whole test program, so this table stays in place for tests that run
  // later; the same goes for Sub below.
  kFoo->methodtable = mt;
  auto *mt2 = static_cast<MethodTable *>(calloc(1, sizeof(MethodTable) + 2 * sizeof(MethodBlock *)));
  mt2->nslots = 2;
  mt2->slots[1] = &other;
  kSub->methodtable = mt2;
  struct Row {
    const char *what;
    const char *sig;
    bool fresh;          // local 1 := new Foo first
    MethodBlock *guard;
    const char *options;  // compile options
    bool npreexist;
    int kept;             // the successor left, 0 when the guard stays
    bool pair;            // a preexistence pair was registered
    // Whether block 1 ends up with BB2_GUARD_CUT. It is expected just in the row where the guard
    // is known to fail and B3 is kept.
    bool cut;
  } rows[] = {
      {"exact receiver", "()V", true, &area, "", false, 2, false, false},
      {"exact receiver, another method in its slot", "()V", true, &other, "", false, 3, false, true},
      {"preexisting argument", "(LFoo;)V", false, &area, "", false, 2, true, false},
      {"preexisting argument under NPREEXISTENCE", "(LFoo;)V", false, &area, "", true, 0, false, false},
      {"NCLASSFLOW_DELETE_CHA", "()V", true, &area, "NCLASSFLOW_DELETE_CHA", false, 0, false, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const std::string text = std::string("B1: ") + (r.fresh ? "op:OPC_NEW op:OPC_ASTORE/1 " : "") +
                             "cha B3\nB2: invoke:Test.f()V return\nB3: return";
    Method m(text, r.sig);
    if (r.fresh) m.at(1, 0)->target = cls(CP_FOO);
    // The guard is the last attribute of block 1 whether or not the text starts with the new and
    // its store.
    cattr *g = m.at(1, m.g.block(1)->n_cattr - 1);
    g->subop_h0 = 0x1011;
    // The guard's target names the local that holds the receiver: local 1 for the fresh object,
    // local 0 for the argument.
    g->target = r.fresh ? 1 : 0;
    // The method the guard expects. For an exact Foo, area matches slot 1 and B2 is kept; other
    // does not match, so B3 is kept.
    g->second = reinterpret_cast<uint64_t>(r.guard);
    crinfo request{};
    request.options[1] = r.npreexist ? 0x2000 : 0;
    m.g.mi->crinfo = &request;
    if (*r.options) bg_set_option(r.options, true);
    EXPECT_EQ(m.run(), 0);
    // The option is switched off straight after the run, so the next row starts without it.
    if (*r.options) bg_set_option(r.options, false);
    // The request is a local that is destroyed before the method, so the pointer to it is cleared
    // here.
    m.g.mi->crinfo = nullptr;
    const bbattr *b1 = m.g.block(1);
    if (r.kept) {
      EXPECT_EQ(b1->n_succ, 1u);
      EXPECT_EQ(b1->succ[0], r.kept);
      EXPECT_EQ(cattr_opcode(g), OPC_OTHERS);
    } else {
      EXPECT_EQ(b1->n_succ, 2u);
      EXPECT_EQ(cattr_opcode(g), OPC_CHA_PATCH);
    }
    EXPECT_EQ((b1->flags2 & BB2_GUARD_CUT) != 0, r.cut);
    // The list pointer stays null when no pair has been registered, which is why it is tested
    // before count is read.
    auto *pairs = static_cast<preexistence_list *>(m.g.mi->preexistence);
    EXPECT_EQ(pairs != nullptr && pairs->count == 1, r.pair);
    if (r.pair) {
      // The argument is only declared as Foo and could be a Sub with its own method in slot 1.
      // Removing the guard therefore rests on the object having existed before the call, and the
      // pair records the method and class concerned.
      EXPECT_EQ(pairs->pairs[0].mb, &area);
      EXPECT_EQ(pairs->pairs[0].cb, kFoo);
    }
    EXPECT_EQ(check_block_graph(m.g.mi), "");
  }
}

// ---------------------------------------------------------------------------------------------
// The entry.

TEST(ClassflowEntry, Gates) {
  // The new object is exactly a Foo, so the cast at attribute 3 is removable whenever the pass
  // runs.
  const char *text = "B1: op:OPC_NEW op:OPC_ASTORE/1 op:OPC_ALOAD/1 op:OPC_CHECKCAST/1 op:OPC_ASTORE/2 return";
  // The entry returns 0 whether it works or declines, so the fate of this cast is what shows if
  // the pass ran.
  auto removed = [](Method &m) { return cattr_opcode(m.at(1, 3)) == OPC_OTHERS; };
  auto prepare = [](Method &m) {
    m.at(1, 0)->target = cls(CP_FOO);
    classes_from_pool(m);
  };
  {
    Method m(text, "()V");
    prepare(m);
    EXPECT_EQ(m.run(), 0);
    EXPECT_TRUE(removed(m));
    // The in-progress flag must be down again once the pass has finished.
    EXPECT_EQ(m.g.df->flags & BCDF_IN_PROGRESS, 0u);
  }
  {
    SCOPED_TRACE("no invocation");
    Method m(text, "()V");
    prepare(m);
    m.g.mi->n_invoke = 0;
    EXPECT_EQ(m.run(), 0);
    EXPECT_FALSE(removed(m));
  }
  {
    SCOPED_TRACE("NCLASSFLOW");
    Method m(text, "()V");
    prepare(m);
    bg_set_option("NCLASSFLOW", true);
    EXPECT_EQ(m.run(), 0);
    bg_set_option("NCLASSFLOW", false);
    EXPECT_FALSE(removed(m));
  }
  {
    SCOPED_TRACE("maxstack 0");
    Method m(text, "()V");
    prepare(m);
    // Changed after the graph is built, so the code still uses the stack; the entry has to decline
    // on the recorded depth alone.
    m.g.mi->maxstack = 0;
    EXPECT_EQ(m.run(), 0);
    EXPECT_FALSE(removed(m));
  }
  // The work bound: 3000 locals with 16 blocks are analysed, with 17 not.
  EXPECT_LE(bc_bound_classflow(3000, 16), BC_WORK_LIMIT);
  // One block more must cross the limit. These two checks pin the bound itself, and the loop below
  // shows that the entry obeys it.
  EXPECT_GT(bc_bound_classflow(3000, 17), BC_WORK_LIMIT);
  for (int blocks : {16, 17}) {
    SCOPED_TRACE(blocks);
    std::string g;
    // Filler blocks come first, and entry and exit count too: for 16 blocks the loop writes B1 to
    // B13, and the code goes into B14.
    for (int b = 1; b < blocks - 2; b++) g += "B" + std::to_string(b) + ": fall\n";
    // Drops the "B1" from the text and keeps the rest from the colon on, so the same code gets the
    // new block number.
    g += "B" + std::to_string(blocks - 2) + std::string(text).substr(2);
    Method m(g, "()V", false, 3000);
    ASSERT_EQ(m.g.mi->n_bb, uint32_t(blocks));
    m.at(blocks - 2, 0)->target = cls(CP_FOO);
    for (uint32_t i = 0; i < m.g.block(blocks - 2)->n_cattr; i++) {
      cattr *c = m.at(blocks - 2, i);
      if (cattr_opcode(c) == OPC_CHECKCAST) c->constant = cls(c->subop_h0);
    }
    EXPECT_EQ(m.run(), 0);
    EXPECT_EQ(cattr_opcode(m.at(blocks - 2, 3)) == OPC_OTHERS, blocks == 16);
  }
}

// ---------------------------------------------------------------------------------------------
// Argument class lists (the run for the inliner).

// The candidates of the list slot at `pos` (0-based): "Foo/1 [LBar;:n/1" (class block name or
// name text with :n, then the flags), "-" for an empty slot.
std::string arg_slot(const InvokeArgsType *l, uint64_t pos) {
  // The candidates form a linked list. An empty one means that nothing is known of the argument,
  // or that the slot belongs to a primitive.
  const ArgClassRec *r = l->slot[pos].head;
  if (!r) return "-";
  std::string s;
  for (; r; r = r->next) {
    if (!s.empty()) s += " ";
    // The meaning of ref depends on kind: a class block when the class is known, otherwise name
    // text with a length.
    if (r->kind == ACR_KIND_CLASS) s += static_cast<const ClassBlock *>(r->ref)->name;
    else s += std::string(static_cast<const char *>(r->ref), r->length) + ":n";
    // The rows show the values: 1 for an exact class such as a String constant, 2 for a
    // preexisting argument such as this, and 3 for both.
    s += "/" + std::to_string(r->flags);
    // The argument's slot is printed just for candidates with the preexist flag.
    if (r->flags & ACR_PREEXIST) s += "@" + std::to_string(r->arg_slot);
  }
  return s;
}

// The pass is run for the inliner, and the list it attaches to the call is compared as text. A
// second method built from the same row is then run as the optimiser does and must get no list.
TEST(ClassflowArgs, ListsForTheInliner) {
  struct Row {
    const char *what;
    const char *sig;
    bool instance;
    const char *text;  // block 1; its call is the last code attribute before `return`
    // Counts stack slots, not arguments: a String, a long and a String make 4, and the two slots
    // of the long print as "- -".
    int nargs;
    std::function<void(Method &)> setup;
    const char *list;  // "depth: slot slot ..." or "none"
  } rows[] = {
      {"a static call without arguments", "()V", false, "B1: op:OPC_NEW op:OPC_ASTORE/1 invoke:Test.f()V return", 0,
       [](Method &m) { m.at(1, 0)->target = cls(CP_FOO); }, "none"},
      {"a String receiver", "()V", false,
       "B1: op:OPC_SCONST op:OPC_ASTORE/1 op:OPC_ALOAD/1 invoke:Test.f()V return", 1, nullptr,
       "1: java/lang/String/1"},
      {"a String argument copied to another local", "(Ljava/lang/String;)V", false,
       "B1: op:OPC_ALOAD/0 op:OPC_ASTORE/1 op:OPC_ALOAD/1 invoke:Test.f()V return", 1, nullptr,
       "1: java/lang/String/3@0"},
      {"this at the method's start", "()V", true, "B1: op:OPC_ALOAD/0 invoke:Test.f()V return", 1, nullptr,
       "1: Test/2@0"},
      {"two members of one class", "(LFoo;I)V", false,
       "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/2 B3\nB2: op:OPC_NEW op:OPC_ASTORE/0 goto B3\nB3: op:OPC_ALOAD/0 "
       "invoke:Test.f()V return",
       1, [](Method &m) { m.at(2, 0)->target = cls(CP_FOO); }, "1: Foo/0 Foo/1"},
      {"a long argument between two references", "(Ljava/lang/String;JLjava/lang/String;)V", false,
       "B1: op:OPC_ALOAD/0 op:OPC_LLOAD/1 op:OPC_ALOAD/3 invoke:Test.f()V return", 4, nullptr,
       "4: java/lang/String/3@0 - - java/lang/String/3@3"},
      {"a fresh object", "()V", false, "B1: op:OPC_NEW op:OPC_DUP op:OPC_ASTORE/1 invoke:Test.f()V return", 1,
       [](Method &m) { m.at(1, 0)->target = cls(CP_FOO); }, "1: Foo/1"},
      {"a new array of references whose array class the compilation does not know", "()V", false,
       "B1: op:OPC_NEW op:OPC_ASTORE/1 op:OPC_ICONST=3 op:OPC_ANEWARRAY invoke:Test.f()V return", 1,
       [](Method &m) {
         m.at(1, 0)->target = cls(CP_FOO);
         // No class is registered for Foo[], so the list can name it only by its text, hence the
         // ":n" in the expected string.
         m.at(1, 3)->subop_h0 = CP_FOO;
       },
       "1: [LFoo;:n/1"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Method m(r.text, r.sig, r.instance);
    // The last block is the exit, so the call's block is n_bb - 2. Within it the return comes last
    // and the call just before it.
    const uint32_t last = m.g.block(m.g.mi->n_bb - 2)->n_cattr - 2;
    cattr *call = m.at(m.g.mi->n_bb - 2, last);
    // This tells the pass how many stack slots belong to the call and so how deep the list may go;
    // with 0 no list is made.
    call->subop_h1 = uint16_t(r.nargs);
    if (r.setup) r.setup(m);
    EXPECT_EQ(m.run(1), 0);
    // The pass leaves the list's address in second; it is still 0 when there was nothing to
    // attach.
    const auto *l = reinterpret_cast<const InvokeArgsType *>(call->second);
    std::string got = "none";
    if (l) {
      got = std::to_string(l->depth) + ":";
      for (uint64_t k = 0; k < l->depth; k++) got += " " + arg_slot(l, k);
    }
    EXPECT_EQ(got, r.list);
    // The run of the bytecode optimiser attaches nothing.
    Method plain(r.text, r.sig, r.instance);
    // The text is the same, so the call sits at the same position as in the first method.
    cattr *call2 = plain.at(plain.g.mi->n_bb - 2, last);
    call2->subop_h1 = uint16_t(r.nargs);
    if (r.setup) r.setup(plain);
    EXPECT_EQ(plain.run(0), 0);
    EXPECT_EQ(call2->second, 0u);
  }
}

}  // namespace
