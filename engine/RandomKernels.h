#pragma once

#include <cstdint>

// The bulk loops of the random generator, in a portable form and an AVX2 form chosen at run time.
// Both forms give the same words and the same decisions: the test of a pair is the polar method's
// own, in double precision with the same operations.

// The generator's regeneration of its 624 state words, in place and in order.
using TwistFn = void (*)(std::uint32_t* state);
// Takes pairs of untempered state words from words (at most pairs of them) as the polar method's
// attempts, until `wanted` of them are accepted; returns the pairs taken and lowers wanted by the
// attempts accepted.
using SkipPairsFn = int (*)(const std::uint32_t* words, int pairs, long long& wanted);
// The attempts of four pairs of untempered state words: bit i set when attempt i is accepted.
using AcceptedFourFn = int (*)(const std::uint32_t* words);

// The polar method's deviates of n accepted attempts from their first coordinates x1, squared
// radii s and the natural logarithms of s: sqrt(ln s x -2 / s) x x1.
using PolarDeviatesFn = void (*)(const double* x1, const double* s, const double* logs, double* out, int n);

void TwistPortable(std::uint32_t* state);
void TwistAvx2(std::uint32_t* state);
int SkipPairsPortable(const std::uint32_t* words, int pairs, long long& wanted);
int SkipPairsAvx2(const std::uint32_t* words, int pairs, long long& wanted);
int AcceptedFourPortable(const std::uint32_t* words);
int AcceptedFourAvx2(const std::uint32_t* words);
void PolarDeviatesPortable(const double* x1, const double* s, const double* logs, double* out, int n);
void PolarDeviatesAvx2(const double* x1, const double* s, const double* logs, double* out, int n);

// The generator's output for one state word.
std::uint32_t TemperWord(std::uint32_t y);
// Whether the attempt of two outputs lies inside the unit circle (and off its centre).
bool AcceptsPair(std::uint32_t u1, std::uint32_t u2);

// The best forms this CPU runs (chosen at the first call, so generators made during static
// initialisation can use them).
TwistFn BestTwist();
SkipPairsFn BestSkipPairs();
AcceptedFourFn BestAcceptedFour();
PolarDeviatesFn BestPolarDeviates();
