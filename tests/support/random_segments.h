// The random method shape of the quadruple property tests: an entry block that copies the two int
// arguments and allocates r4 (length = first argument - 15) and r5 (length 6), then one to four
// segments (a straight block, an if-then-else with its join, or a counted do-while loop over r14),
// some of them covered by a try range whose handler returns -1, and a return of r7.
// The generator `g` supplies `r(n)` (a random number below n), `body()` (a block's random code),
// `block(term, code)` (numbers the next block), `text` and `next_block`; the draws happen in a fixed
// order, so one seed gives one program.
#pragma once

#include <string>

// `loop_size_check`: a loop's body may also check r14 against r4's length.
template <class Gen>
std::string random_segment_program(Gen &g, const std::string &header, bool loop_size_check) {
  g.text = header;
  g.text += g.block("fall",
                    "  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(1,1)\n"
                    "  IOP2 sub=4 i:r6 i:r0 i:#15\n  NEWARRAY/0 sub=10 o3 a:r4 i:r6\n  NEWARRAY/0 sub=10 o3 a:r5 i:#6\n"
                    "  IMOVE i:r7 i:#0\n  IOP2 sub=4 i:r2 i:r1 i:#7\n  IOP2 sub=15 i:r3 i:r1 i:#3\n");
  std::string eh;
  const int segments = 1 + g.r(4);
  for (int k = 0; k < segments; k++) {
    const int first = g.next_block;
    switch (g.r(3)) {
      case 0:
        g.text += g.block("fall", g.body());
        break;
      case 1: {
        // if (k > c) then else; join
        const int c = g.next_block, e = c + 2, j = c + 3;
        g.text += g.block("if B" + std::to_string(e),
                          g.body() + "  ICMP2 sub=6 - i:r1 i:#" + std::to_string(g.r(16)) + " ->B" + std::to_string(e) + "\n");
        g.text += g.block("goto B" + std::to_string(j), g.body() + "  GOTO ->B" + std::to_string(j) + "\n");
        g.text += g.block("fall", g.body());
        g.text += g.block("fall", g.body());
        break;
      }
      default: {
        // A counted do-while loop over r14.
        g.text += g.block("fall", "  IMOVE i:r14 i:#0\n");
        const int h = g.next_block;
        std::string b = g.body();
        if (loop_size_check && g.r(2)) b += "  ARRAYLENGTH i:r8 a:r4\n  SIZECHECK o2 a:none i:r14 i:r8\n";
        b += "  IOP2 sub=1 i:r14 i:r14 i:#1\n  ICMP2 sub=4 - i:r14 i:#" + std::to_string(1 + g.r(8)) + " ->B" +
             std::to_string(h) + "\n";
        g.text += g.block("if B" + std::to_string(h), b);
        break;
      }
    }
    if (g.r(4) == 0) eh += "eh B" + std::to_string(first) + " B" + std::to_string(g.next_block) + " -> HANDLER\n";
  }
  g.text += g.block("return", "  IRETURN ret i:r7\n");
  if (!eh.empty()) {
    const std::string h = "B" + std::to_string(g.next_block);
    g.text += g.block("return", "  IRETURN ret i:#-1\n");
    for (size_t at; (at = eh.find("HANDLER")) != std::string::npos;) eh.replace(at, 7, h);
    g.text += eh;
  }
  return g.text;
}
