// Random executable quadruple methods for the allocation checker (quad_sim.h): method text for the
// quadruple text builder (quad_text.h) that terminates and reads only variables written on every
// path before: nested counted loops, diamonds, Java calls with 0-8 argument words, runtime calls
// (allocation, type tests, pow, rem, sine, cosine), monitors and static stores, over int, long,
// reference, float and double variables; many variables stay live to the end of the method.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SimProgramOptions {
  int vars = 60;           // variables the method may use (the arguments' locals included)
  int fp_percent = 30;     // share of new variables that are float or double
  int args = -1;           // argument words 0..8 (-1: random)
  int statements = 120;    // statements of the body (loops and diamonds count their contents)
  int max_depth = 3;       // loop nesting
  int call_percent = 6;    // statements that are Java calls
  int rt_call_percent = 6; // ... runtime calls
  int observe_percent = 50;  // variables observed at the end
};

struct SimProgram {
  std::string text;             // for qt_build
  std::vector<uint64_t> args;   // argument values for qs_run
};

SimProgram sp_generate(uint64_t seed, const SimProgramOptions &opt);
