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

// The polar method's deviates of n accepted attempts from their first coordinates x1, squared
// radii s and the natural logarithms of s: sqrt(ln s x -2 / s) x x1.
using PolarDeviatesFn = void (*)(const double* x1, const double* s, const double* logs, double* out, int n);
// Natural logarithms of n values in (0, 1), to within 1e-13 (the portable form exactly).
using NearLogsFn = void (*)(const double* s, double* out, int n);
// Scans up to pairs pairs of untempered words as attempts and keeps the first coordinate x1 and
// squared radius s of each accepted one, with the count of pairs up to and including it in
// through, until room are kept; returns how many were kept. Scanned: the pairs up to the last
// kept, or all of them when fewer than room were accepted. The three arrays have room for four
// values more than room (the bulk form stores whole vectors).
using AcceptedAttemptsFn = int (*)(const std::uint32_t* words, int pairs, int room, double* x1, double* s, int* through);

void TwistPortable(std::uint32_t* state);
void TwistAvx2(std::uint32_t* state);
int SkipPairsPortable(const std::uint32_t* words, int pairs, long long& wanted);
int SkipPairsAvx2(const std::uint32_t* words, int pairs, long long& wanted);
void PolarDeviatesPortable(const double* x1, const double* s, const double* logs, double* out, int n);
void PolarDeviatesAvx2(const double* x1, const double* s, const double* logs, double* out, int n);
void NearLogsPortable(const double* s, double* out, int n);
void NearLogsAvx2(const double* s, double* out, int n);
int AcceptedAttemptsPortable(const std::uint32_t* words, int pairs, int room, double* x1, double* s, int* through);
int AcceptedAttemptsAvx2(const std::uint32_t* words, int pairs, int room, double* x1, double* s, int* through);

// The generator's output for one state word.
inline std::uint32_t TemperWord(std::uint32_t y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}
// Whether the attempt of two outputs lies inside the unit circle (and off its centre).
bool AcceptsPair(std::uint32_t u1, std::uint32_t u2);

// The best forms this CPU runs (chosen at the first call, so generators made during static
// initialisation can use them).
struct RandomKernels {
    TwistFn twist;
    SkipPairsFn skipPairs;
    PolarDeviatesFn polarDeviates;
    NearLogsFn nearLogs;
    AcceptedAttemptsFn acceptedAttempts;
};
const RandomKernels& BestRandomKernels();
