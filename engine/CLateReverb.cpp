#include "engine/CLateReverb.h"

#include "engine/FirBlockKernel.h"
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
        for (std::vector<double>& scratch : eqScratch)
            scratch.resize(static_cast<size_t>(CDelayLine::BlockScratch(eqRingSize, kMaxBlockFrames)));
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

void CLateReverb::ClearTails()
{
    std::fill(tailLeft, tailLeft + kTailSize, 0.0f);
    std::fill(tailRight, tailRight + kTailSize, 0.0f);
    for (CDelayLine* ring : {&eqRingLeft, &eqRingRight}) {
        if (ring->buffer != nullptr)
            std::fill(ring->buffer, ring->buffer + ring->size, 0.0f);
    }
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
                           int eqLength, CRenderWorkers* workers)
{
    const int count = std::min(eqLength, eqRingLeft.size);
    if (count <= 0)
        return;
    for (int start = 0; start < frames; start += kMaxBlockFrames)
        EqualiseBlock(buffer + 2 * start, std::min(kMaxBlockFrames, frames - start), eqLeft, eqRight, count,
                      workers);
}

void CLateReverb::EqualiseBlock(float* block, int n, const float* eqLeft, const float* eqRight, int count,
                                CRenderWorkers* workers)
{
    // The block FIR's input, as CDelayLine::ReadFIRBlock lays it out: the window of the block's
    // reads at delay 0, oldest first, then the taps widened. The window is the count - 1 samples
    // before the block, taken before the block's pushes can overwrite them (a filter as long as
    // the ring needs that), then the block itself.
    CDelayLine* rings[2] = {&eqRingLeft, &eqRingRight};
    const float* taps[2] = {eqLeft, eqRight};
    for (int ear = 0; ear < 2; ++ear) {
        double* window = eqScratch[ear].data();
        double* wide = window + count + n - 1;
        if (count > 1)
            rings[ear]->CopyHistory(0, count - 2, window);
        for (int i = 0; i < n; ++i) {
            eqIn[i] = block[2 * i + ear];
            window[count - 1 + i] = eqIn[i];
        }
        rings[ear]->PushBlock(eqIn, n);
        for (int j = 0; j < count; ++j)
            wide[j] = taps[ear][j];
    }
    eqCount = count;
    eqFrames = n;
    // Each thread takes a share of one ear's outputs (whole groups of the widest kernel): every
    // output is formed by one thread alone, and a tap run is fetched once per part.
    const bool spread = workers != nullptr && workers->Threads() > 1 && count >= kThreadedEqTaps;
    const int perEar = spread ? (workers->Threads() + 1) / 2 : 1;
    constexpr int kGroup = 32;
    eqPartFrames = ((n + perEar - 1) / perEar + kGroup - 1) / kGroup * kGroup;
    const int parts = (n + eqPartFrames - 1) / eqPartFrames;
    if (spread) {
        workers->Run(2 * parts, EqualisePartTask, this);
    } else {
        for (int item = 0; item < 2 * parts; ++item)
            EqualisePartTask(this, item, 0);
    }
    for (int i = 0; i < n; ++i) {
        block[2 * i] = eqOut[0][i];
        block[2 * i + 1] = eqOut[1][i];
    }
}

void CLateReverb::EqualisePartTask(void* context, int item, int)
{
    auto* self = static_cast<CLateReverb*>(context);
    const int ear = item % 2;
    const int first = item / 2 * self->eqPartFrames;
    const int outputs = std::min(self->eqPartFrames, self->eqFrames - first);
    const int count = self->eqCount;
    // Output first + i reads window[first + i .. first + i + count - 1] only.
    const double* window = self->eqScratch[ear].data() + first;
    const double* wide = self->eqScratch[ear].data() + count + self->eqFrames - 1;
    float* out = self->eqOut[ear] + first;
    if (count <= kEqTapRun) {
        kFirBlock(wide, count, window, outputs, out);
        return;
    }
    double* sums = self->eqSums[ear] + first;
    for (int m = 0; m < 4; ++m)
        std::fill(sums + m * kMaxBlockFrames, sums + m * kMaxBlockFrames + outputs, 0.0);
    for (int from = 0; from < count; from += kEqTapRun) {
        const int run = std::min(kEqTapRun, count - from);
        kFirBlockAdd(wide + from, run, window + count - from - run, outputs, sums, kMaxBlockFrames);
    }
    FirBlockFinish(sums, kMaxBlockFrames, outputs, out);
}
