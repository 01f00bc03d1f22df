// Start of the code generator: the immediate pool, the systemcfg page, the runtime library's copy
// in code memory with its relocated routine table, the multiprocessor flag, the compile glue, the
// floating-point strictness setting and the trap handler; and the cache flush every code write in
// the system goes through.
#pragma once
#include <cstdint>

// Every global here is written once, at start-up, and read afterwards without locking.
extern "C" {
extern int64_t archetype;   // 1 on a multiprocessor, 0 otherwise
extern int32_t strict_ieee; // 0 when JAVA_FLOAT is "NONIEEE", else 1
// Address of the routine table of the runtime library's copy in code memory (entry i: the address
// of routine i, 0 when absent); 0 when there is no table.
extern uint64_t _rt_lib_table;
extern uint64_t _rt_lib_size;   // address of the copy's size word
extern uint64_t _rt_lib_cpu;    // address of the copy's processor word
extern uint64_t _rt_lib_const;  // address of the copy's constant words
extern uint64_t _vm_top_addr;   // the runtime library block in the library's text
// The copy's slot just before the routine table; the routines find their C-call stubs below it.
extern uint64_t _lltoc, save_LLTOC;
extern uint64_t vamo_jvmpi_info_flags;      // address of the VM's profiling event-flag word
extern uint32_t vamo_jvmpi_info_flags_ofs;  // pool offset (from r2) of a copy of that address
extern uint64_t scfg;       // read-only mapping of the systemcfg page (version 1), or 0; the
                            // page is read from cpu_systemcfg_path (ppc/cpu_model.h)
extern uint64_t timeBaseP;  // read by the time routine; 0
}

// 0 when the code generator is ready; -1 when the immediate pool cannot be set up (nothing can be
// compiled then, and start-up leaves the VM interpreting). Without code memory for the runtime
// library's copy compilation is turned off, and start-up goes on.
int jit_InitializeCodeGen();

// Copies the runtime library block at H into code memory and relocates it (the start-up steps
// after finding the block, up to the flush of the copy): the stub offsets by H, the routine
// offsets by the copy's address, each routine's code range reported once. Returns the copy, or 0
// (compilation turned off) when no code memory is left.
uint64_t install_rt_lib(uint64_t H);

// Makes [address, address + length) visible to instruction fetch: the data-cache lines are flushed
// and the instruction-cache lines invalidated, 32 bytes a line. A length of 0 does nothing.
void sync_buffer(void *address, uint64_t length);
// The line flush sync_buffer calls: (first line, data-line size, data-line count, instruction-line
// size, instruction-line count); the runtime library's _sync_cache_ppc. Tests may record through
// it.
using SyncCacheFn = void (*)(uint64_t first, uint64_t dline, uint64_t dcount, uint64_t iline,
                             uint64_t icount);
extern SyncCacheFn sync_cache_lines;

// n bytes of executable code memory (memory-manager kind 1), or null.
void *codebuffer_malloc(uint64_t n);
// The value of _rt_lib_table.
uint64_t get_rt_lib_table();
// out[0..33]: the routine numbers by ascending routine address.
void get_sorted_lib_table(int *out);
// The processor word stored in the runtime library's copy: 0.
int64_t get_cpu_type();

// Start-up steps of the code generator built elsewhere: the dynamic-link glue of native methods,
// and the method-profile settings (codegen/prof_md.h).
void emit_nmglue();
void jit_prof_md_init();
