// Instruction words for hand-assembled fixtures of the trap tests: the trap forms of the trap
// protocol, the divides, and the few ordinary instructions a fixture method needs. Each builder is
// pinned by a word the real assembler produced (powerpc64-linux-gnu-as, objdump).
#pragma once
#include <cstdint>

namespace words {

// Packs opcode, two registers and a 16-bit immediate. A negative d keeps its two's complement low
// half, so -256 becomes 0xff00; a value beyond 16 bits is cut without notice. Register numbers are
// not masked, so one above 31 would spill into the neighbouring field.
constexpr uint32_t d_form(uint32_t op, uint32_t rt, uint32_t ra, int32_t d) {
  return op << 26 | rt << 21 | ra << 16 | (static_cast<uint32_t>(d) & 0xffff);
}
// The extended opcode sits above bit 0, the record bit, which stays clear here. For td(1, 14, 1)
// the parts are 0x7c000000, 0x200000, 0xe0000, 0x800 and 68 << 1 = 0x88, together 0x7c2e0888.
constexpr uint32_t x_form(uint32_t xo, uint32_t rt, uint32_t ra, uint32_t rb) {
  return 31u << 26 | rt << 21 | ra << 16 | rb << 11 | xo << 1;
}

// Traps.
constexpr uint32_t twi(uint32_t to, uint32_t ra, int32_t si) { return d_form(3, to, ra, si); }
// The condition mask takes the place of the target register: 16 is signed less, 8 signed greater,
// 4 equal, 2 unsigned less and 1 unsigned greater. Masks add up, so 5 traps on unsigned greater or
// equal.
constexpr uint32_t tdi(uint32_t to, uint32_t ra, int32_t si) { return d_form(2, to, ra, si); }
constexpr uint32_t tw(uint32_t to, uint32_t ra, uint32_t rb) { return x_form(4, to, ra, rb); }
constexpr uint32_t td(uint32_t to, uint32_t ra, uint32_t rb) { return x_form(68, to, ra, rb); }

// Divides.
constexpr uint32_t divide(uint32_t xo, uint32_t rt, uint32_t ra, uint32_t rb, bool oe, bool rc) {
  // oe sets bit 10, which makes the divide record overflow in XER, and rc sets bit 0, which
  // records the result in CR0. Both together turn 0x7c642bd6 into 0x7c642fd7.
  return 31u << 26 | rt << 21 | ra << 16 | rb << 11 | (oe ? 1u << 10 : 0) | xo << 1 | (rc ? 1 : 0);
}
constexpr uint32_t divw(uint32_t rt, uint32_t ra, uint32_t rb) { return divide(491, rt, ra, rb, false, false); }
constexpr uint32_t divd(uint32_t rt, uint32_t ra, uint32_t rb) { return divide(489, rt, ra, rb, false, false); }
constexpr uint32_t divwo_dot(uint32_t rt, uint32_t ra, uint32_t rb) { return divide(491, rt, ra, rb, true, true); }

// Loads, stores, moves.
constexpr uint32_t li(uint32_t rt, int32_t v) { return d_form(14, rt, 0, v); }
// With ra = 0 the processor adds to the constant zero and not to r0, which is why li is this same
// encoding. The loads and stores below treat a base of 0 the same way.
constexpr uint32_t addi(uint32_t rt, uint32_t ra, int32_t v) { return d_form(14, rt, ra, v); }
// The shifted value is sign-extended to 64 bits: lis 5,-32768 leaves 0xffffffff80000000.
constexpr uint32_t lis(uint32_t rt, int32_t v) { return d_form(15, rt, 0, v); }
// Logical immediates name the source in the first register field and the destination in the
// second, so the arguments swap on the way into d_form. The immediate is zero-extended and leaves
// the upper bits of the source alone.
constexpr uint32_t ori(uint32_t ra, uint32_t rs, uint32_t v) { return d_form(24, rs, ra, static_cast<int32_t>(v)); }
constexpr uint32_t oris(uint32_t ra, uint32_t rs, uint32_t v) { return d_form(25, rs, ra, static_cast<int32_t>(v)); }
// This is rldicr ra,rs,32,31: the low half moves up and the low 32 bits become zero. The constant
// holds the shift, the mask end and the extended opcode.
constexpr uint32_t sldi32(uint32_t ra, uint32_t rs) { return 30u << 26 | rs << 21 | ra << 16 | 0x7c6; }
// The low two bits of the displacement field select the instruction variant and must be zero for
// std and ld. The displacement therefore has to be a multiple of 4; 6 would be encoded as 4.
constexpr uint32_t std_(uint32_t rs, int32_t d, uint32_t ra) { return d_form(62, rs, ra, d & ~3); }
constexpr uint32_t ld(uint32_t rt, int32_t d, uint32_t ra) { return d_form(58, rt, ra, d & ~3); }
constexpr uint32_t stw(uint32_t rs, int32_t d, uint32_t ra) { return d_form(36, rs, ra, d); }
constexpr uint32_t lwz(uint32_t rt, int32_t d, uint32_t ra) { return d_form(32, rt, ra, d); }
constexpr uint32_t lbz(uint32_t rt, int32_t d, uint32_t ra) { return d_form(34, rt, ra, d); }
constexpr uint32_t stb(uint32_t rs, int32_t d, uint32_t ra) { return d_form(38, rs, ra, d); }
constexpr uint32_t stfd(uint32_t fs, int32_t d, uint32_t ra) { return d_form(54, fs, ra, d); }
constexpr uint32_t lfd(uint32_t ft, int32_t d, uint32_t ra) { return d_form(50, ft, ra, d); }
// A move is or ra,rs,rs, so the source fills both operand fields.
constexpr uint32_t mr(uint32_t ra, uint32_t rs) { return x_form(444, rs, ra, rs); }
// In this group the base word has register field 0, and the register number is merged in at bit
// 21.
constexpr uint32_t mflr(uint32_t rt) { return 0x7c0802a6 | rt << 21; }
constexpr uint32_t mtlr(uint32_t rs) { return 0x7c0803a6 | rs << 21; }
constexpr uint32_t mfctr(uint32_t rt) { return 0x7c0902a6 | rt << 21; }
constexpr uint32_t mtctr(uint32_t rs) { return 0x7c0903a6 | rs << 21; }
constexpr uint32_t mfxer(uint32_t rt) { return 0x7c0102a6 | rt << 21; }
constexpr uint32_t mtxer(uint32_t rs) { return 0x7c0103a6 | rs << 21; }
constexpr uint32_t mfcr(uint32_t rt) { return 0x7c000026 | rt << 21; }
// mtcr is mtcrf with all eight field-mask bits set, so the whole CR is replaced.
constexpr uint32_t mtcr(uint32_t rs) { return 0x7c0ff120 | rs << 21; }
// Branches by a byte distance.
constexpr uint32_t b(int32_t distance) { return 18u << 26 | (static_cast<uint32_t>(distance) & 0x3fffffc); }
constexpr uint32_t bl(int32_t distance) { return b(distance) | 1; }
// Decrements CTR and branches while it is not zero. The distance field is 16 bits, so the reach is
// 32 KB either way; -16 is encoded as 0xfff0.
constexpr uint32_t bdnz(int32_t distance) { return 0x42000000u | (static_cast<uint32_t>(distance) & 0xfffc); }
constexpr uint32_t kBlr = 0x4e800020;
constexpr uint32_t kBctrl = 0x4e800421;
constexpr uint32_t kNop = 0x60000000;
constexpr uint32_t kAdd = 0x7c432214;  // add 2,3,4

// These checks run at compile time, so a shifted field or swapped operand stops the build before a
// test can execute a wrong word.
static_assert(tdi(4, 3, 0) == 0x08830000);        // tdeqi 3,0
static_assert(tw(5, 3, 4) == 0x7ca32008);         // twlge 3,4
static_assert(td(1, 14, 1) == 0x7c2e0888);        // td 1,14,1 (tdlgt)
static_assert(divw(3, 4, 5) == 0x7c642bd6);       // divw 3,4,5
static_assert(divd(3, 4, 5) == 0x7c642bd2);       // divd 3,4,5
static_assert(divwo_dot(3, 4, 5) == 0x7c642fd7);  // divwo. 3,4,5
static_assert(li(0, 0x4011) == 0x38004011);       // li 0,16401
static_assert(addi(1, 1, -256) == 0x3821ff00);    // addi 1,1,-256
static_assert(lis(5, -32768) == 0x3ca08000);      // lis 5,-32768
static_assert(ori(5, 5, 0xabcd) == 0x60a5abcd);   // ori 5,5,0xabcd
static_assert(oris(5, 5, 0x1234) == 0x64a51234);  // oris 5,5,0x1234
static_assert(sldi32(5, 5) == 0x78a507c6);        // sldi 5,5,32
// A negative displacement checks both the 16-bit cut and the clear variant bits: -8 becomes
// 0xfff8.
static_assert(std_(15, -8, 1) == 0xf9e1fff8);     // std 15,-8(1)
static_assert(ld(15, -8, 1) == 0xe9e1fff8);       // ld 15,-8(1)
static_assert(stfd(14, -200, 15) == 0xd9cfff38);  // stfd 14,-200(15)
static_assert(lfd(14, -200, 15) == 0xc9cfff38);   // lfd 14,-200(15)
static_assert(lbz(5, 112, 16) == 0x88b00070);     // lbz 5,112(16)
static_assert(lwz(5, 0x228, 16) == 0x80b00228);   // lwz 5,552(16)
static_assert(stw(5, 8, 3) == 0x90a30008);        // stw 5,8(3)
static_assert(mr(15, 1) == 0x7c2f0b78);           // mr 15,1
static_assert(mflr(0) == 0x7c0802a6 && mtlr(0) == 0x7c0803a6);
static_assert(mtctr(5) == 0x7ca903a6 && mfctr(6) == 0x7cc902a6);
static_assert(mtxer(5) == 0x7ca103a6 && mfxer(6) == 0x7cc102a6);
static_assert(mtcr(5) == 0x7caff120 && mfcr(6) == 0x7cc00026);
static_assert(bl(64) == 0x48000041 && b(64) == 0x48000040);
static_assert(bdnz(-16) == 0x4200fff0);            // bdnz .-16
static_assert(stb(0, 112, 16) == 0x98100070);     // stb 0,112(16)

}  // namespace words
