// Exception creation, shared by the trap path and the raise path: the exception class of a code,
// the detail message and the exception object. Objects are made lazily: finding the class marks
// the exception pending without an object; the object, with its message and stack trace, is made
// only when a catching handler uses it or the exception leaves compiled code.
#pragma once
#include <cstdint>

struct ClassBlock;
struct ExecEnv;
struct TrapRegs;

// The class of an exception code (leaving it pending without an object), or 0 when none could be
// found (the VM's internal exception object is then pending). For indices 9 and 36 the class of
// the pending object. A code without a class ends the process: "JIT002: Unknown Exception\n" for
// an explicit code, else "JIT001: Unknown Exception %d\n" with r0 of the context, then exit(-1).
ClassBlock *createExceptionClass(uint64_t code, ExecEnv *ee, const TrapRegs *context,
                                 uint64_t trap_address);
// Makes the exception object of the code with its detail message and leaves it pending; nothing
// for indices 9 and 36.
void createExceptionDetailMsg(uint64_t code, ExecEnv *ee, ClassBlock *cls, const TrapRegs *context,
                              int64_t p1, int64_t p2, int64_t p3);
// The class of the name (java/lang/UnknownError when it is missing), pending without an object.
ClassBlock *rt_GetThrowableClass(ExecEnv *ee, const char *name);
// A new exception object of the class with the detail text (or none), its stack trace filled, as
// the thread's pending exception; nothing for class 0.
void rt_FillThrowableField(ExecEnv *ee, ClassBlock *cls, const char *text);

// The class of an object (its method table's class; an array counts as java/lang/Object). Two
// tests of "array" are in use: bits 3-7 of the header word (exception creation) and bit 0x2 (the
// monitor and catch paths).
ClassBlock *exception_object_class(const void *object);
ClassBlock *monitor_object_class(const void *object);
// Tells the VM's exception-match hook about the pending object (not for null).
void coe_match(ExecEnv *ee, const void *object);

// The detail message of an index (without the object): what createExceptionDetailMsg gives
// rt_FillThrowableField, in a buffer of kExceptionMessageBytes; false for no message.
constexpr int kExceptionMessageBytes = 256;
bool exception_detail_message(uint64_t code, const TrapRegs *context, int64_t p1, int64_t p2,
                              char *buffer);
