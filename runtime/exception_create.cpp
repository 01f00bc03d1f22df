// Exception classes, detail messages and exception objects of the exception codes.
#include "runtime/exception_create.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/vamo.h"
#include "runtime/trap_decode.h"
#include "runtime/trap_handler.h"
#include "vmrecords.h"

namespace {

enum Message : uint8_t {
  MSG_NONE,
  MSG_METHOD_NAME,       // the name of the method block (p1 or r12)
  MSG_METHOD_TEXT,       // the method as the JVM names it: 'int C.m(int, java.lang.String[])'
  MSG_DIVIDE_BY_ZERO,    // "/ by zero"
  MSG_INDEX,             // p1 with %d (an index, or a negative array length)
  MSG_NOT_IMPLEMENTED,   // "class X does not implement interface Y"
  MSG_ACCESS,            // "access non-public method C.m through an interface"
  MSG_ACCESS_OR_CLASS,   // as MSG_ACCESS for a name beginning with '+', else MSG_OBJECT_CLASS
  MSG_OBJECT_CLASS,      // the printable name of the class of object p1
};

struct ExceptionKind {
  const char *name;  // null: no class
  Message message;
};

// By exception index; the indices left out have no class.
constexpr ExceptionKind kExceptions[EXC_INDICES] = {
    /* 0 */ {nullptr, MSG_NONE},
    /* 1 */ {"java/lang/UnsatisfiedLinkError", MSG_METHOD_TEXT},
    /* 2 */ {"java/lang/AbstractMethodError", MSG_METHOD_NAME},
    /* 3 */ {"java/lang/ArithmeticException", MSG_DIVIDE_BY_ZERO},
    /* 4 */ {"java/lang/NullPointerException", MSG_NONE},
    /* 5 */ {"java/lang/ArrayIndexOutOfBoundsException", MSG_INDEX},
    /* 6 */ {nullptr, MSG_NONE},
    /* 7 */ {"java/lang/IncompatibleClassChangeError", MSG_NOT_IMPLEMENTED},
    /* 8 */ {"java/lang/ArrayStoreException", MSG_NONE},
    /* 9 */ {nullptr, MSG_NONE},  // the pending object's class
    /* 10-15 */ {nullptr, MSG_NONE}, {nullptr, MSG_NONE}, {nullptr, MSG_NONE},
    {nullptr, MSG_NONE}, {nullptr, MSG_NONE}, {nullptr, MSG_NONE},
    /* 16 */ {"java/lang/StackOverflowError", MSG_NONE},
    /* 17 */ {"java/lang/OutOfMemoryError", MSG_NONE},
    /* 18 */ {"java/lang/IllegalAccessError", MSG_ACCESS},
    /* 19-31 */ {nullptr, MSG_NONE}, {nullptr, MSG_NONE}, {nullptr, MSG_NONE},
    {nullptr, MSG_NONE}, {nullptr, MSG_NONE}, {nullptr, MSG_NONE}, {nullptr, MSG_NONE},
    {nullptr, MSG_NONE}, {nullptr, MSG_NONE}, {nullptr, MSG_NONE}, {nullptr, MSG_NONE},
    {nullptr, MSG_NONE}, {nullptr, MSG_NONE},
    /* 32 */ {"java/lang/NegativeArraySizeException", MSG_INDEX},
    /* 33 */ {"java/lang/IllegalAccessError", MSG_ACCESS_OR_CLASS},
    /* 34 */ {"java/lang/InstantiationError", MSG_OBJECT_CLASS},
    /* 35 */ {"java/lang/ClassCastException", MSG_OBJECT_CLASS},
    /* 36 */ {nullptr, MSG_NONE},  // as 9
};

bool pending_object_index(uint64_t index) { return index == EXC_PENDING || index == EXC_PENDING_AFTER_CALL; }

const ExceptionKind *kind_of(uint64_t index) {
  if (index >= EXC_INDICES || !kExceptions[index].name) return nullptr;
  return &kExceptions[index];
}

ClassBlock *object_class_class() { return vamo_classJavaLangObject ? static_cast<ClassBlock *>(*vamo_classJavaLangObject) : nullptr; }

ClassBlock *table_class(const void *object) {
  const auto *table = *static_cast<MethodTable *const *>(object);
  return table->clazz;
}

// The printable name of a class into buf (at most size bytes); "" for no class.
const char *printable(const ClassBlock *cb, char *buf, int size) {
  if (size <= 0) return buf;
  buf[0] = 0;
  if (cb && cb->name) vamo_classname2string(cb->name, buf, size);
  return buf;
}

MethodBlock *method_argument(uint64_t code, const TrapRegs *context, int64_t p1) {
  if (exception_code_explicit(code) || !context) return reinterpret_cast<MethodBlock *>(p1);
  return reinterpret_cast<MethodBlock *>(context->gpr[12]);
}

uint64_t context_r0(const TrapRegs *context, uint64_t code) { return context ? context->gpr[0] : code; }

void access_message(const MethodBlock *mb, char *buffer) {
  char cls[kExceptionMessageBytes];
  printable(mb->clazz, cls, sizeof cls);
  vamo_jio_snprintf(buffer, kExceptionMessageBytes, "access non-public method %s.%s through an interface",
                    cls, mb->name[0] ? mb->name + 1 : mb->name);
}

// The Java type of the descriptor type at p ("int", "java.lang.String[]"), appended at
// buffer[*used]; p moves past it.
void append_type(const char *&p, char *buffer, int *used) {
  int dims = 0;
  while (*p == '[') {
    dims++;
    p++;
  }
  static const char *const kPrimitive[] = {"byte", "char", "double", "float", "int", "long",
                                           "short", "boolean", "void"};
  const char *codes = "BCDFIJSZV";
  auto put = [&](const char *text, size_t n) {
    int room = kExceptionMessageBytes - 1 - *used;
    int k = int(n) < room ? int(n) : room;
    for (int i = 0; i < k; i++) buffer[*used + i] = text[i] == '/' ? '.' : text[i];
    *used += k;
    buffer[*used] = 0;
  };
  if (*p == 'L') {
    const char *end = strchr(p, ';');
    if (!end) end = p + strlen(p);
    put(p + 1, size_t(end - p - 1));
    p = *end ? end + 1 : end;
  } else if (*p && strchr(codes, *p)) {
    const char *name = kPrimitive[strchr(codes, *p) - codes];
    put(name, strlen(name));
    p++;
  } else {
    put("?", 1);
    if (*p) p++;
  }
  for (int i = 0; i < dims; i++) put("[]", 2);
}

void method_text_message(const MethodBlock *mb, char *buffer) {
  int used = 0;
  buffer[0] = 0;
  auto put = [&](const char *text) {
    vamo_jio_snprintf(buffer + used, kExceptionMessageBytes - used, "%s", text);
    used += int(strlen(buffer + used));
  };
  const char *sig = mb->signature ? mb->signature : "()V";
  const char *ret = strchr(sig, ')');
  ret = ret ? ret + 1 : "V";
  char cls[kExceptionMessageBytes];
  put("'");
  append_type(ret, buffer, &used);
  put(" ");
  put(printable(mb->clazz, cls, sizeof cls));
  put(".");
  put(mb->name);
  put("(");
  for (const char *p = sig + 1; *p && *p != ')';) {
    if (p != sig + 1) put(", ");
    append_type(p, buffer, &used);
  }
  put(")'");
}

// The method of interface `iface` that a call selecting `selected` resolved: the interface's
// instance method of the same name and signature.
MethodBlock *interface_method(ClassBlock *iface, const MethodBlock *selected) {
  if (!iface || !selected || !selected->name || !selected->signature) return nullptr;
  for (int i = 0; i < iface->n_methods; i++) {
    MethodBlock *m = &iface->methods[i];
    if (!(m->access & ACC_STATIC) && m->name && m->signature && strcmp(m->name, selected->name) == 0 &&
        strcmp(m->signature, selected->signature) == 0)
      return m;
  }
  return nullptr;
}

void object_class_message(const void *object, char *buffer) {
  printable(exception_object_class(object), buffer, kExceptionMessageBytes);
}

}  // namespace

ClassBlock *exception_object_class(const void *object) {
  if (!object) return nullptr;
  const uint32_t header = static_cast<const ObjectHeader *>(object)->lock;
  if (header & 0xf8) return object_class_class();
  return table_class(object);
}

ClassBlock *monitor_object_class(const void *object) {
  if (!object) return nullptr;
  if (static_cast<const ObjectHeader *>(object)->lock & OBJ_FLAG_ARRAY) return object_class_class();
  return table_class(object);
}

void coe_match(ExecEnv *ee, const void *object) {
  if (!object) return;
  const ClassBlock *cb = monitor_object_class(object);
  vamo_COEMatch(ee, cb ? cb->name : nullptr);
}

ClassBlock *rt_GetThrowableClass(ExecEnv *ee, const char *name) {
  void *cb = vamo_FindClassFromClass(ee, name, 1, nullptr);
  if (!cb) cb = vamo_FindClassFromClass(ee, "java/lang/UnknownError", 1, nullptr);
  if (cb) {
    ee->pending_object = nullptr;
    ee->pending_exception = 1;
    return static_cast<ClassBlock *>(cb);
  }
  ee->pending_object = vamo_exceptionInternalObject(1);
  ee->pending_exception = 1;
  coe_match(ee, ee->pending_object);
  return nullptr;
}

void rt_FillThrowableField(ExecEnv *ee, ClassBlock *cls, const char *text) {
  if (!cls) return;
  auto *object = static_cast<uint8_t *>(vamo_AllocObject(ee, cls, 0));
  if (!object) {
    ee->pending_object = vamo_exceptionInternalObject(2);
    ee->pending_exception = 1;
    coe_match(ee, ee->pending_object);
    return;
  }
  // java/lang/Throwable's first two fields: the back-trace slot and the detail message.
  auto **fields = reinterpret_cast<void **>(object + OBJ_FIELDS_OFFSET);
  fields[0] = nullptr;
  fields[1] = nullptr;
  if (text) fields[1] = vamo_makeJavaStringUTF(text);
  vamo_fillInStackTrace(object, ee);
  ee->pending_object = object;
  ee->pending_exception = 1;
  coe_match(ee, object);
}

ClassBlock *createExceptionClass(uint64_t code, ExecEnv *ee, const TrapRegs *context, uint64_t) {
  const uint64_t index = exception_index(code);
  if (const ExceptionKind *kind = kind_of(index)) return rt_GetThrowableClass(ee, kind->name);
  if (pending_object_index(index)) return exception_object_class(ee->pending_object);
  if (exception_code_explicit(code)) {
    fwrite("JIT002: Unknown Exception\n", 1, 26, stderr);
  } else {
    fprintf(stderr, "JIT001: Unknown Exception %d\n", static_cast<int>(context_r0(context, code)));
  }
  exit(-1);
}

bool exception_detail_message(uint64_t code, const TrapRegs *context, int64_t p1, int64_t p2,
                              char *buffer) {
  const ExceptionKind *kind = kind_of(exception_index(code));
  buffer[0] = 0;
  switch (kind ? kind->message : MSG_NONE) {
    case MSG_NONE:
      return false;
    case MSG_METHOD_NAME:
      vamo_jio_snprintf(buffer, kExceptionMessageBytes, "%s", method_argument(code, context, p1)->name);
      return true;
    case MSG_METHOD_TEXT:
      method_text_message(method_argument(code, context, p1), buffer);
      return true;
    case MSG_DIVIDE_BY_ZERO:
      vamo_jio_snprintf(buffer, kExceptionMessageBytes, "/ by zero");
      return true;
    case MSG_INDEX:
      vamo_jio_snprintf(buffer, kExceptionMessageBytes, "%d", static_cast<int>(p1));
      return true;
    case MSG_NOT_IMPLEMENTED: {
      // Assembled piece by piece, each piece cut to the room left.
      static const char *const kPieces[2] = {"class ", " does not implement interface "};
      const ClassBlock *names[2] = {exception_object_class(reinterpret_cast<void *>(p1)),
                                    reinterpret_cast<ClassBlock *>(p2)};
      int used = 0;
      for (int i = 0; i < 2; i++) {
        vamo_jio_snprintf(buffer + used, kExceptionMessageBytes - used, "%s", kPieces[i]);
        used += static_cast<int>(strlen(buffer + used));
        printable(names[i], buffer + used, kExceptionMessageBytes - used);
        used += static_cast<int>(strlen(buffer + used));
      }
      return true;
    }
    case MSG_ACCESS:
      access_message(method_argument(code, context, p1), buffer);
      return true;
    case MSG_ACCESS_OR_CLASS: {
      const MethodBlock *mb = method_argument(code, context, p1);
      if (mb->name[0] == '+') access_message(mb, buffer);
      else object_class_message(reinterpret_cast<void *>(p1), buffer);
      return true;
    }
    case MSG_OBJECT_CLASS:
      object_class_message(reinterpret_cast<void *>(p1), buffer);
      return true;
  }
  return false;
}

void createExceptionDetailMsg(uint64_t code, ExecEnv *ee, ClassBlock *cls, const TrapRegs *context,
                              int64_t p1, int64_t p2, int64_t p3) {
  const uint64_t index = exception_index(code);
  if (pending_object_index(index)) return;
  if (!kind_of(index)) {
    if (exception_code_explicit(code)) {
      fprintf(stderr, "JIT004: Unknown Exception p1=%d, p2=%d, p3=%d\n", static_cast<int>(p1),
              static_cast<int>(p2), static_cast<int>(p3));
    } else {
      fprintf(stderr, "JIT003: Unknown Exception %d\n", static_cast<int>(context_r0(context, code)));
    }
    exit(-1);
  }
  // A compiled caller's call of a method without a body (trapped in the invoker with the receiver
  // in r3 and the method in r12): the VM's invoker of such methods raises the error worded for
  // the receiver's class and the method it resolved, as the interpreter's call does.
  if (index == EXC_ABSTRACT_METHOD && context && !exception_code_explicit(code) &&
      vamo_invokeAbstractMethod) {
    auto *mb = reinterpret_cast<MethodBlock *>(context->gpr[12]);
    void *receiver = reinterpret_cast<void *>(context->gpr[3]);
    if (mb && receiver && (mb->access & (ACC_ABSTRACT | ACC_MIRANDA)) && !(mb->access & ACC_STATIC)) {
      ee->pending_exception = 0;
      ee->pending_object = nullptr;
      vamo_invokeAbstractMethod(receiver, mb, 0, ee);
      if (ee->pending_exception && ee->pending_object) {
        coe_match(ee, ee->pending_object);
        return;
      }
    }
  }
  // An interface call whose selected method has no body (raised by the interface-call routines
  // with the selected method, the receiver and the interface): the VM's invoker of methods without
  // a body, given the interface method the call resolved, words the error for the receiver's
  // class, naming the method it selects as well.
  if (index == EXC_ABSTRACT_METHOD && exception_code_explicit(code) && !context && p2 && p3 &&
      vamo_invokeAbstractMethod) {
    auto *selected = reinterpret_cast<MethodBlock *>(p1);
    MethodBlock *resolved = interface_method(reinterpret_cast<ClassBlock *>(p3), selected);
    if (resolved) {
      ee->pending_exception = 0;
      ee->pending_object = nullptr;
      vamo_invokeAbstractMethod(reinterpret_cast<void *>(p2), resolved, 0, ee);
      if (ee->pending_exception && ee->pending_object) {
        coe_match(ee, ee->pending_object);
        return;
      }
    }
  }
  char message[kExceptionMessageBytes];
  bool has = exception_detail_message(code, context, p1, p2, message);
  rt_FillThrowableField(ee, cls, has ? message : nullptr);
}
