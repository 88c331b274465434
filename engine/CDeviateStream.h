#pragma once

#include "engine/CRandom.h"

// A generator's Gaussian deviates taken in bulk, for callers that only compare them with whole
// numbers: Next gives what Gaussian (0, 1) would to within 1e-9, Exact what it would bit for bit
// (for a value that lies that close to a boundary); Skip moves on as SkipGaussians would, and
// the generator stands where those calls one at a time would leave it (once Settle has run).
// Between the calls the stream owns the generator: nothing else may draw from it.
//
// The attempts of the polar method are tested four at a time over the words of the generator's
// current state, and the deviates of the accepted ones are formed a batch at a time with a near
// logarithm; skipped draws are only counted until a deviate is wanted.
class CDeviateStream
{
public:
    explicit CDeviateStream(CRandom& random) : random(random) {}
    CDeviateStream(const CDeviateStream&) = delete;
    CDeviateStream& operator=(const CDeviateStream&) = delete;

    void Skip(long long count) { owed += count; }
    double Next();
    // The last deviate that Next gave, as CRandom::Gaussian forms it.
    double Exact() const;
    void Settle();

private:
    static constexpr int kBatch = 64;

    // Finds the next accepted attempts and forms their deviates.
    void Fill();
    // The generator after the attempt that ends at word offset `end` of its state.
    void MoveTo(int end);

    CRandom& random;
    long long owed = 0;
    // Four more than a batch: the scan stores whole vectors.
    double x1[kBatch + 4] = {};
    double squared[kBatch + 4] = {};
    double logs[kBatch] = {};
    double deviate[kBatch] = {};
    int end[kBatch] = {};
    int count = 0;
    int taken = 0;
};
