#pragma once
// The process-wide pseudo-random generator. Hop threads draw their receive time-outs from it and
// every new DNS resolver re-seeds it; all of that happens on many threads, so each call takes the
// generator's own lock (an unguarded shared generator would be a data race).

#include <cstdint>

// Re-seeds from the monotonic clock in nanoseconds.
void Randomize();
// Re-seeds with a fixed value (tests).
void RandSeed(uint64_t seed);
// Uniform from 0 to range - 1; 0 when range is 0 or less.
int Random(int range);
