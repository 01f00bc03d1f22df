// Expression trees of the bytecode-level form and expression removal (see bcopt/expr_tree.h).
#include "bcopt/expr_tree.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "bbattr.h"
#include "bcopt/pass_frame.h"
#include "cattr_forms.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "quadgen/block_edge.h"
#include "runtime/vm_helpers.h"
#include "vmrecords.h"

namespace {

// Rebuilds the expression tree behind a stack value from the bytecode records, so that an unneeded
// computation can be turned into no-operations without losing its effects. create_tree walks a
// block backwards, which makes operand 0 the value on top of the stack, and gathers its findings
// in the flags of one BcTreeCtxT shared by the whole walk. Delete_BytecodeTree runs that walk as a
// test and only then hands the operands to delete_tree, which leaves a node marked TREE_EFFECT and
// everything below it. Nodes point at the block's own records, so a tree is valid only while those
// records stay in place. show_tree prints a tree as text.
constexpr uint16_t kNoLocal = 0xffff;

bool is_load(unsigned op) {
  return op == OPC_ILOAD || op == OPC_FLOAD || op == OPC_ALOAD || op == OPC_LLOAD || op == OPC_DLOAD;
}
bool is_getstatic(unsigned op) { return op >= OPC_IGETSTATIC && op <= OPC_AGETSTATIC; }
bool is_getfield(unsigned op) { return op >= OPC_IGETFIELD && op <= OPC_AGETFIELD; }

// Delete_Load and Delete_IINC address a record by block id and index, while a node keeps a pointer
// into the block's record array.
uint32_t index_in_block(const BcTreeT *node) { return uint32_t(node->position - node->block->cattr); }

// An allocation is an effect when its reference is unresolved or its class's allocation word is
// non-zero; and when the class is not known to be initialised and has no method block to carry
// its initialisation record (removing the allocation must leave the class initialisation).
bool new_has_effect(const bbattr *block, const cattr *c) {
  if (c->word0 & CA_UNRESOLVED) return true;
  ClassBlock *cb = bc_allocated_class(block, c);
  if (!cb || cb->alloc_word != 0) return true;
  return !cb->methods && !bc_class_initialised(cb);
}

// A static read initialises its class and can raise a linkage or initialisation error: it is
// free of effects only when it is resolved, its field is not volatile and its class is already
// initialised.
bool getstatic_has_effect(const cattr *c) {
  if (c->word0 & CA_UNRESOLVED) return true;
  const auto *fb = reinterpret_cast<const FieldBlock *>(c->ref);
  if (!fb || !fb->clazz || (fb->access & ACC_VOLATILE)) return true;
  return !bc_class_initialised(fb->clazz);
}

// The value of a constant divisor: an int's constant is the value; a long's is 0 (lconst_0), all
// ones (lconst_1) or the address of its constant-pool slot.
int64_t long_constant(const cattr *c) {
  // The two marker values must be tested before the last line, because neither is an address that
  // could be dereferenced.
  if (c->constant == 0) return 0;
  if (c->constant == ~uint64_t(0)) return 1;
  return *reinterpret_cast<const int64_t *>(c->constant);
}
// A divisor that is not a constant counts as possibly zero, so the division keeps its effect.
bool nonzero_divisor(const cattr *c) {
  switch (cattr_opcode(c)) {
    case OPC_ICONST: case OPC_FCONST: case OPC_DCONST: return c->constant != 0;
    case OPC_LCONST: return long_constant(c) != 0;
    default: return false;
  }
}

// The two failing shapes differ only in the position create_tree returns: just after the record
// for FAIL_STORE, at the record itself for FAIL.
enum Shape { LEAF, OPERANDS, FAIL_STORE, FAIL };

struct Row {
  Shape shape;
  // -1 marks an invoke, whose number of argument words create_tree reads from the record instead.
  int32_t count;    // operands
  uint32_t flags;   // TREE_EFFECT, TREE_WIDE of the node itself (besides what it inherits)
  bool inherits;    // the node takes its parent's TREE_EFFECT
  // Set only where create_tree can mark the node itself by row or as a division; leaves and
  // instanceof report through effect(), and the remaining operators can only inherit a mark.
  bool reports;     // the node's effect is reported to the context
};

// Anything not listed, the compares among them, makes the walk fail. Delete_BytecodeTree still
// accepts a compare as the root, because the root does not pass through this table.
Row row_of(unsigned op) {
  switch (op) {
    case OPC_ILOAD: case OPC_FLOAD: case OPC_ALOAD:
    case OPC_ICONST: case OPC_FCONST: case OPC_SCONST: case OPC_ACONST: case OPC_DUP:
    case OPC_IGETSTATIC: case OPC_FGETSTATIC: case OPC_AGETSTATIC: case OPC_NEW: case OPC_POPN:
      return {LEAF, 0, 0, true, false};
    case OPC_LLOAD: case OPC_DLOAD: case OPC_LCONST: case OPC_DCONST: case OPC_LGETSTATIC:
    case OPC_DGETSTATIC:
      return {LEAF, 0, TREE_WIDE, true, false};
    case OPC_ISTORE: case OPC_LSTORE: case OPC_FSTORE: case OPC_DSTORE: case OPC_ASTORE:
      return {FAIL_STORE, 0, 0, false, false};
    case OPC_IOP2: case OPC_FOP2:
      return {OPERANDS, 2, 0, true, true};
    case OPC_LOP2: case OPC_DOP2:
      return {OPERANDS, 2, TREE_WIDE, true, true};
    case OPC_LOP15:
      return {OPERANDS, 2, TREE_WIDE, true, false};
    case OPC_IOP1: case OPC_FOP1: case OPC_INSTANCEOF: case OPC_I2F: case OPC_L2I: case OPC_L2F:
    case OPC_F2I: case OPC_D2I: case OPC_D2F:
      return {OPERANDS, 1, 0, true, false};
    case OPC_LOP1: case OPC_DOP1: case OPC_I2L: case OPC_I2D: case OPC_L2D: case OPC_F2L:
    case OPC_F2D: case OPC_D2L:
      return {OPERANDS, 1, TREE_WIDE, true, false};
    case OPC_IALOAD: case OPC_FALOAD: case OPC_AALOAD:
      return {OPERANDS, 2, TREE_EFFECT, false, true};
    case OPC_LALOAD: case OPC_DALOAD:
      return {OPERANDS, 2, TREE_EFFECT | TREE_WIDE, false, true};
    case OPC_CHECKCAST: case OPC_ARRAYLENGTH: case OPC_NEWARRAY: case OPC_ANEWARRAY:
    case OPC_IGETFIELD: case OPC_FGETFIELD: case OPC_AGETFIELD:
      return {OPERANDS, 1, TREE_EFFECT, false, true};
    case OPC_LGETFIELD: case OPC_DGETFIELD:
      return {OPERANDS, 1, TREE_EFFECT | TREE_WIDE, false, true};
    case OPC_IINVOKE: case OPC_FINVOKE: case OPC_AINVOKE:
      return {OPERANDS, -1, TREE_EFFECT, false, true};
    case OPC_LINVOKE: case OPC_DINVOKE:
      return {OPERANDS, -1, TREE_EFFECT | TREE_WIDE, false, true};
    default:
      return {FAIL, 0, 0, false, false};
  }
}

// For a node with operands this must run before they are built, since they copy the mark from
// their parent at creation.
void effect(BcTreeCtxT *ctx, BcTreeT *node) {
  node->flags |= TREE_EFFECT;
  ctx->flags |= TREE_CTX_EFFECT;
}

bool in_block(const bbattr *b, cattr **p) { return p >= b->cattr && p < b->cattr + b->n_cattr; }

void note_nops_left(minfo *mi) {
  // Without a dfinfo there is nowhere to record this, and the no-operations simply stay in the
  // block.
  if (mi->dfinfo) mi->dfinfo->flags |= BCDF_NOPS_LEFT;
}

// The leaves.
cattr **leaf(minfo *mi, BcTreeCtxT *ctx, BcTreeT *node, cattr **p) {
  cattr *c = *p;
  const unsigned op = cattr_opcode(c);
  if (is_load(op)) {
    if (c->subop_h0 == ctx->local) {
      ctx->flags |= TREE_CTX_FOUND;
      // The tracked local is needed by something that has to stay, so the walk cannot treat this
      // use as removable.
      if (node->flags & TREE_EFFECT) ctx->flags |= TREE_CTX_FAILED;
      // Hands the caller the address of the load's reference word, not a copy. RC_INLINE_A tells
      // whether that word holds one definition inline, which is passed on as TREE_CTX_SINGLE_DEF.
      ctx->chain = &c->slot[0].value;
      if (c->word0 & RC_INLINE_A) ctx->flags |= TREE_CTX_SINGLE_DEF;
    }
  } else if (is_getstatic(op)) {
    if (getstatic_has_effect(c)) effect(ctx, node);
  } else if (op == OPC_ACONST) {
    // Only the context is marked. delete_tree may still remove the node, but Delete_BytecodeTree
    // refuses a tree that has such a constant as an operand.
    ctx->flags |= TREE_CTX_EFFECT;
  } else if (op == OPC_NEW) {
    if (new_has_effect(node->block, c)) effect(ctx, node);
  } else if (op == OPC_POPN) {
    // An allocation whose fresh reference was duplicated and null-checked by a one-word pop: the
    // pair goes, the node describes the allocation.
    cattr **d = p - 1, **n = p - 2;
    // Testing n is enough for d as well, since d lies between n and p. The three records must be
    // adjacent: even a no-operation between them makes the match fail.
    if (c->subop_h0 != 1 || !in_block(node->block, n) || cattr_opcode(*d) != OPC_DUP ||
        cattr_opcode(*n) != OPC_NEW) {
      ctx->flags |= TREE_CTX_FAILED;
      return p;
    }
    make_nop_cattr(*d);
    make_nop_cattr(c);
    note_nops_left(mi);
    // Moving the node down to the allocation makes the returned position the lowest record of the
    // group, so the parent looks for its next operand below the allocation.
    node->position = n;
    if (new_has_effect(node->block, *n)) effect(ctx, node);
    return n;
  }
  return p;
}

}  // namespace

// Nodes come from the pass's work memory and are not freed one by one. Zeroing makes a new node a
// leaf, with count 0 and no operand array.
BcTreeT *alloc_TREE(minfo *mi) {
  auto *t = static_cast<BcTreeT *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(BcTreeT)));
  if (t) memset(t, 0, sizeof *t);
  return t;
}

BcTreeT **alloc_nargs(minfo *mi, int32_t n) {
  const uint64_t bytes = uint64_t(n > 0 ? n : 0) * sizeof(BcTreeT *);
  // At least 8 bytes are requested even for no operands, as for a call without arguments, so that
  // a null result means only that memory ran out.
  auto **a = static_cast<BcTreeT **>(jit_wmem_alloc(0, mi->wmem_pass, bytes ? bytes : 8));
  if (a) memset(a, 0, bytes ? bytes : 8);
  return a;
}

// Builds the tree of the value produced at or before p, stores it in parent->operands[k] and
// returns its lowest record; the next operand is sought one below that. With aload 1 at index 4,
// iload 2 at 5 and iaload at 6, a call for 6 builds operand 0 from 5 and operand 1 from 4, and
// returns 4. After a failure the position may lie before the block and the operand may be null, so
// callers test TREE_CTX_FAILED first.
cattr **create_tree(minfo *mi, BcTreeCtxT *ctx, BcTreeT *parent, int32_t k, cattr **p) {
  bbattr *block = parent->block;
  // 1. Increments and no-operations are stack-neutral.
  while (p >= block->cattr && (cattr_opcode(*p) == OPC_IINC || cattr_is_nop(*p))) p--;
  if (p < block->cattr) {
    ctx->flags |= TREE_CTX_FAILED;
    return p;
  }
  // 2.
  cattr *c = *p;
  const unsigned op = cattr_opcode(c);
  const Row row = row_of(op);
  if (row.shape == FAIL_STORE) {
    // A store yields no value, so the walk has run into the preceding statement without finding
    // the operand.
    ctx->flags |= TREE_CTX_FAILED;
    return p + 1;
  }
  if (row.shape == FAIL) {
    ctx->flags |= TREE_CTX_FAILED;
    return p;
  }
  BcTreeT *node = alloc_TREE(mi);
  if (!node) {
    ctx->flags |= TREE_CTX_FAILED;
    return p;
  }
  node->block = block;
  node->position = p;
  // The operands of a node that must stay are needed to compute it, so the mark flows down the
  // tree.
  node->flags = row.flags | (row.inherits ? parent->flags & TREE_EFFECT : 0);
  parent->operands[k] = node;
  if (row.shape == LEAF) return leaf(mi, ctx, node, p);

  // An unresolved instanceof resolves its class: an effect.
  if (op == OPC_INSTANCEOF && (c->word0 & CA_UNRESOLVED)) effect(ctx, node);
  const bool divide = (op == OPC_IOP2 || op == OPC_LOP2 || op == OPC_FOP2 || op == OPC_DOP2) &&
                      (c->subop_h0 == OPB_DIV || c->subop_h0 == OPB_REM);
  if (divide) node->flags |= TREE_EFFECT;
  // For an invoke this is a count of words, an upper bound on the operands; it shrinks below as
  // wide ones are found.
  int32_t count = row.count >= 0 ? row.count : int32_t(c->subop_h1 & 0xff);
  node->count = count;
  node->operands = alloc_nargs(mi, count);
  if (!node->operands) {
    ctx->flags |= TREE_CTX_FAILED;
    return p;
  }
  const bool invoke = row.count < 0;
  cattr **q = p;
  for (int32_t i = 0; i < count; i++) {
    q = create_tree(mi, ctx, node, i, q - 1);
    if (ctx->flags & TREE_CTX_FAILED) return q;
    BcTreeT *o = node->operands[i];
    // Operand 0 is the divisor, as it was pushed last. The mark has to go before operand 1 is
    // built, or the dividend would inherit it: in iload 1, iconst 2, irem the constant 2 clears it
    // and the load of local 1 is created unmarked.
    if (i == 0 && divide && o && nonzero_divisor(*o->position)) {
      node->flags &= ~TREE_EFFECT;
      o->flags &= ~TREE_EFFECT;
    }
    // A wide argument fills two of the counted words. For an int on top of a long the count starts
    // at 3, drops to 2 at the long, and the loop ends with two operands; the third array entry
    // stays null.
    if (invoke && o && (o->flags & TREE_WIDE)) count--;
  }
  node->count = count;
  if (is_getfield(op)) {
    // A field of the receiver cannot raise: local 0 holds it unless the code stores into slot 0.
    BcTreeT *o = node->operands[0];
    if (!(mi->mb->access & ACC_STATIC) && !(mi->flags & MI_NO_PRIVATIZE) &&
        !(c->word0 & CA_UNRESOLVED) && o && cattr_opcode(*o->position) == OPC_ALOAD &&
        (*o->position)->subop_h0 == 0) {
      node->flags &= ~TREE_EFFECT;
      o->flags &= ~TREE_EFFECT;
    }
  } else if (op == OPC_NEWARRAY || op == OPC_ANEWARRAY) {
    BcTreeT *o = node->operands[0];
    // Only a negative length makes a resolved array allocation raise, so a constant such as 4
    // leaves it removable.
    if (!(c->word0 & CA_UNRESOLVED) && o && cattr_opcode(*o->position) == OPC_ICONST &&
        int64_t((*o->position)->constant) >= 0) {
      node->flags &= ~TREE_EFFECT;
      o->flags &= ~TREE_EFFECT;
    }
  }
  // Tested after the exemptions above, so a division by a non-zero constant or a field read of the
  // receiver does not mark the context.
  if (row.reports && (node->flags & TREE_EFFECT)) ctx->flags |= TREE_CTX_EFFECT;
  return q;
}

// Removes a tree from the top down. Loads and increments are passed on in every mode, while other
// records change only in mode 1.
void delete_tree(minfo *mi, BcTreeT *node, int mode) {
  // Stopping here also keeps the operands, whose values the node still consumes. A caller that
  // needs the whole tree gone must check the context's flags first, as Delete_BytecodeTree does.
  if (!node || (node->flags & TREE_EFFECT)) return;
  cattr *c = *node->position;
  const unsigned op = cattr_opcode(c);
  const uint32_t block = node->block->id, index = index_in_block(node);
  if (is_load(op)) {
    Delete_Load(mi, block, index, mode);
  } else if (op == OPC_IINC) {
    Delete_IINC(mi, block, index, mode);
  } else if (mode == 1) {
    if (op == OPC_NEW) {
      ClassBlock *cb = bc_allocated_class(node->block, c);
      // An uninitialised class that gets this far has a method block, because new_has_effect marks
      // the allocation as an effect otherwise.
      if (cb && bc_class_initialised(cb)) {
        make_nop_cattr(c);
      } else {
        // The class still has to be initialised here: a class-initialisation record whose
        // sub-operation word holds the class's initialisation word (its first method block,
        // whose first word names the class).
        cattr_empty(c);
        c->word0 = OPC_OTHERS | (3u << CA_KIND_SHIFT);
        c->subop = cb ? reinterpret_cast<uint64_t>(cb->methods) : 0;
      }
    } else {
      make_nop_cattr(c);
    }
    note_nops_left(mi);
  }
  for (int32_t i = 0; i < node->count; i++) delete_tree(mi, node->operands[i], mode);
}

// Returns 1 when the value produced at record i of block b can be dropped along with its operands,
// and 0 when it cannot or the position is invalid. Only act 1 removes it; with another act the
// answer is just a test.
uint64_t Delete_BytecodeTree(minfo *mi, int64_t b, int64_t i, int64_t act) {
  // 1.
  if (b < 0 || uint64_t(b) >= mi->n_bb) return 0;
  bbattr *block = mi->bbattr[b];
  if ((block->flags & BB_DELETED) || i < 0 || uint64_t(i) >= block->n_cattr) return 0;
  // 2.
  cattr **p = &block->cattr[i];
  cattr *c = *p;
  const unsigned op = cattr_opcode(c);
  int32_t count;
  switch (op) {
    case OPC_ILOAD: case OPC_LLOAD: case OPC_FLOAD: case OPC_DLOAD: case OPC_ALOAD:
      if (act == 1) Delete_Load(mi, uint32_t(b), uint32_t(i), 1);
      return 1;
    case OPC_IGETSTATIC: case OPC_LGETSTATIC: case OPC_FGETSTATIC: case OPC_DGETSTATIC:
    case OPC_AGETSTATIC:
      if (getstatic_has_effect(c)) return 0;
      [[fallthrough]];
    case OPC_ICONST: case OPC_LCONST: case OPC_FCONST: case OPC_DCONST: case OPC_ACONST:
    case OPC_SCONST:
      if (act == 1) {
        make_nop_cattr(c);
        note_nops_left(mi);
      }
      return 1;
    case OPC_IINC:
      if (act == 1) Delete_IINC(mi, uint32_t(b), uint32_t(i), 1);
      return 1;
    case OPC_ISTORE: case OPC_LSTORE: case OPC_FSTORE: case OPC_DSTORE: case OPC_ASTORE:
    case OPC_POP:
      // The callers hand in the producer of a stack value; a store or a pop produces none.
      assert(!"Delete_BytecodeTree reached through a store or a pop");
      count = 1;
      break;
    case OPC_IOP1: case OPC_LOP1: case OPC_FOP1: case OPC_DOP1: case OPC_ICMP1: case OPC_CHECKCAST:
    case OPC_INSTANCEOF: case OPC_IGETFIELD: case OPC_LGETFIELD: case OPC_FGETFIELD:
    case OPC_DGETFIELD: case OPC_AGETFIELD: case OPC_NEWARRAY: case OPC_ANEWARRAY:
    case OPC_ARRAYLENGTH:
      count = 1;
      break;
    case OPC_IPUTFIELD: case OPC_APUTFIELD: case OPC_POP2:
      assert(!"Delete_BytecodeTree reached through a field store or a pop");
      count = 2;
      break;
    case OPC_IOP2: case OPC_LOP2: case OPC_LOP15: case OPC_FOP2: case OPC_DOP2: case OPC_ICMP2:
    case OPC_IALOAD: case OPC_LALOAD: case OPC_FALOAD: case OPC_DALOAD: case OPC_AALOAD:
      count = 2;
      break;
    default:
      // The conversions form one run of opcodes, each taking one value. All other roots are
      // refused, including an allocation or a call, although create_tree accepts both as operands.
      if (op >= OPC_I2L && op <= OPC_D2F) {
        count = 1;
        break;
      }
      return 0;
  }
  // The tree test: the operands from the entry before c downwards; only their effects decide.
  BcTreeT *root = alloc_TREE(mi);
  if (!root) return 0;
  root->block = block;
  root->position = p;
  root->count = count;
  root->operands = alloc_nargs(mi, count);
  if (!root->operands) return 0;
  // Local numbers end at 65534, so no load matches kNoLocal and the walk looks for effects alone.
  BcTreeCtxT ctx{kNoLocal, 0, nullptr};
  cattr **q = p;
  for (int32_t k = 0; k < count; k++) {
    q = create_tree(mi, &ctx, root, k, q - 1);
    if (ctx.flags & TREE_CTX_FAILED) break;
    // One long or double fills both words that the pop takes, so there is no second operand to
    // look for.
    if (k == 0 && op == OPC_POP2 && (root->operands[0]->flags & TREE_WIDE)) {
      count = 1;
      root->count = 1;
    }
  }
  // Nothing has been passed to delete_tree yet, so a refusal cannot leave an expression half
  // removed.
  if (ctx.flags & (TREE_CTX_EFFECT | TREE_CTX_FAILED)) return 0;
  if (act == 1) {
    make_nop_cattr(c);
    note_nops_left(mi);
    for (int32_t k = 0; k < root->count; k++) delete_tree(mi, root->operands[k], 1);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------

namespace {

char type_letter(unsigned op) {
  switch (op) {
    case OPC_ILOAD: case OPC_ISTORE: case OPC_IOP1: case OPC_IOP2: return 'I';
    case OPC_LLOAD: case OPC_LSTORE: case OPC_LOP1: case OPC_LOP2: case OPC_LOP15: return 'L';
    case OPC_FLOAD: case OPC_FSTORE: case OPC_FOP1: case OPC_FOP2: return 'F';
    case OPC_DLOAD: case OPC_DSTORE: case OPC_DOP1: case OPC_DOP2: return 'D';
    default: return 'A';
  }
}

// A null result makes format print the opcode number instead.
const char *named(unsigned op) {
  switch (op) {
    case OPC_NEW: return "NEW ";
    case OPC_CHECKCAST: return "CHECKCAST ";
    case OPC_INSTANCEOF: return "INSTANCEOF ";
    case OPC_IGETFIELD: return "IGetF ";
    case OPC_LGETFIELD: return "LGetF ";
    case OPC_FGETFIELD: return "FGetF ";
    case OPC_DGETFIELD: return "DGetF ";
    case OPC_AGETFIELD: return "AGetF ";
    case OPC_IGETSTATIC: return "IGetS ";
    case OPC_LGETSTATIC: return "LGetS ";
    case OPC_FGETSTATIC: return "FGetS ";
    case OPC_DGETSTATIC: return "DGetS ";
    case OPC_AGETSTATIC: return "AGetS ";
    case OPC_NEWARRAY: return "NEWARRAY ";
    case OPC_ANEWARRAY: return "ANEWARRAY ";
    case OPC_ARRAYLENGTH: return "ARRAYLENGTH ";
    case OPC_IALOAD: return "IALOAD ";
    case OPC_LALOAD: return "LALOAD ";
    case OPC_FALOAD: return "FALOAD ";
    case OPC_DALOAD: return "DALOAD ";
    case OPC_AALOAD: return "AALOAD ";
    case OPC_ICONST: return "ICONST ";
    case OPC_LCONST: return "LCONST ";
    case OPC_FCONST: return "FCONST ";
    case OPC_DCONST: return "DCONST ";
    case OPC_ACONST: return "ACONST ";
    case OPC_SCONST: return "SCONST ";
    case OPC_I2L: return "I2L ";
    case OPC_I2F: return "I2F ";
    case OPC_I2D: return "I2D ";
    case OPC_L2I: return "L2I ";
    case OPC_L2F: return "L2F ";
    case OPC_L2D: return "L2D ";
    case OPC_F2I: return "F2I ";
    case OPC_F2L: return "F2L ";
    case OPC_F2D: return "F2D ";
    case OPC_D2I: return "D2I ";
    case OPC_D2L: return "D2L ";
    case OPC_D2F: return "D2F ";
    case OPC_POP: return "POP ";
    case OPC_POP2: return "POP2 ";
    case OPC_DUP: return "DUP ";
    case OPC_ICMP1: return "ICMP1 ";
    case OPC_ICMP2: return "ICMP2 ";
    case OPC_IINVOKE: case OPC_LINVOKE: case OPC_FINVOKE: case OPC_DINVOKE: case OPC_AINVOKE:
      return "INVOKE ";
    default: return nullptr;
  }
}

// Writes the node before its operands, and operand 0 first, so the top of the stack comes before
// the deeper value: aload 1, iload 2, iaload prints as "IALOAD I2 A1 ".
void format(std::string &s, const BcTreeT *node) {
  if (!node) return;
  const cattr *c = *node->position;
  const unsigned op = cattr_opcode(c);
  char buf[48];
  if (is_load(op)) {
    snprintf(buf, sizeof buf, "%c%u ", type_letter(op), c->subop_h0);
  } else if (op == OPC_ISTORE || op == OPC_LSTORE || op == OPC_FSTORE || op == OPC_DSTORE ||
             op == OPC_ASTORE) {
    snprintf(buf, sizeof buf, "%cS%u ", type_letter(op), c->subop_h0);
  } else if (op == OPC_IINC) {
    snprintf(buf, sizeof buf, "IINC %u ", c->subop_h0);
  } else if (op == OPC_IOP2 || op == OPC_LOP2 || op == OPC_LOP15 || op == OPC_FOP2 ||
             op == OPC_DOP2) {
    const unsigned sub = c->subop_h0;
    // The range test keeps an unexpected sub-operation from indexing outside opsub_names.
    if (sub >= OPB_ADD && sub <= OPB_MASK) snprintf(buf, sizeof buf, "%c%s ", type_letter(op), opsub_names[sub]);
    else snprintf(buf, sizeof buf, "OP2-\?\?\? ");
  } else if (op == OPC_IOP1 || op == OPC_LOP1 || op == OPC_FOP1 || op == OPC_DOP1) {
    const unsigned sub = c->subop_h0;
    if (sub >= OPU_NEG && sub <= OPU_x2X) snprintf(buf, sizeof buf, "%c%s ", type_letter(op), opsub_names[sub]);
    else snprintf(buf, sizeof buf, "OP1-\?\?\? ");
  } else if (const char *n = named(op)) {
    snprintf(buf, sizeof buf, "%s", n);
  } else {
    // The question marks are escaped because two of them followed by an opening parenthesis form a
    // trigraph, which would turn into a bracket.
    snprintf(buf, sizeof buf, "\?\?\?(%u) ", op);
  }
  s += buf;
  for (int32_t i = 0; i < node->count; i++) format(s, node->operands[i]);
}

}  // namespace

// Returns the length of the full text without its terminator, even when buf was too small and the
// text was cut. A null buf or size 0 therefore measures the text, and a null node gives 0.
size_t show_tree(char *buf, size_t size, const BcTreeT *node) {
  std::string s;
  format(s, node);
  if (buf && size) snprintf(buf, size, "%s", s.c_str());
  return s.size();
}
