// Names of the sub-operation codes, as quadruple reports print them.
#include "op_codes.h"

// Two parallel string tables, indexed directly by operation code, give the long and the short
// spelling of one operation; position is the only link, so 12 yields OPB_DIV here and div in
// opsub_names. A code inserted or moved in the enumeration needs the same edit at the same place
// in both. Too many strings fail to compile, but too few leave null pointers at the end without an
// error.
const char *const OPBU_names[OP_CODE_COUNT] = {
    "(none)",      "OPB_ADD",   "OPB_SUB",    "OPB_MUL",    "OPB_AND",     "OPB_OR",
    "OPB_XOR",     "OPB_MAX",   "OPB_MIN",    "OPB_IEEEREM", "OPB_ATAN2",  "OPB_POW",
    "OPB_DIV",     "OPB_REM",   "OPB_SHL",    "OPB_SHR",    "OPB_USHL",    "OPB_USHR",
    "OPB_ROTL",    "OPB_ROTR",  "OPB_SHLADD", "OPB_UMUL",   "OPB_SCALE",   "OPB_MASK",
    "OPU_NEG",     "OPU_ABS",   "OPU_NOT",    "OPU_SIN",    "OPU_COS",     "OPU_TAN",
    "OPU_ASIN",    "OPU_ACOS",  "OPU_ATAN",   "OPU_EXP",    "OPU_LOG",     "OPU_SQRT",
    "OPU_CEIL",    "OPU_FLOOR", "OPU_RINT",   "OPU_ROUND",  "OPU_BOOLNOT", "OPU_SIG",
    "OPU_x2I",     "OPU_x2UI",  "OPU_x2S",    "OPU_x2C",    "OPU_x2B",     "OPU_x2UB",
    "OPU_x2Z",     "OPU_x2L",   "OPU_x2F",    "OPU_x2D",    "OPU_x2X",     "OPT_xMA",
    "OPT_xMS",     "OPT_xNMA",
};

// Rows here hold nine names against six above, so match entries by index and not by row: x2I is
// the seventh name of its row yet has index 42, as OPU_x2I does.
const char *const opsub_names[OP_CODE_COUNT] = {
    "",      "add",   "sub",    "mul",   "and",     "or",    "xor",   "max",   "min",
    "IErem", "atan2", "pow",    "div",   "rem",     "shl",   "shr",   "ushl",  "ushr",
    "rotl",  "rotr",  "shladd", "umul",  "scale",   "mask",  "neg",   "abs",   "not",
    "sin",   "cos",   "tan",    "asin",  "acos",    "atan",  "exp",   "log",   "sqrt",
    "ceil",  "floor", "rint",   "round", "boolnot", "sig",   "x2I",   "x2UI",  "x2S",
    "x2C",   "x2B",   "x2UB",   "x2Z",   "x2L",     "x2F",   "x2D",   "x2X",   "xma",
    "xms",   "xnma",
};
