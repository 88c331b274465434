#pragma once

#include "engine/CDelayLine.h"
#include "engine/CRenderWorkers.h"

#include <fftw3.h>

#include <vector>

// The per-block back end that both views run after mixing their sources: the late reverberation
// (the block's mono mix convolved with one response per ear, by 65536-point transforms and
// overlap-add) and the equalisation filter. Each view holds one; the object is large (about
// 6 MB of arrays plus the equalisation's working space, 16 bytes per ring sample per ear, all
// allocated once by the constructor) and neither copied nor moved.
//
// Construction makes the five plans once, with FFTW_ESTIMATE, out of place on the arrays below
// (plan making is serialised inside the class, FFTW's planner not being thread-safe). Nothing
// after construction allocates.
//
// Per block, on the render thread, under the view's lock:
//   1. the view writes its mono mix into mix[0 .. frames-1] (frames 1 .. kMaxBlockFrames) while
//      it mixes the sources; it never touches mix[frames ..];
//   2. AddLateReverb(buffer, frames) when the late reverberation is switched on (the view decides:
//      switch, anechoic, render mode). It adds the late reverberation to the interleaved stereo
//      buffer: exactly the direct convolution of the mix stream with the committed response, up
//      to float rounding, for every block length up to kMaxBlockFrames (the part of a block's
//      convolution beyond the transform length is carried into the tail rather than wrapped onto
//      the block). A block that is not passed here leaves the tails as they were.
//   3. Equalise(buffer, frames, eqLeft, eqRight, eqLength) when eqLength > 0: each frame is pushed
//      into eqRingLeft / eqRingRight and replaced by CDelayLine::ReadFIR(ring, taps, 0, eqLength),
//      bit for bit (computed a block at a time with the block FIR). eqRight may be the same array
//      as eqLeft. eqLength is cut to the ring size (88200 desktop, 220500 server, given to the
//      constructor); loaders should refuse longer. Any frame count works here.
//      Given a pool (the view's block renderer's, say), filters of kThreadedEqTaps taps or more
//      spread each block's outputs over its threads: every output is still formed whole by one
//      thread, so the bits do not depend on the number of threads.
// Neither call allocates, blocks or takes a lock (beyond waiting in the pool's Run for its threads).
//
// Rebuilding the late response (GUI thread; one rebuild at a time):
//   1. off the view lock: fill nextLateLeft[0 .. n-1] and nextLateRight[0 .. n-1] (for example
//      CRoomModel::GetRoomResponse(n, nextLateLeft, nextLateRight), or a copy of an uploaded
//      response), then PrepareLateResponse(n): n is limited to 0 .. kMaxLateLength, entries n ..
//      65535 become 0 and the two forward transforms run into the spare spectra. n = 0 gives
//      silence (anechoic scene).
//   2. under the view lock: CommitLateResponse() swaps the prepared response and spectra in (a
//      few pointer swaps). The next block convolves with the new response; the late reverberation
//      already in the tails plays out unchanged.
// A caller that holds the view lock anyway may run both steps under it.
class CLateReverb
{
public:
    static constexpr int kTransformSize = 65536;
    static constexpr int kMaxLateLength = 65000;
    static constexpr int kMaxBlockFrames = 896;
    // Future frames of late reverberation: the longest block's full convolution fits.
    static constexpr int kTailSize = kTransformSize + kMaxBlockFrames;
    static constexpr int kDesktopEqRingSize = 88200;
    static constexpr int kServerEqRingSize = 220500;
    // Below this, handing a block to the pool costs about what it saves.
    static constexpr int kThreadedEqTaps = 8192;

    float* mix = nullptr;                       // [kTransformSize] mono mix of the block, zero-padded
    fftwf_complex* mixSpectrum = nullptr;       // [kTransformSize] forward transform of mix (bins 0 .. 32768)
    float* lateLeft = nullptr;                  // [kTransformSize] committed response, left ear, zero-padded
    fftwf_complex* lateLeftSpectrum = nullptr;  // [kTransformSize] forward transform of lateLeft
    float* lateRight = nullptr;                 // [kTransformSize] committed response, right ear
    fftwf_complex* lateRightSpectrum = nullptr; // [kTransformSize] forward transform of lateRight
    float* wetLeft = nullptr;                   // [kTransformSize] inverse transform of wetLeftSpectrum
    fftwf_complex* wetLeftSpectrum = nullptr;   // [kTransformSize] mixSpectrum x lateLeftSpectrum
    float* wetRight = nullptr;                  // [kTransformSize] inverse transform of wetRightSpectrum
    fftwf_complex* wetRightSpectrum = nullptr;  // [kTransformSize] mixSpectrum x lateRightSpectrum
    float* tailLeft = nullptr;                  // [kTailSize] late reverberation still to play, left ear
    float* tailRight = nullptr;                 // [kTailSize] the same, right ear
    fftwf_plan planMix = nullptr;               // mix -> mixSpectrum
    fftwf_plan planLateLeft = nullptr;          // a response -> its spectrum (run on the spare arrays)
    fftwf_plan planLateRight = nullptr;
    fftwf_plan planWetLeft = nullptr;           // wetLeftSpectrum -> wetLeft
    fftwf_plan planWetRight = nullptr;          // wetRightSpectrum -> wetRight
    CDelayLine eqRingLeft;
    CDelayLine eqRingRight;

    // The spare response being prepared; swapped with the committed one by CommitLateResponse.
    float* nextLateLeft = nullptr;                  // [kTransformSize]
    float* nextLateRight = nullptr;                 // [kTransformSize]
    fftwf_complex* nextLateLeftSpectrum = nullptr;  // [kTransformSize]
    fftwf_complex* nextLateRightSpectrum = nullptr; // [kTransformSize]

    explicit CLateReverb(int eqRingSize);
    ~CLateReverb();
    CLateReverb(const CLateReverb&) = delete;
    CLateReverb& operator=(const CLateReverb&) = delete;

    void PrepareLateResponse(int n);
    void CommitLateResponse();

    // Silences what earlier blocks left to play: the late reverberation in the tails and the
    // history in the equalisation rings. A new scene starts without the previous one's tail.
    // Under the view's lock (or with no render thread); allocates nothing.
    void ClearTails();

    // buffer: frames interleaved stereo frames (left, right).
    void AddLateReverb(float* buffer, int frames);
    void Equalise(float* buffer, int frames, const float* eqLeft, const float* eqRight,
                  int eqLength, CRenderWorkers* workers = nullptr);

private:
    void Release();
    // Takes the part of the block's convolution that the transform wrapped onto its start and
    // moves it to the tail.
    void UnwrapOverflow(int frames);
    // One block of n frames (at most kMaxBlockFrames): both ears by the block FIR.
    void EqualiseBlock(float* block, int n, const float* eqLeft, const float* eqRight, int count,
                       CRenderWorkers* workers);
    // Item 2p + ear: that ear's outputs eqPartFrames * p .. eqPartFrames * (p + 1) - 1 of the block.
    static void EqualisePartTask(void* context, int item, int worker);

    int lateLength = 0;     // committed response: samples beyond it are zero
    int nextLateLength = 0; // prepared response
    int mixUsed = 0;        // mix entries a block may have left non-zero
    double overflowLeft[kMaxBlockFrames] = {};
    double overflowRight[kMaxBlockFrames] = {};
    // The block form of the equalisation: one ear's input and each ear's output of a block, and
    // per ear the block FIR's working space for the longest filter the rings take (input window,
    // then the taps as doubles).
    // Long filters are taken kEqTapRun taps at a time, each run serving all of a part's outputs
    // while it is in cache; the partial sums wait in eqSums (sum m of output i at
    // [m * kMaxBlockFrames + i]).
    static constexpr int kEqTapRun = 2048;
    float eqIn[kMaxBlockFrames] = {};
    float eqOut[2][kMaxBlockFrames] = {};
    double eqSums[2][4 * kMaxBlockFrames] = {};
    std::vector<double> eqScratch[2];
    // What the pool's items of the current block read.
    int eqCount = 0;
    int eqFrames = 0;
    int eqPartFrames = 0;
};
