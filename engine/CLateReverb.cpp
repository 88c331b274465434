#include "engine/CLateReverb.h"

#include "engine/LateReverbKernels.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace {
constexpr int kBins = CLateReverb::kTransformSize / 2 + 1;
// The inverse transforms are unnormalised.
constexpr float kInverseScale = 1.0f / CLateReverb::kTransformSize;

// FFTW's planner is not thread-safe; plans are made and destroyed one at a time.
std::mutex& PlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

template <typename T> T* AllocateZeroed(int n)
{
    void* p = fftwf_malloc(sizeof(T) * static_cast<std::size_t>(n));
    if (p == nullptr)
        throw std::bad_alloc();
    std::memset(p, 0, sizeof(T) * static_cast<std::size_t>(n));
    return static_cast<T*>(p);
}

float* Floats(fftwf_complex* p)
{
    return reinterpret_cast<float*>(p);
}

// Index of the last non-zero sample plus one.
int UsedLength(const float* left, const float* right, int n)
{
    while (n > 0 && left[n - 1] == 0.0f && right[n - 1] == 0.0f)
        --n;
    return n;
}
} // namespace

CLateReverb::CLateReverb(int eqRingSize)
{
    try {
        for (float** array : {&mix, &lateLeft, &lateRight, &wetLeft, &wetRight, &nextLateLeft, &nextLateRight})
            *array = AllocateZeroed<float>(kTransformSize);
        tailLeft = AllocateZeroed<float>(kTailSize);
        tailRight = AllocateZeroed<float>(kTailSize);
        for (fftwf_complex** array : {&mixSpectrum, &lateLeftSpectrum, &lateRightSpectrum, &wetLeftSpectrum,
                                      &wetRightSpectrum, &nextLateLeftSpectrum, &nextLateRightSpectrum})
            *array = AllocateZeroed<fftwf_complex>(kTransformSize);
        eqRingLeft.SetSize(eqRingSize);
        eqRingRight.SetSize(eqRingSize);
        eqScratch.resize(static_cast<size_t>(CDelayLine::BlockScratch(eqRingSize, kMaxBlockFrames)));
        // FFTW_ESTIMATE leaves the arrays untouched while planning.
        std::lock_guard<std::mutex> lock(PlannerMutex());
        planMix = fftwf_plan_dft_r2c_1d(kTransformSize, mix, mixSpectrum, FFTW_ESTIMATE);
        planLateLeft = fftwf_plan_dft_r2c_1d(kTransformSize, lateLeft, lateLeftSpectrum, FFTW_ESTIMATE);
        planWetLeft = fftwf_plan_dft_c2r_1d(kTransformSize, wetLeftSpectrum, wetLeft, FFTW_ESTIMATE);
        planLateRight = fftwf_plan_dft_r2c_1d(kTransformSize, lateRight, lateRightSpectrum, FFTW_ESTIMATE);
        planWetRight = fftwf_plan_dft_c2r_1d(kTransformSize, wetRightSpectrum, wetRight, FFTW_ESTIMATE);
        if (!planMix || !planLateLeft || !planWetLeft || !planLateRight || !planWetRight)
            throw std::bad_alloc();
    } catch (...) {
        Release();
        throw;
    }
}

CLateReverb::~CLateReverb()
{
    Release();
}

void CLateReverb::Release()
{
    {
        std::lock_guard<std::mutex> lock(PlannerMutex());
        for (fftwf_plan plan : {planMix, planLateLeft, planWetLeft, planLateRight, planWetRight})
            if (plan != nullptr)
                fftwf_destroy_plan(plan);
    }
    for (void* p : {static_cast<void*>(mix), static_cast<void*>(mixSpectrum), static_cast<void*>(lateLeft),
                    static_cast<void*>(lateLeftSpectrum), static_cast<void*>(lateRight),
                    static_cast<void*>(lateRightSpectrum), static_cast<void*>(wetLeft),
                    static_cast<void*>(wetLeftSpectrum), static_cast<void*>(wetRight),
                    static_cast<void*>(wetRightSpectrum), static_cast<void*>(tailLeft),
                    static_cast<void*>(tailRight), static_cast<void*>(nextLateLeft),
                    static_cast<void*>(nextLateRight), static_cast<void*>(nextLateLeftSpectrum),
                    static_cast<void*>(nextLateRightSpectrum)})
        fftwf_free(p); // a null pointer is allowed
}

void CLateReverb::PrepareLateResponse(int n)
{
    n = std::clamp(n, 0, kMaxLateLength);
    std::fill(nextLateLeft + n, nextLateLeft + kTransformSize, 0.0f);
    std::fill(nextLateRight + n, nextLateRight + kTransformSize, 0.0f);
    nextLateLength = UsedLength(nextLateLeft, nextLateRight, n);
    // Every array comes from fftwf_malloc, so the spare pair has the planned arrays' alignment.
    fftwf_execute_dft_r2c(planLateLeft, nextLateLeft, nextLateLeftSpectrum);
    fftwf_execute_dft_r2c(planLateRight, nextLateRight, nextLateRightSpectrum);
}

void CLateReverb::CommitLateResponse()
{
    std::swap(lateLeft, nextLateLeft);
    std::swap(lateRight, nextLateRight);
    std::swap(lateLeftSpectrum, nextLateLeftSpectrum);
    std::swap(lateRightSpectrum, nextLateRightSpectrum);
    std::swap(lateLength, nextLateLength);
}

void CLateReverb::AddLateReverb(float* buffer, int frames)
{
    if (frames <= 0 || frames > kMaxBlockFrames)
        return;
    if (mixUsed > frames)
        std::fill(mix + frames, mix + mixUsed, 0.0f);
    mixUsed = frames;

    fftwf_execute(planMix);
    // Only bins 0 .. kTransformSize / 2 carry data; the inverse transforms read no others.
    kMultiplySpectra(Floats(mixSpectrum), Floats(lateLeftSpectrum), Floats(lateRightSpectrum),
                     Floats(wetLeftSpectrum), Floats(wetRightSpectrum), kBins);
    fftwf_execute(planWetLeft);
    fftwf_execute(planWetRight);

    UnwrapOverflow(frames);

    for (int i = 0; i < frames; ++i) {
        buffer[2 * i] += tailLeft[i] + wetLeft[i] * kInverseScale;
        buffer[2 * i + 1] += tailRight[i] + wetRight[i] * kInverseScale;
    }
    // Move the tails down by the block while adding the rest of this block's convolution.
    const int wetEnd = kTransformSize - frames;
    kShiftTails(tailLeft, tailRight, wetLeft, wetRight, frames, wetEnd, kInverseScale);
    const int keepEnd = kTailSize - frames;
    std::memmove(tailLeft + wetEnd, tailLeft + kTransformSize,
                 sizeof(float) * static_cast<std::size_t>(keepEnd - wetEnd));
    std::memmove(tailRight + wetEnd, tailRight + kTransformSize,
                 sizeof(float) * static_cast<std::size_t>(keepEnd - wetEnd));
    std::fill(tailLeft + keepEnd, tailLeft + kTailSize, 0.0f);
    std::fill(tailRight + keepEnd, tailRight + kTailSize, 0.0f);
}

void CLateReverb::UnwrapOverflow(int frames)
{
    // The block's convolution runs to frames + lateLength - 1 samples; the transform folds what
    // lies beyond kTransformSize onto its first samples. Those few sums (at most 359 for the
    // longest response and block) are formed directly, taken off the front and put in the tail.
    const int over = frames + lateLength - 1 - kTransformSize;
    if (over <= 0)
        return;
    std::fill(overflowLeft, overflowLeft + over, 0.0);
    std::fill(overflowRight, overflowRight + over, 0.0);
    // Output kTransformSize + m takes mix[i] x late[kTransformSize + m - i] for i >= first + m.
    const int first = kTransformSize - lateLength + 1;
    for (int i = first; i < frames; ++i) {
        const int count = std::min(over, i - first + 1);
        kAccumulateProducts(overflowLeft, mix[i], lateLeft + kTransformSize - i, count);
        kAccumulateProducts(overflowRight, mix[i], lateRight + kTransformSize - i, count);
    }
    for (int m = 0; m < over; ++m) {
        wetLeft[m] = static_cast<float>(wetLeft[m] - overflowLeft[m] * kTransformSize);
        wetRight[m] = static_cast<float>(wetRight[m] - overflowRight[m] * kTransformSize);
        tailLeft[kTransformSize + m] += static_cast<float>(overflowLeft[m]);
        tailRight[kTransformSize + m] += static_cast<float>(overflowRight[m]);
    }
}

void CLateReverb::Equalise(float* buffer, int frames, const float* eqLeft, const float* eqRight,
                           int eqLength)
{
    const int count = std::min(eqLength, eqRingLeft.size);
    if (count <= 0)
        return;
    for (int start = 0; start < frames; start += kMaxBlockFrames) {
        float* block = buffer + 2 * start;
        const int n = std::min(kMaxBlockFrames, frames - start);
        if (!CDelayLine::BlockFits(0, count, n, eqRingLeft.size)) {
            // A filter nearly as long as the ring: the block's first inputs would push out samples
            // its last outputs still read.
            for (int i = 0; i < n; ++i) {
                eqRingLeft.Push(block[2 * i]);
                eqRingRight.Push(block[2 * i + 1]);
                block[2 * i] = eqRingLeft.ReadFIR(eqLeft, 0.0f, count);
                block[2 * i + 1] = eqRingRight.ReadFIR(eqRight, 0.0f, count);
            }
            continue;
        }
        for (int i = 0; i < n; ++i)
            eqIn[i] = block[2 * i];
        eqRingLeft.PushBlock(eqIn, n);
        eqRingLeft.ReadFIRBlock(eqLeft, 0.0f, count, n, eqOutLeft, eqScratch.data());
        for (int i = 0; i < n; ++i)
            eqIn[i] = block[2 * i + 1];
        eqRingRight.PushBlock(eqIn, n);
        eqRingRight.ReadFIRBlock(eqRight, 0.0f, count, n, eqOutRight, eqScratch.data());
        for (int i = 0; i < n; ++i) {
            block[2 * i] = eqOutLeft[i];
            block[2 * i + 1] = eqOutRight[i];
        }
    }
}
