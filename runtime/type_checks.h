// The slow paths of compiled code's type checks, called from the shared type-check stubs after a
// method's body with the registers the check site set up.
#pragma once

extern "C" {
// checkcast: returns when the cast holds, otherwise raises ClassCastException.
void _jit_checkcast_quick();
// instanceof: the result in r3.
void _jit_is_instance_of_quick();
// Array store: whether the stored object is an instance of the array's element class.
void _jit_aastore_is_instance_of();
}

// Whether the slow paths above are built: until they are, no emitter registers a type-check site
// whose stub would reach them.
extern int jit_type_check_slow_paths_built;
