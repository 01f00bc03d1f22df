// Exceptions: the parts other VM files use beyond vm/vm.h.
#pragma once

#include <cstddef>

#include "vm/vm.h"

// Raises OutOfMemoryError "Java heap space" (a preallocated one when even that cannot be built).
void vm_throw_oom(ExecEnv *ee);
// Raises an exception whose message is formatted like printf.
void vm_throwf(ExecEnv *ee, const char *class_name, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Creates the exception objects kept for when no new one can be made (after bootstrap).
void vm_preallocate_exceptions(ExecEnv *ee);
// 1 = NoClassDefFoundError, 2 = OutOfMemoryError, 3 = StackOverflowError (preallocated, no trace).
void *vm_exception_internal_object(int n);

// The host JVM's text of a method: "'void Foo.bar(int, java.lang.String)'" ("'void bar(int,
// java.lang.String)'" when cls is 0).
void vm_method_text(char *buf, size_t size, const char *cls, const char *name, const char *sig);
// The text of frame i of a throwable's backtrace ("Foo.bar(Foo.java:12)"), or false past the end.
bool vm_backtrace_line(void *throwable, int i, char *buf, size_t size);
// Line number of bytecode offset `bci` in mb, or -1.
int vm_line_number(const MethodBlock *mb, int bci);
// Records the stack of the running thread of java/lang/Thread object thread_obj (not the caller) in
// the throwable's backtrace: the thread is stopped and walked at whatever instruction it is, and
// asked again while the stop point cannot be walked. False when there is no such thread or no
// attempt succeeded (the backtrace is left as it was).
bool vm_fill_in_other_stack_trace(ExecEnv *ee, void *throwable, void *thread_obj);
// The class of the innermost method on this thread's stack, compiled frames included, whose
// class is not `skip`; null when there is none.
ClassBlock *vm_calling_class(ExecEnv *ee, const ClassBlock *skip);
// Maximum number of frames recorded by fillInStackTrace.
constexpr int VM_MAX_STACK_TRACE = 1024;
