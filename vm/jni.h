// The Java Native Interface as our VM provides it: the JNI types and the function table in the
// standard order (the ee begins with a pointer to it, so an ee is a JNIEnv). Natives are exported
// C functions named Java_<class>_<method>.
#pragma once

#include <cstdarg>
#include <cstdint>

// Fixes the binary contract between the VM and native code: fixed-width primitives, opaque handles
// and a struct of function pointers. A native receives a JNIEnv *, reads the table pointer stored
// there and calls through a slot, passing the same env back as first argument. Lookup entries turn
// names and signatures into method and field IDs, which the call and field entries then take.
// Compiled libraries index the table by offset, so entries must keep their places. The functions
// at the end hand out the table and let the collector walk the global references.
typedef uint8_t jboolean;
// Signed on every platform, unlike plain char, so the byte 0xFF reads as -1.
typedef int8_t jbyte;
// One UTF-16 code unit, unsigned. A character beyond U+FFFF takes two of them, so string lengths
// count units and not characters.
typedef uint16_t jchar;
typedef int16_t jshort;
typedef int32_t jint;
typedef int64_t jlong;
typedef float jfloat;
typedef double jdouble;
// Signed, so a length or index tops out at 2147483647 and a negative argument is representable.
typedef jint jsize;

// References are handles: addresses of slots holding the object (0 for null).
struct vm_jobject_;
// The struct is never defined here, so a handle cannot be dereferenced by accident. Two different
// handles may hold the same object, so == on handles does not compare objects; IsSameObject does.
typedef vm_jobject_ *jobject;
// These are all aliases of one pointer type. The compiler will not notice a jstring passed where a
// jintArray is expected, and functions cannot be overloaded on them.
typedef jobject jclass, jstring, jthrowable, jarray, jobjectArray, jbooleanArray, jbyteArray,
    jcharArray, jshortArray, jintArray, jlongArray, jfloatArray, jdoubleArray, jweak;
// IDs are pointers to the VM's own records and not reference handles, so they must not be passed
// to the reference functions such as DeleteLocalRef.
typedef struct MethodBlock *jmethodID;
typedef struct FieldBlock *jfieldID;

// One argument for the "A" call entries. It carries no tag: the method's signature decides which
// member is read, so for (IJ)V the caller sets args[0].i and args[1].j. Each element takes 8 bytes
// whatever its type, which keeps indexing uniform.
union jvalue {
  jboolean z;
  jbyte b;
  jchar c;
  jshort s;
  jint i;
  jlong j;
  jfloat f;
  jdouble d;
  // A handle like any other jobject, not the address of the object itself.
  jobject l;
};

// One row of the array given to RegisterNatives. Natives build these rows themselves, so the
// member order is part of the binary interface.
struct JNINativeMethod {
  char *name;
  char *signature;
  // Untyped, so nothing checks it against the signature. The function must take JNIEnv *, then the
  // object (or the class for a static method), then the declared arguments.
  void *fnPtr;
};

// The values are what callers of GetObjectRefType compare against, so they are spelled out and
// must not change.
enum jobjectRefType { JNIInvalidRefType = 0, JNILocalRefType = 1, JNIGlobalRefType = 2, JNIWeakGlobalRefType = 3 };

// Zero means success and negative values mean failure for the entries that return a status.
constexpr jint JNI_OK = 0;
constexpr jint JNI_ERR = -1;
// Major version in the upper 16 bits, minor in the lower: 0x00010008 is 1 and 8.
constexpr jint JNI_VERSION_1_8 = 0x00010008;
constexpr jboolean JNI_FALSE = 0, JNI_TRUE = 1;
// Modes for the Release...Elements entries when the elements were copied. 0 copies back and frees
// the buffer, JNI_COMMIT copies back but keeps it for further use, and JNI_ABORT frees it and
// drops the changes. After JNI_COMMIT a final release is still due.
constexpr jint JNI_COMMIT = 1, JNI_ABORT = 2;

// Declared ahead because the table's entries take JNIEnv *, while JNIEnv is itself a pointer to
// the table.
struct JNINativeInterface_;
// A plain pointer without member functions, so C++ callers use the C form too:
// (*env)->FindClass(env, name).
typedef const JNINativeInterface_ *JNIEnv;

// The trailing number of each entry is its slot, and slot times pointer size is its offset: with
// 8-byte pointers FindClass, slot 6, lies at byte 48. Reordering two entries of the same type
// would still compile, yet send existing natives to the wrong function.
struct JNINativeInterface_ {
  // The four reserved words push the first function to slot 4 and must stay even though they are
  // not callable.
  void *reserved0;  // 0
  void *reserved1;  // 1
  void *reserved2;  // 2
  void *reserved3;  // 3
  // The result is packed like JNI_VERSION_1_8, major above minor.
  jint (*GetVersion)(JNIEnv *env);  // 4
  // buf holds len bytes of class file data, which may contain zeros, so the length cannot be found
  // from the data.
  jclass (*DefineClass)(JNIEnv *env, const char *name, jobject loader, const jbyte *buf, jsize len);  // 5
  jclass (*FindClass)(JNIEnv *env, const char *name);  // 6
  // This and the next entry turn java.lang.reflect objects into IDs; the ToReflected entries go
  // the other way and need isStatic from the caller.
  jmethodID (*FromReflectedMethod)(JNIEnv *env, jobject method);  // 7
  jfieldID (*FromReflectedField)(JNIEnv *env, jobject field);  // 8
  jobject (*ToReflectedMethod)(JNIEnv *env, jclass cls, jmethodID methodID, jboolean isStatic);  // 9
  jclass (*GetSuperclass)(JNIEnv *env, jclass sub);  // 10
  // The candidate subclass comes first: (String, Object) gives true and (Object, String) gives
  // false.
  jboolean (*IsAssignableFrom)(JNIEnv *env, jclass sub, jclass sup);  // 11
  jobject (*ToReflectedField)(JNIEnv *env, jclass cls, jfieldID fieldID, jboolean isStatic);  // 12
  // Only makes the exception pending. The native keeps running and must return by itself, or clear
  // the exception before making most other calls.
  jint (*Throw)(JNIEnv *env, jthrowable obj);  // 13
  jint (*ThrowNew)(JNIEnv *env, jclass clazz, const char *msg);  // 14
  // Hands back a new local reference, or null when nothing is pending. ExceptionCheck, slot 228,
  // answers the same question without creating a reference.
  jthrowable (*ExceptionOccurred)(JNIEnv *env);  // 15
  void (*ExceptionDescribe)(JNIEnv *env);  // 16
  void (*ExceptionClear)(JNIEnv *env);  // 17
  void (*FatalError)(JNIEnv *env, const char *msg);  // 18
  // Each successful push needs one PopLocalFrame. The pop frees all local references made since
  // the push, so a value that must survive goes in as result and comes back as a fresh handle in
  // the outer frame.
  jint (*PushLocalFrame)(JNIEnv *env, jint capacity);  // 19
  jobject (*PopLocalFrame)(JNIEnv *env, jobject result);  // 20
  // Local references end when the native returns to Java. Anything kept in a C variable across
  // calls needs a global reference, which holds the object until DeleteGlobalRef.
  jobject (*NewGlobalRef)(JNIEnv *env, jobject lobj);  // 21
  void (*DeleteGlobalRef)(JNIEnv *env, jobject gref);  // 22
  void (*DeleteLocalRef)(JNIEnv *env, jobject obj);  // 23
  jboolean (*IsSameObject)(JNIEnv *env, jobject obj1, jobject obj2);  // 24
  jobject (*NewLocalRef)(JNIEnv *env, jobject ref);  // 25
  // Useful before a loop that creates many local references; deleting each one inside the loop is
  // the alternative.
  jint (*EnsureLocalCapacity)(JNIEnv *env, jint capacity);  // 26
  // Creates the object without running any constructor, so its fields hold only default values.
  // The NewObject entries run the given one.
  jobject (*AllocObject)(JNIEnv *env, jclass clazz);  // 27
  // Calls come in three forms: variadic, va_list (V) and jvalue array (A). In the first two C
  // promotion applies, so jboolean, jbyte, jchar and jshort travel as int and jfloat as double,
  // and the reader must fetch them as such. The A form holds each value unpromoted.
  jobject (*NewObject)(JNIEnv *env, jclass clazz, jmethodID methodID, ...);  // 28
  jobject (*NewObjectV)(JNIEnv *env, jclass clazz, jmethodID methodID, va_list args);  // 29
  jobject (*NewObjectA)(JNIEnv *env, jclass clazz, jmethodID methodID, const jvalue *args);  // 30
  jclass (*GetObjectClass)(JNIEnv *env, jobject obj);  // 31
  jboolean (*IsInstanceOf)(JNIEnv *env, jobject obj, jclass clazz);  // 32
  // sig is a descriptor, for example (ILjava/lang/String;)J for a method taking int and String and
  // returning long. A constructor is looked up as <init> with return type V.
  jmethodID (*GetMethodID)(JNIEnv *env, jclass clazz, const char *name, const char *sig);  // 33
  // Slots 34 to 63 call with virtual dispatch: the class of obj picks the override. They form a
  // grid of ten return kinds by three argument forms, so the slot is 34 + 3 * kind + form. Int is
  // kind 5, which puts CallIntMethodA at 34 + 15 + 2 = 51.
  jobject (*CallObjectMethod)(JNIEnv *env, jobject obj, jmethodID methodID, ...);  // 34
  jobject (*CallObjectMethodV)(JNIEnv *env, jobject obj, jmethodID methodID, va_list args);  // 35
  jobject (*CallObjectMethodA)(JNIEnv *env, jobject obj, jmethodID methodID, const jvalue *args);  // 36
  // The entry must match the method's declared return type, since the ID is not checked by the
  // compiler against the result type.
  jboolean (*CallBooleanMethod)(JNIEnv *env, jobject obj, jmethodID methodID, ...);  // 37
  jboolean (*CallBooleanMethodV)(JNIEnv *env, jobject obj, jmethodID methodID, va_list args);  // 38
  jboolean (*CallBooleanMethodA)(JNIEnv *env, jobject obj, jmethodID methodID, const jvalue *args);  // 39
  jbyte (*CallByteMethod)(JNIEnv *env, jobject obj, jmethodID methodID, ...);  // 40
  jbyte (*CallByteMethodV)(JNIEnv *env, jobject obj, jmethodID methodID, va_list args);  // 41
  jbyte (*CallByteMethodA)(JNIEnv *env, jobject obj, jmethodID methodID, const jvalue *args);  // 42
  jchar (*CallCharMethod)(JNIEnv *env, jobject obj, jmethodID methodID, ...);  // 43
  jchar (*CallCharMethodV)(JNIEnv *env, jobject obj, jmethodID methodID, va_list args);  // 44
  jchar (*CallCharMethodA)(JNIEnv *env, jobject obj, jmethodID methodID, const jvalue *args);  // 45
  jshort (*CallShortMethod)(JNIEnv *env, jobject obj, jmethodID methodID, ...);  // 46
  jshort (*CallShortMethodV)(JNIEnv *env, jobject obj, jmethodID methodID, va_list args);  // 47
  jshort (*CallShortMethodA)(JNIEnv *env, jobject obj, jmethodID methodID, const jvalue *args);  // 48
  jint (*CallIntMethod)(JNIEnv *env, jobject obj, jmethodID methodID, ...);  // 49
  jint (*CallIntMethodV)(JNIEnv *env, jobject obj, jmethodID methodID, va_list args);  // 50
  jint (*CallIntMethodA)(JNIEnv *env, jobject obj, jmethodID methodID, const jvalue *args);  // 51
  jlong (*CallLongMethod)(JNIEnv *env, jobject obj, jmethodID methodID, ...);  // 52
  jlong (*CallLongMethodV)(JNIEnv *env, jobject obj, jmethodID methodID, va_list args);  // 53
  jlong (*CallLongMethodA)(JNIEnv *env, jobject obj, jmethodID methodID, const jvalue *args);  // 54
  jfloat (*CallFloatMethod)(JNIEnv *env, jobject obj, jmethodID methodID, ...);  // 55
  jfloat (*CallFloatMethodV)(JNIEnv *env, jobject obj, jmethodID methodID, va_list args);  // 56
  jfloat (*CallFloatMethodA)(JNIEnv *env, jobject obj, jmethodID methodID, const jvalue *args);  // 57
  jdouble (*CallDoubleMethod)(JNIEnv *env, jobject obj, jmethodID methodID, ...);  // 58
  jdouble (*CallDoubleMethodV)(JNIEnv *env, jobject obj, jmethodID methodID, va_list args);  // 59
  jdouble (*CallDoubleMethodA)(JNIEnv *env, jobject obj, jmethodID methodID, const jvalue *args);  // 60
  // With no result to inspect, a pending exception is the only sign that the call failed. For the
  // other kinds a zero result is no proof of failure either.
  void (*CallVoidMethod)(JNIEnv *env, jobject obj, jmethodID methodID, ...);  // 61
  void (*CallVoidMethodV)(JNIEnv *env, jobject obj, jmethodID methodID, va_list args);  // 62
  void (*CallVoidMethodA)(JNIEnv *env, jobject obj, jmethodID methodID, const jvalue *args);  // 63
  // Slots 64 to 93 repeat the grid but run exactly the method named by methodID, ignoring
  // overrides in the class of obj, as super.method() does in Java. methodID must therefore have
  // been looked up in clazz.
  jobject (*CallNonvirtualObjectMethod)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, ...);  // 64
  jobject (*CallNonvirtualObjectMethodV)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, va_list args);  // 65
  jobject (*CallNonvirtualObjectMethodA)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, const jvalue *args);  // 66
  jboolean (*CallNonvirtualBooleanMethod)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, ...);  // 67
  jboolean (*CallNonvirtualBooleanMethodV)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, va_list args);  // 68
  jboolean (*CallNonvirtualBooleanMethodA)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, const jvalue *args);  // 69
  jbyte (*CallNonvirtualByteMethod)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, ...);  // 70
  jbyte (*CallNonvirtualByteMethodV)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, va_list args);  // 71
  jbyte (*CallNonvirtualByteMethodA)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, const jvalue *args);  // 72
  jchar (*CallNonvirtualCharMethod)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, ...);  // 73
  jchar (*CallNonvirtualCharMethodV)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, va_list args);  // 74
  jchar (*CallNonvirtualCharMethodA)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, const jvalue *args);  // 75
  jshort (*CallNonvirtualShortMethod)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, ...);  // 76
  jshort (*CallNonvirtualShortMethodV)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, va_list args);  // 77
  jshort (*CallNonvirtualShortMethodA)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, const jvalue *args);  // 78
  jint (*CallNonvirtualIntMethod)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, ...);  // 79
  jint (*CallNonvirtualIntMethodV)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, va_list args);  // 80
  jint (*CallNonvirtualIntMethodA)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, const jvalue *args);  // 81
  jlong (*CallNonvirtualLongMethod)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, ...);  // 82
  jlong (*CallNonvirtualLongMethodV)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, va_list args);  // 83
  jlong (*CallNonvirtualLongMethodA)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, const jvalue *args);  // 84
  jfloat (*CallNonvirtualFloatMethod)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, ...);  // 85
  jfloat (*CallNonvirtualFloatMethodV)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, va_list args);  // 86
  jfloat (*CallNonvirtualFloatMethodA)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, const jvalue *args);  // 87
  jdouble (*CallNonvirtualDoubleMethod)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, ...);  // 88
  jdouble (*CallNonvirtualDoubleMethodV)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, va_list args);  // 89
  jdouble (*CallNonvirtualDoubleMethodA)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, const jvalue *args);  // 90
  void (*CallNonvirtualVoidMethod)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, ...);  // 91
  void (*CallNonvirtualVoidMethodV)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, va_list args);  // 92
  void (*CallNonvirtualVoidMethodA)(JNIEnv *env, jobject obj, jclass clazz, jmethodID methodID, const jvalue *args);  // 93
  jfieldID (*GetFieldID)(JNIEnv *env, jclass clazz, const char *name, const char *sig);  // 94
  // Nine kinds here, as there is no void field. The caller picks the entry that fits the field's
  // type; a mismatch would read the wrong width.
  jobject (*GetObjectField)(JNIEnv *env, jobject obj, jfieldID fieldID);  // 95
  jboolean (*GetBooleanField)(JNIEnv *env, jobject obj, jfieldID fieldID);  // 96
  jbyte (*GetByteField)(JNIEnv *env, jobject obj, jfieldID fieldID);  // 97
  jchar (*GetCharField)(JNIEnv *env, jobject obj, jfieldID fieldID);  // 98
  jshort (*GetShortField)(JNIEnv *env, jobject obj, jfieldID fieldID);  // 99
  jint (*GetIntField)(JNIEnv *env, jobject obj, jfieldID fieldID);  // 100
  jlong (*GetLongField)(JNIEnv *env, jobject obj, jfieldID fieldID);  // 101
  jfloat (*GetFloatField)(JNIEnv *env, jobject obj, jfieldID fieldID);  // 102
  jdouble (*GetDoubleField)(JNIEnv *env, jobject obj, jfieldID fieldID);  // 103
  // Setters repeat the getters' order nine slots later: GetIntField is 100 and SetIntField is 109.
  void (*SetObjectField)(JNIEnv *env, jobject obj, jfieldID fieldID, jobject val);  // 104
  void (*SetBooleanField)(JNIEnv *env, jobject obj, jfieldID fieldID, jboolean val);  // 105
  void (*SetByteField)(JNIEnv *env, jobject obj, jfieldID fieldID, jbyte val);  // 106
  void (*SetCharField)(JNIEnv *env, jobject obj, jfieldID fieldID, jchar val);  // 107
  void (*SetShortField)(JNIEnv *env, jobject obj, jfieldID fieldID, jshort val);  // 108
  void (*SetIntField)(JNIEnv *env, jobject obj, jfieldID fieldID, jint val);  // 109
  void (*SetLongField)(JNIEnv *env, jobject obj, jfieldID fieldID, jlong val);  // 110
  void (*SetFloatField)(JNIEnv *env, jobject obj, jfieldID fieldID, jfloat val);  // 111
  void (*SetDoubleField)(JNIEnv *env, jobject obj, jfieldID fieldID, jdouble val);  // 112
  // Static members have their own lookup; an ID from here belongs with the CallStatic entries and
  // not with those that take an object.
  jmethodID (*GetStaticMethodID)(JNIEnv *env, jclass clazz, const char *name, const char *sig);  // 113
  // Slots 114 to 143 use the same grid as the virtual calls, with a class in place of the object:
  // CallStaticIntMethod is 114 + 3 * 5 = 129.
  jobject (*CallStaticObjectMethod)(JNIEnv *env, jclass clazz, jmethodID methodID, ...);  // 114
  jobject (*CallStaticObjectMethodV)(JNIEnv *env, jclass clazz, jmethodID methodID, va_list args);  // 115
  jobject (*CallStaticObjectMethodA)(JNIEnv *env, jclass clazz, jmethodID methodID, const jvalue *args);  // 116
  jboolean (*CallStaticBooleanMethod)(JNIEnv *env, jclass clazz, jmethodID methodID, ...);  // 117
  jboolean (*CallStaticBooleanMethodV)(JNIEnv *env, jclass clazz, jmethodID methodID, va_list args);  // 118
  jboolean (*CallStaticBooleanMethodA)(JNIEnv *env, jclass clazz, jmethodID methodID, const jvalue *args);  // 119
  jbyte (*CallStaticByteMethod)(JNIEnv *env, jclass clazz, jmethodID methodID, ...);  // 120
  jbyte (*CallStaticByteMethodV)(JNIEnv *env, jclass clazz, jmethodID methodID, va_list args);  // 121
  jbyte (*CallStaticByteMethodA)(JNIEnv *env, jclass clazz, jmethodID methodID, const jvalue *args);  // 122
  jchar (*CallStaticCharMethod)(JNIEnv *env, jclass clazz, jmethodID methodID, ...);  // 123
  jchar (*CallStaticCharMethodV)(JNIEnv *env, jclass clazz, jmethodID methodID, va_list args);  // 124
  jchar (*CallStaticCharMethodA)(JNIEnv *env, jclass clazz, jmethodID methodID, const jvalue *args);  // 125
  jshort (*CallStaticShortMethod)(JNIEnv *env, jclass clazz, jmethodID methodID, ...);  // 126
  jshort (*CallStaticShortMethodV)(JNIEnv *env, jclass clazz, jmethodID methodID, va_list args);  // 127
  jshort (*CallStaticShortMethodA)(JNIEnv *env, jclass clazz, jmethodID methodID, const jvalue *args);  // 128
  jint (*CallStaticIntMethod)(JNIEnv *env, jclass clazz, jmethodID methodID, ...);  // 129
  jint (*CallStaticIntMethodV)(JNIEnv *env, jclass clazz, jmethodID methodID, va_list args);  // 130
  jint (*CallStaticIntMethodA)(JNIEnv *env, jclass clazz, jmethodID methodID, const jvalue *args);  // 131
  jlong (*CallStaticLongMethod)(JNIEnv *env, jclass clazz, jmethodID methodID, ...);  // 132
  jlong (*CallStaticLongMethodV)(JNIEnv *env, jclass clazz, jmethodID methodID, va_list args);  // 133
  jlong (*CallStaticLongMethodA)(JNIEnv *env, jclass clazz, jmethodID methodID, const jvalue *args);  // 134
  jfloat (*CallStaticFloatMethod)(JNIEnv *env, jclass clazz, jmethodID methodID, ...);  // 135
  jfloat (*CallStaticFloatMethodV)(JNIEnv *env, jclass clazz, jmethodID methodID, va_list args);  // 136
  jfloat (*CallStaticFloatMethodA)(JNIEnv *env, jclass clazz, jmethodID methodID, const jvalue *args);  // 137
  jdouble (*CallStaticDoubleMethod)(JNIEnv *env, jclass clazz, jmethodID methodID, ...);  // 138
  jdouble (*CallStaticDoubleMethodV)(JNIEnv *env, jclass clazz, jmethodID methodID, va_list args);  // 139
  jdouble (*CallStaticDoubleMethodA)(JNIEnv *env, jclass clazz, jmethodID methodID, const jvalue *args);  // 140
  void (*CallStaticVoidMethod)(JNIEnv *env, jclass clazz, jmethodID methodID, ...);  // 141
  void (*CallStaticVoidMethodV)(JNIEnv *env, jclass clazz, jmethodID methodID, va_list args);  // 142
  void (*CallStaticVoidMethodA)(JNIEnv *env, jclass clazz, jmethodID methodID, const jvalue *args);  // 143
  jfieldID (*GetStaticFieldID)(JNIEnv *env, jclass clazz, const char *name, const char *sig);  // 144
  // Static getters fill slots 145 to 153 and their setters 154 to 162, again nine apart.
  jobject (*GetStaticObjectField)(JNIEnv *env, jclass clazz, jfieldID fieldID);  // 145
  jboolean (*GetStaticBooleanField)(JNIEnv *env, jclass clazz, jfieldID fieldID);  // 146
  jbyte (*GetStaticByteField)(JNIEnv *env, jclass clazz, jfieldID fieldID);  // 147
  jchar (*GetStaticCharField)(JNIEnv *env, jclass clazz, jfieldID fieldID);  // 148
  jshort (*GetStaticShortField)(JNIEnv *env, jclass clazz, jfieldID fieldID);  // 149
  jint (*GetStaticIntField)(JNIEnv *env, jclass clazz, jfieldID fieldID);  // 150
  jlong (*GetStaticLongField)(JNIEnv *env, jclass clazz, jfieldID fieldID);  // 151
  jfloat (*GetStaticFloatField)(JNIEnv *env, jclass clazz, jfieldID fieldID);  // 152
  jdouble (*GetStaticDoubleField)(JNIEnv *env, jclass clazz, jfieldID fieldID);  // 153
  void (*SetStaticObjectField)(JNIEnv *env, jclass clazz, jfieldID fieldID, jobject value);  // 154
  void (*SetStaticBooleanField)(JNIEnv *env, jclass clazz, jfieldID fieldID, jboolean value);  // 155
  void (*SetStaticByteField)(JNIEnv *env, jclass clazz, jfieldID fieldID, jbyte value);  // 156
  void (*SetStaticCharField)(JNIEnv *env, jclass clazz, jfieldID fieldID, jchar value);  // 157
  void (*SetStaticShortField)(JNIEnv *env, jclass clazz, jfieldID fieldID, jshort value);  // 158
  void (*SetStaticIntField)(JNIEnv *env, jclass clazz, jfieldID fieldID, jint value);  // 159
  void (*SetStaticLongField)(JNIEnv *env, jclass clazz, jfieldID fieldID, jlong value);  // 160
  void (*SetStaticFloatField)(JNIEnv *env, jclass clazz, jfieldID fieldID, jfloat value);  // 161
  void (*SetStaticDoubleField)(JNIEnv *env, jclass clazz, jfieldID fieldID, jdouble value);  // 162
  // len counts UTF-16 units, so unicode needs no terminator and may contain zeros.
  jstring (*NewString)(JNIEnv *env, const jchar *unicode, jsize len);  // 163
  jsize (*GetStringLength)(JNIEnv *env, jstring str);  // 164
  // The result is not promised to end in a zero, so pair it with GetStringLength. isCopy may be
  // null when the caller does not care. Each successful get needs its ReleaseStringChars.
  const jchar * (*GetStringChars)(JNIEnv *env, jstring str, jboolean *isCopy);  // 165
  void (*ReleaseStringChars)(JNIEnv *env, jstring str, const jchar *chars);  // 166
  // Expects modified UTF-8 ending in a zero byte. U+0000 is written as the two bytes C0 80, and a
  // character beyond U+FFFF as two three-byte surrogates.
  jstring (*NewStringUTF)(JNIEnv *env, const char *utf);  // 167
  // Counts encoded bytes without the terminator: for a string holding just U+00E9 it is 2, while
  // GetStringLength gives 1.
  jsize (*GetStringUTFLength)(JNIEnv *env, jstring str);  // 168
  const char * (*GetStringUTFChars)(JNIEnv *env, jstring str, jboolean *isCopy);  // 169
  void (*ReleaseStringUTFChars)(JNIEnv *env, jstring str, const char *chars);  // 170
  jsize (*GetArrayLength)(JNIEnv *env, jarray array);  // 171
  // Every element starts as the same init object, or null; no separate objects are created.
  jobjectArray (*NewObjectArray)(JNIEnv *env, jsize len, jclass clazz, jobject init);  // 172
  jobject (*GetObjectArrayElement)(JNIEnv *env, jobjectArray array, jsize index);  // 173
  // Can leave an exception pending, for a bad index or for a value that the array's element type
  // does not admit.
  void (*SetObjectArrayElement)(JNIEnv *env, jobjectArray array, jsize index, jobject val);  // 174
  // The primitive array groups from here to slot 214 share one order of eight kinds: boolean,
  // byte, char, short, int, long, float, double.
  jbooleanArray (*NewBooleanArray)(JNIEnv *env, jsize len);  // 175
  jbyteArray (*NewByteArray)(JNIEnv *env, jsize len);  // 176
  jcharArray (*NewCharArray)(JNIEnv *env, jsize len);  // 177
  jshortArray (*NewShortArray)(JNIEnv *env, jsize len);  // 178
  jintArray (*NewIntArray)(JNIEnv *env, jsize len);  // 179
  jlongArray (*NewLongArray)(JNIEnv *env, jsize len);  // 180
  jfloatArray (*NewFloatArray)(JNIEnv *env, jsize len);  // 181
  jdoubleArray (*NewDoubleArray)(JNIEnv *env, jsize len);  // 182
  // The pointer may be to a copy or to the array itself, so changes are certain to reach the array
  // only after the matching release, eight slots later: 187 pairs with 195 for int.
  jboolean * (*GetBooleanArrayElements)(JNIEnv *env, jbooleanArray array, jboolean *isCopy);  // 183
  jbyte * (*GetByteArrayElements)(JNIEnv *env, jbyteArray array, jboolean *isCopy);  // 184
  jchar * (*GetCharArrayElements)(JNIEnv *env, jcharArray array, jboolean *isCopy);  // 185
  jshort * (*GetShortArrayElements)(JNIEnv *env, jshortArray array, jboolean *isCopy);  // 186
  jint * (*GetIntArrayElements)(JNIEnv *env, jintArray array, jboolean *isCopy);  // 187
  jlong * (*GetLongArrayElements)(JNIEnv *env, jlongArray array, jboolean *isCopy);  // 188
  jfloat * (*GetFloatArrayElements)(JNIEnv *env, jfloatArray array, jboolean *isCopy);  // 189
  jdouble * (*GetDoubleArrayElements)(JNIEnv *env, jdoubleArray array, jboolean *isCopy);  // 190
  // elems must be the pointer that the get returned, and mode is 0, JNI_COMMIT or JNI_ABORT.
  // Read-only users can pass JNI_ABORT to skip the copy back.
  void (*ReleaseBooleanArrayElements)(JNIEnv *env, jbooleanArray array, jboolean *elems, jint mode);  // 191
  void (*ReleaseByteArrayElements)(JNIEnv *env, jbyteArray array, jbyte *elems, jint mode);  // 192
  void (*ReleaseCharArrayElements)(JNIEnv *env, jcharArray array, jchar *elems, jint mode);  // 193
  void (*ReleaseShortArrayElements)(JNIEnv *env, jshortArray array, jshort *elems, jint mode);  // 194
  void (*ReleaseIntArrayElements)(JNIEnv *env, jintArray array, jint *elems, jint mode);  // 195
  void (*ReleaseLongArrayElements)(JNIEnv *env, jlongArray array, jlong *elems, jint mode);  // 196
  void (*ReleaseFloatArrayElements)(JNIEnv *env, jfloatArray array, jfloat *elems, jint mode);  // 197
  void (*ReleaseDoubleArrayElements)(JNIEnv *env, jdoubleArray array, jdouble *elems, jint mode);  // 198
  // Copies into the caller's buffer, so nothing has to be released. start and len count elements
  // and not bytes; a range outside the array raises an exception.
  void (*GetBooleanArrayRegion)(JNIEnv *env, jbooleanArray array, jsize start, jsize len, jboolean *buf);  // 199
  void (*GetByteArrayRegion)(JNIEnv *env, jbyteArray array, jsize start, jsize len, jbyte *buf);  // 200
  void (*GetCharArrayRegion)(JNIEnv *env, jcharArray array, jsize start, jsize len, jchar *buf);  // 201
  void (*GetShortArrayRegion)(JNIEnv *env, jshortArray array, jsize start, jsize len, jshort *buf);  // 202
  void (*GetIntArrayRegion)(JNIEnv *env, jintArray array, jsize start, jsize len, jint *buf);  // 203
  void (*GetLongArrayRegion)(JNIEnv *env, jlongArray array, jsize start, jsize len, jlong *buf);  // 204
  void (*GetFloatArrayRegion)(JNIEnv *env, jfloatArray array, jsize start, jsize len, jfloat *buf);  // 205
  void (*GetDoubleArrayRegion)(JNIEnv *env, jdoubleArray array, jsize start, jsize len, jdouble *buf);  // 206
  // The copy in the other direction, eight slots after its getter: 203 reads ints and 211 writes
  // them.
  void (*SetBooleanArrayRegion)(JNIEnv *env, jbooleanArray array, jsize start, jsize len, const jboolean *buf);  // 207
  void (*SetByteArrayRegion)(JNIEnv *env, jbyteArray array, jsize start, jsize len, const jbyte *buf);  // 208
  void (*SetCharArrayRegion)(JNIEnv *env, jcharArray array, jsize start, jsize len, const jchar *buf);  // 209
  void (*SetShortArrayRegion)(JNIEnv *env, jshortArray array, jsize start, jsize len, const jshort *buf);  // 210
  void (*SetIntArrayRegion)(JNIEnv *env, jintArray array, jsize start, jsize len, const jint *buf);  // 211
  void (*SetLongArrayRegion)(JNIEnv *env, jlongArray array, jsize start, jsize len, const jlong *buf);  // 212
  void (*SetFloatArrayRegion)(JNIEnv *env, jfloatArray array, jsize start, jsize len, const jfloat *buf);  // 213
  void (*SetDoubleArrayRegion)(JNIEnv *env, jdoubleArray array, jsize start, jsize len, const jdouble *buf);  // 214
  // Binds functions explicitly, so they need not carry the exported Java_ names. methods must have
  // nMethods rows.
  jint (*RegisterNatives)(JNIEnv *env, jclass clazz, const JNINativeMethod *methods, jint nMethods);  // 215
  jint (*UnregisterNatives)(JNIEnv *env, jclass clazz);  // 216
  // Each successful enter needs one MonitorExit on the same thread, on error paths too.
  jint (*MonitorEnter)(JNIEnv *env, jobject obj);  // 217
  jint (*MonitorExit)(JNIEnv *env, jobject obj);  // 218
  // vm is an output argument, typed void ** as this header declares no type for the VM interface.
  jint (*GetJavaVM)(JNIEnv *env, void **vm);  // 219
  void (*GetStringRegion)(JNIEnv *env, jstring str, jsize start, jsize len, jchar *buf);  // 220
  // start and len count UTF-16 units although buf receives bytes. One unit can need three bytes,
  // so 10 units may fill 30.
  void (*GetStringUTFRegion)(JNIEnv *env, jstring str, jsize start, jsize len, char *buf);  // 221
  // Until the matching release, the native must not make other JNI calls or block on another
  // thread, because the collector may be held off meanwhile.
  void * (*GetPrimitiveArrayCritical)(JNIEnv *env, jarray array, jboolean *isCopy);  // 222
  void (*ReleasePrimitiveArrayCritical)(JNIEnv *env, jarray array, void *carray, jint mode);  // 223
  const jchar * (*GetStringCritical)(JNIEnv *env, jstring string, jboolean *isCopy);  // 224
  void (*ReleaseStringCritical)(JNIEnv *env, jstring string, const jchar *cstring);  // 225
  // Does not keep the object alive. Before use, take a strong reference with NewLocalRef and test
  // that for null; testing the weak one first leaves a gap in which the object may go.
  jweak (*NewWeakGlobalRef)(JNIEnv *env, jobject obj);  // 226
  void (*DeleteWeakGlobalRef)(JNIEnv *env, jweak ref);  // 227
  jboolean (*ExceptionCheck)(JNIEnv *env);  // 228
  // The buffer wraps the caller's memory without copying, so that memory must stay valid for as
  // long as Java code can reach the buffer. capacity is in bytes.
  jobject (*NewDirectByteBuffer)(JNIEnv *env, void *address, jlong capacity);  // 229
  void * (*GetDirectBufferAddress)(JNIEnv *env, jobject buf);  // 230
  // Gives -1 when buf is not a direct buffer or access is unsupported, so 0 remains a valid
  // capacity.
  jlong (*GetDirectBufferCapacity)(JNIEnv *env, jobject buf);  // 231
  jobjectRefType (*GetObjectRefType)(JNIEnv *env, jobject obj);  // 232
};
// Slots 0 to 232 make 233 pointers, 1864 bytes when a pointer has 8. This catches a missing or
// extra entry, but not two that were swapped.
static_assert(sizeof(JNINativeInterface_) == 233 * sizeof(void *));

// The VM's function table (vm/jni.cpp).
const void *vm_jni_function_table();
// For the collector: the global-reference table's lock, and the object of every global reference
// (the caller holds the lock).
void vm_jni_globals_lock();
void vm_jni_globals_unlock();
// arg is passed through to fn untouched. fn gets the object and not its slot, so it can visit the
// object but cannot redirect the reference.
void vm_for_each_jni_global(void (*fn)(void *obj, void *arg), void *arg);

// Exported names of natives: extern "C" with default visibility so that dlsym finds them.
#define JNIEXPORT extern "C" __attribute__((visibility("default"), used))
#define JNICALL
