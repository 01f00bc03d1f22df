// System properties: the VM's defaults and the -D options of the command line.
#pragma once

// Sets a property (later settings replace earlier ones).
void vm_set_property(const char *key, const char *value);
// The value, or 0 when absent.
const char *vm_get_property(const char *key);
// Fills the defaults the class library expects (class path from `class_path`).
void vm_default_properties(const char *class_path);
// Iteration in insertion order: index 0.., 0 key past the end.
const char *vm_property_key(int i);
const char *vm_property_value(int i);
