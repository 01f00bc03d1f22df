// Stand-ins for the parts of the VM that later changes provide. Each one fails its stage.
#include <cstdio>

#include "vm/vm.h"
