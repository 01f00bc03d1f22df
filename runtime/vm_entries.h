// Entries of the run time that start-up hands to the VM: the code-address queries, the invokers
// between the interpreter and compiled code, the frame-iterator and asynchronous frame-inspection
// tables, and the start-up hooks of the run time.
#pragma once
#include <cstdint>

#include "host/atomic_lock.h"  // JIT_EXPORT
#include "pev_records.h"
#include "runtime/frame_iterator.h"

struct MethodBlock;

extern "C" {
// Code-address queries of the VM.
// 1 when pc lies in compiled code registered for mb, else 0.
JIT_EXPORT int jit_PCinCompiledCode(void *pc, MethodBlock *mb);
// The last pc of a compiled frame (the frame's word at 0x30).
JIT_EXPORT void *jit_CompiledCodePC(void *frame);
// Line numbers of compiled code are not kept: always -1.
JIT_EXPORT int jit_CompiledCodePCtoLineNo(void *pc);
JIT_EXPORT void jit_CompilerLoadClass(void *cb);
JIT_EXPORT void jit_CompilerLinkClass(void *cb);
JIT_EXPORT int jit_CompiledFrameUpdate(void *frame);

// Invokers: the query that answers the interpreter's invoker of compiled methods, and the
// transfer invoker into compiled code.
JIT_EXPORT void *jit_invokerForCompiledMethod();
JIT_EXPORT int c_invokerForXfer(void *ee, MethodBlock *mb, uint64_t pc);

// Asynchronous frame inspection (entries of the VM's table; the frame iterator's entries are in
// runtime/frame_iterator.h). pev_init: 0 when the stopped thread may be walked, 2 when not
// (nothing held then); the context is the VM's register record of the stopped thread, or null to
// ask the VM for it. pev_init_deps: the self-testing start, always 2. pev_infoNext: 0 with the
// next frame in t, 1 at the end (pev_term has run), 2 after a refused start. pev_term: undoes the
// fix-ups and releases the registry, once. pev_traverse: 0 every frame recorded or counted, 1 the
// entries filled up first, 2 the walk was refused.
JIT_EXPORT int pev_init(PevTraversalT *t, void *context);
JIT_EXPORT int pev_init_deps(PevTraversalT *t, void *context);
JIT_EXPORT int pev_infoNext(PevTraversalT *t);
JIT_EXPORT void pev_term(PevTraversalT *t);
JIT_EXPORT int pev_traverse(PevTraverseT *record);
}

// Start-up hooks of the run time: catch-frame state and the platform's signal set-up.
void jit_init_catch();
void jit_init_linux();
// Start-up steps of the code generator's start: the allocation fast paths in code memory and the
// trap-signal handler of compiled code.
void gen_cacheAlloc();
void replace_sigtrap_handler();
