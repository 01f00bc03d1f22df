// Operations on condition codes.
#include "codegen/codegen_services.h"
#include "cond_code.h"

uint32_t reverse_cond(uint32_t cond) {
  uint32_t c = cond & COND_MASK;
  uint32_t r;
  switch (c) {
    case COND_EQ: r = COND_NE; break;
    case COND_NE: r = COND_EQ; break;
    case COND_LT: r = COND_GE; break;
    case COND_GE: r = COND_LT; break;
    case COND_LE: r = COND_GT; break;
    case COND_GT: r = COND_LE; break;
    case COND_LTU: r = COND_GEU; break;
    case COND_GEU: r = COND_LTU; break;
    case COND_LEU: r = COND_GTU; break;
    case COND_GTU: r = COND_LEU; break;
    default: r = c; break;
  }
  return (cond & COND_HINT_MASK) | r;
}
