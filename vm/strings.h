// Java strings beyond vm/vm.h: direct access to a String's characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/vm.h"

// The characters of a java/lang/String (value + offset) and their count.
const uint16_t *vm_string_chars(void *str);
int32_t vm_string_length(void *str);
// Bytes of the string in modified UTF-8 (without the terminating NUL).
int32_t vm_string_utf_length(void *str);
// Encodes n UTF-16 units as modified UTF-8 into buf (NUL-terminated, truncated to size).
char *vm_utf_from_chars(const uint16_t *chars, int32_t n, char *buf, size_t size);
// Java's String.hashCode of the characters.
int32_t vm_chars_hash(const uint16_t *chars, int32_t n);
// Compares a String with a C string of ASCII characters.
bool vm_string_equals_ascii(void *str, const char *s);

// For the collector: the intern table's lock, and every interned string (the caller holds the
// lock, so that the table does not change while it is read).
void vm_intern_table_lock();
void vm_intern_table_unlock();
void vm_for_each_interned(void (*fn)(void *str, void *arg), void *arg);
