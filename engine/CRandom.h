#pragma once

#include <cstdint>

// MT19937 with the 1998 seeding (multiplier 69069), giving the Gaussian deviates that jitter the
// arrival times of image sources.
class CRandom
{
public:
    std::uint32_t state[625]; // words 0..623 are the generator state, the last one is spare
    std::uint32_t* next = nullptr;
    int left = 0;

    // Seeds from the calendar time plus the tick count.
    CRandom();
    // A copy continues where the original stands, from its own state words.
    CRandom(const CRandom& other);
    CRandom& operator=(const CRandom& other);
    virtual ~CRandom() = default;

    // Seeds the state from one word (bit 0 is forced on); the next draw regenerates the state.
    void Seed(std::uint32_t seed);
    std::uint32_t Reload();
    std::uint32_t Next();
#ifdef ORVANTA_SERVER
    double Gaussian();
#else
    double Gaussian(double mean, double deviation);
#endif
    // Moves the generator on exactly as one Gaussian draw does, without forming the deviate.
    void SkipGaussian();
    // The same for count draws, testing the attempts in bulk.
    void SkipGaussians(long long count);

private:
    // Polar method: draws pairs until one lies inside the unit circle; returns its squared radius
    // and its first coordinate.
    double DrawPair(double& x1);
    // The accepted pair's radial factor and its first coordinate.
    void DrawPolar(double& factor, double& x1);
};
