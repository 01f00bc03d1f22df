// The recovery protocol of a compilation. Each compilation in progress on a thread has a chain
// record (CompiledCodeInfoT, include/minfo.h) on the thread's chain, whose head is the execution
// environment's word at 0x238. The record holds two recovery points: the general one, which every
// non-local failure reaches, and the class-hierarchy registration one, which the registration
// codes (-101, -201, -202) reach while the emission stage has it set.
//
// A recovery point is a jmp_buf in the frame of the code that handles the failure:
//
//   jmp_buf point;                 // nothing with a destructor may be live across the setjmp
//   rec.recovery = &point;
//   if (int code = setjmp(point)) {
//     level = jit_recover_from_failure(ee, level);   // CHA holds, work pools, next level
//     ...
//   }
//
// No object with a destructor may be live in the frames between the setjmp and the raise: the
// longjmp skips their destructors.
#pragma once
#include <csetjmp>

#include "minfo.h"

struct ExecEnv;

// Pushes `record` on the chain of `ee` (record->next := the old head).
void jit_push_chain_record(ExecEnv *ee, CompiledCodeInfoT *record);
// Pops `record`, which must be the chain head; answers 0, or 1 (changing nothing) when it is not.
int jit_pop_chain_record(ExecEnv *ee, CompiledCodeInfoT *record);
// The calling thread's current chain record (the head), null when there is none.
CompiledCodeInfoT *jit_current_chain_record();

// Leaves the current compilation with `code` (negative) through the recovery point that the code
// selects: the registration point for -101, -201 and -202 when it is set, otherwise the general
// point. Returns only when the calling thread has no chain record or the record has no point.
void jit_raise(int code);
// The same through one given point of the current record.
void jit_raise_general(int code);
void jit_raise_registration(int code);

// Releases every hold of the class-hierarchy lock that the calling thread has (counted in
// jitChaLockCount); nothing under the option NCHA.
void jit_release_cha_holds(ExecEnv *ee);

// The duties of a handler that caught a non-local return: releases the thread's class-hierarchy
// lock holds, frees the work pools of the compilation (jit_wmem_clean_after_compilation) and
// answers the next lower optimisation level (level - 1; below 0 the method is given up).
int jit_recover_from_failure(ExecEnv *ee, int level);
