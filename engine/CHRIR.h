#pragma once

// One pair of head-related impulse responses for one direction, with the delay of each ear in
// samples. In a principal-component set the taps are the per-ear coefficients instead.
class CHRIR
{
public:
    float azimuth = 0.0f;
    float elevation = 0.0f;
    float* left = nullptr;  // owned, allocated with new[]
    float* right = nullptr; // owned, allocated with new[]
    int count = 0;          // valid entries in each array; the arrays may be longer
    float leftDelay = 0.0f;
    float rightDelay = 0.0f;

    CHRIR() = default;
    ~CHRIR();
    // Records own their arrays; whoever fills one replaces them explicitly.
    CHRIR(const CHRIR&) = delete;
    CHRIR& operator=(const CHRIR&) = delete;

    // Replaces each ear's taps by their convolution with the filter's taps of the same ear.
    void Convolve(const CHRIR& filter);
    // Convolves both ears with the same filter.
    void ConvolveFilter(const float* taps, int count);
};
