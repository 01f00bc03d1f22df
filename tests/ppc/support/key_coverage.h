// Key coverage of the processor models: the encoder suites run their cases as a scheduled method
// would, logging every instruction key handed to the scheduler, and every logged key must be known
// to each model on the rows start-up pairs it with, with units for its class there.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "emit_util.h"

// Runs fn in the emitting pass of a method's context at `code`, the window open and the list
// scheduler placing the words, adding each key the encoders hand over to *keys.
void log_scheduled_keys(const EmitFn &fn, uint32_t flags, void *code, std::set<uint32_t> *keys);

// The keys some pairing of model and row does not know, or whose class has no unit on the row,
// each line naming the pairing and the keys; "" when every key is covered.
std::string key_coverage_failures(const std::set<uint32_t> &keys);
