#pragma once

#include <fftw3.h>

// The forward (real to complex) and inverse (complex to real, unnormalised) transforms of one
// size, planned once per process and size on arrays of its own, and run with FFTW's new-array
// calls on any arrays from fftwf_malloc (the same alignment). Running the plans
// is safe from any thread at once; only planning is serialised (FFTW's planner is not
// thread-safe). The inverse overwrites its input.
class CRealTransform
{
public:
    // The transforms of `size` points (even), planned on the first call for that size. Plans live
    // until the process ends. Throws std::bad_alloc when FFTW cannot plan.
    static const CRealTransform& OfSize(int size);

    int Size() const { return size; }
    void Forward(float* in, fftwf_complex* out) const { fftwf_execute_dft_r2c(forward, in, out); }
    void Inverse(fftwf_complex* in, float* out) const { fftwf_execute_dft_c2r(inverse, in, out); }

    CRealTransform(const CRealTransform&) = delete;
    CRealTransform& operator=(const CRealTransform&) = delete;
    ~CRealTransform();

private:
    explicit CRealTransform(int size);
    void Destroy();

    int size = 0;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};
