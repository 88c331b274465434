#pragma once

#include "engine/CRandom.h"

// A generator's Gaussian deviates taken in bulk: Next gives what Gaussian (0, 1) would, Skip
// moves on as SkipGaussians would, and the generator stands where those calls one at a time
// would leave it (once Settle has run). Between the calls the stream owns the generator: nothing
// else may draw from it.
//
// The attempts of the polar method are tested four pairs at a time over the words of the
// generator's current state, and the deviates of the accepted ones are formed a batch at a time;
// skipped draws are only counted until a deviate is wanted.
class CDeviateStream
{
public:
    explicit CDeviateStream(CRandom& random) : random(random) {}
    CDeviateStream(const CDeviateStream&) = delete;
    CDeviateStream& operator=(const CDeviateStream&) = delete;

    void Skip(long long count) { owed += count; }
    double Next();
    void Settle();

private:
    static constexpr int kBatch = 64;

    // Finds the next accepted attempts and forms their deviates.
    void Fill();
    // Keeps an accepted attempt of outputs u1, u2 that ends at word offset `after`.
    void Add(std::uint32_t u1, std::uint32_t u2, int after);
    void FormDeviates();
    // The generator after the attempt that ends at word offset `end` of its state.
    void MoveTo(int end);

    CRandom& random;
    long long owed = 0;
    double x1[kBatch] = {};
    double squared[kBatch] = {};
    double logs[kBatch] = {};
    double deviate[kBatch] = {};
    int end[kBatch] = {};
    int count = 0;
    int taken = 0;
};
