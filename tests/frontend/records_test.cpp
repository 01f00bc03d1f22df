// The check-elision accessors of code attributes and the opcode names.
#include <gtest/gtest.h>

#include <cstring>

#include "bbattr.h"
#include "opcodes.h"

namespace {

using Setter = void (*)(cattr **);

// The apply function is run on a record whose first word is start. Both words leave out the kind
// bits, which the test adds to each side, so a row shows only the opcode and the mark bits.
struct AccessorCase {
  const char *name;
  Setter apply;
  uint32_t start;     // word0 before
  uint32_t expected;  // word0 after
};

// Object_Base_Tested and Array_Base_Tested are one bit: setting either makes both read as set,
// clearing either clears both.
const AccessorCase kAccessors[] = {
    {"set array base target", _Set_Array_Base_Target, OPC_AALOAD, OPC_AALOAD | 0x200000},
    {"set array index target", _Set_Array_Index_Target, OPC_ILOAD, OPC_ILOAD | 0x400000},
    {"set array base tested", _Set_Array_Base_Tested, OPC_IALOAD, OPC_IALOAD | 0x800000},
    {"set object base tested", _Set_Object_Base_Tested, OPC_IGETFIELD, OPC_IGETFIELD | 0x800000},
    {"unset array base tested clears the object mark", _Unset_Array_Base_Tested,
     OPC_IGETFIELD | 0x800000 | 0x1000000, OPC_IGETFIELD | 0x1000000},
    {"unset object base tested clears the array mark", _Unset_Object_Base_Tested,
     OPC_IALOAD | 0x800000 | 0x200000, OPC_IALOAD | 0x200000},
    {"set array index tested", _Set_Array_Index_Tested, OPC_IALOAD, OPC_IALOAD | 0x1000000},
    {"set array type tested", _Set_Array_Type_Tested, OPC_AASTORE, OPC_AASTORE | 0x2000000},
    {"set base and index tested", _Set_Array_Base_Index_Tested, OPC_LALOAD,
     OPC_LALOAD | 0x800000 | 0x1000000},
};

// Each row starts from a zeroed record, so a mark found afterwards came from start or from the
// accessor.
TEST(TestedMarks, AccessorsActOnWordZeroThroughThePointer) {
  for (const AccessorCase &c : kAccessors) {
    SCOPED_TRACE(c.name);
    cattr a;
    memset(&a, 0, sizeof a);
    // A nonzero kind sits beside the opcode and marks, so an accessor that stored a whole word
    // instead of changing its own bit would lose it and fail the comparison.
    a.word0 = c.start | (3u << CA_KIND_SHIFT);
    cattr *p = &a;
    c.apply(&p);
    EXPECT_EQ(a.word0, c.expected | (3u << CA_KIND_SHIFT));
    // The accessors take the address of the pointer, so they could move it; they must leave it on
    // the same record.
    EXPECT_EQ(p, &a);
    EXPECT_EQ(_Is_Array_Base_Tested(&p), _Is_Object_Base_Tested(&p));
    // The queries answer exactly 1 or 0, not the masked bit: with 0x200000 set the result is 1.
    EXPECT_EQ(_Is_Array_Base_Target(&p), (a.word0 & 0x200000) ? 1 : 0);
    EXPECT_EQ(_Is_Array_Index_Target(&p), (a.word0 & 0x400000) ? 1 : 0);
    EXPECT_EQ(_Is_Array_Base_Tested(&p), (a.word0 & 0x800000) ? 1 : 0);
    EXPECT_EQ(_Is_Array_Index_Tested(&p), (a.word0 & 0x1000000) ? 1 : 0);
    EXPECT_EQ(_Is_Array_Type_Tested(&p), (a.word0 & 0x2000000) ? 1 : 0);
  }
}

// The literal numbers pin the numbering itself, since a name looked up through its own enumerator
// would still match if both shifted together.
TEST(Opcodes, NamesFollowTheNumbering) {
  EXPECT_STREQ(OPC_names[OPC_OTHERS], "OPC_OTHERS");
  EXPECT_STREQ(OPC_names[OPC_IINC], "OPC_IINC");
  EXPECT_STREQ(OPC_names[109], "OPC_GOTO");
  EXPECT_STREQ(OPC_names[155], "OPC_CHA_PATCH");
  EXPECT_STREQ(OPC_names[OPC_COUNT - 1], "OPC_PROLOG");
  EXPECT_EQ(OPC_LOOP_JMP, 206);
  EXPECT_EQ(OPC_SYNCENTER, 168);
}

}  // namespace
