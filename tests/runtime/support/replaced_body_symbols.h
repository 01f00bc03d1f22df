// The replaced library methods' bodies in the runtime library, as the tests call and compare them:
// plain and profiling (_jvmpi) forms, the StringBuffer.append variants by archetype (PPC uni-, PPCMP
// multiprocessor) and write barrier (_wb), their method-block words and size words.
#pragma once
#include <cstdint>

#define STR(s) _vamo_java_lang_String_##s
#define SB(s) _vamo_java_lang_StringBuffer_append_Ljava_lang_String_##s
extern "C" {
void STR(equals_Ljava_lang_Object_2)();
void STR(equals_Ljava_lang_Object_2_jvmpi)();
void STR(indexOf_Ljava_lang_String)();
void STR(indexOf_Ljava_lang_String_jvmpi)();
void STR(indexOf_Ljava_lang_String_int)();
void STR(indexOf_Ljava_lang_String_int_jvmpi)();
void STR(compareTo_Ljava_lang_String)();
void STR(compareTo_Ljava_lang_String_jvmpi)();
void _vamo_java_lang_Integer_equals_Ljava_lang_Object_2();
void _vamo_java_lang_Integer_equals_Ljava_lang_Object_2_jvmpi();
void _vamo_java_util_Random_next_int_PPC();
void _vamo_java_util_Random_next_int_PPC_jvmpi();
void _vamo_java_lang_Class_newInstance2_I_2();
void _vamo_java_lang_Class_newInstance2_I_2_jvmpi();
void SB(PPC)();
void SB(PPC_jvmpi)();
void SB(PPC_wb)();
void SB(PPC_jvmpi_wb)();
void SB(PPCMP)();
void SB(PPCMP_jvmpi)();
void SB(PPCMP_wb)();
void SB(PPCMP_jvmpi_wb)();
extern uint64_t STR(equals_Ljava_lang_Object_2_mb), _vamo_java_util_Random_next_int_mb,
    SB(_mb);
extern const uint32_t STR(indexOf_Ljava_lang_String_size), STR(indexOf_Ljava_lang_String_int_size),
    STR(compareTo_Ljava_lang_String_size), STR(indexOf_Ljava_lang_String_jvmpi_size),
    STR(indexOf_Ljava_lang_String_int_jvmpi_size), STR(compareTo_Ljava_lang_String_jvmpi_size),
    SB(size), SB(jvmpi_size), SB(wb_size), SB(jvmpi_wb_size), _vamo_java_lang_Class_newInstance2_I_2_size,
    _vamo_java_lang_Class_newInstance2_I_2_jvmpi_size;
}
