#pragma once

#include "engine/CConvolutionStage.h"
#include "engine/CDelayLine.h"
#include "engine/CFftwBuffer.h"
#include "engine/CLateResponse.h"
#include "engine/CRenderWorkers.h"
#include "engine/LatePartitions.h"

#include <memory>
#include <vector>

// The per-block back end that both views run after mixing their sources: the late reverberation
// (the block's mono mix convolved with one response per ear) and the equalisation filter. Each
// view holds one; the object is large (about 6 MB of responses, spectra and rings plus the
// equalisation's working space, 16 bytes per ring sample per ear, all allocated once by the
// constructor) and neither copied nor moved.
//
// The convolution is partitioned (LatePartitions.h): the response's first taps are applied
// directly, the rest by stages of uniformly partitioned transforms, short partitions first. It
// adds no latency, and a block costs about a tenth of one 65536-point transform (bench_LateReverbBench
// has both). The transforms are planned once per process and size (CRealTransform), not per
// object, block or response.
//
// Per block, on the render thread, under the view's lock:
//   1. the view writes its mono mix into mix[0 .. frames-1] (frames 1 .. kMaxBlockFrames) while
//      it mixes the sources;
//   2. AddLateReverb(buffer, frames) when the late reverberation is switched on (the view decides:
//      switch, anechoic, render mode). It adds the late reverberation to the interleaved stereo
//      buffer: the direct convolution of the mix stream with the committed response, up to float
//      rounding, for every block length. A block that is not passed here leaves the reverberation
//      still to play as it was.
//   3. Equalise(buffer, frames, eqLeft, eqRight, eqLength) when eqLength > 0: each frame is pushed
//      into eqRingLeft / eqRingRight and replaced by CDelayLine::ReadFIR(ring, taps, 0, eqLength),
//      bit for bit (computed a block at a time with the block FIR). eqRight may be the same array
//      as eqLeft. eqLength is cut to the ring size (88200 desktop, 220500 server, given to the
//      constructor); loaders should refuse longer. Any frame count works here.
//      Given a pool (the view's block renderer's, say), filters of kThreadedEqTaps taps or more
//      spread each block's outputs over its threads: every output is still formed whole by one
//      thread, so the bits do not depend on the number of threads.
// Neither call allocates, blocks or takes a lock (beyond waiting in the pool's Run for items its
// threads are running).
//
// Rebuilding the late response (GUI thread; one rebuild at a time):
//   1. off the view lock: fill nextLateLeft[0 .. n-1] and nextLateRight[0 .. n-1] (for example
//      CRoomModel::GetRoomResponse(n, nextLateLeft, nextLateRight), or a copy of an uploaded
//      response), then PrepareLateResponse(n): n is limited to 0 .. kMaxLateLength, entries n ..
//      kResponseSize - 1 become 0 and the partitions are transformed. n = 0 gives silence
//      (anechoic scene).
//   2. under the view lock: CommitLateResponse() swaps the prepared response in (a few index
//      swaps). Input from the next block on is convolved with the new response; what earlier
//      input still has to play goes on as it was, with the response it came in under.
// A caller that holds the view lock anyway may run both steps under it. Three responses are kept
// (committed, prepared, and the one before, which the render thread still reads in the first
// block after a commit), so the next preparation never writes a response the render thread reads.
//
// ClearTails() (under the view lock) forgets the late reverberation still to play, the input the
// convolution has collected and the equalisation rings' history: a scene opened, created or reset
// starts from silence.
class CLateReverb
{
public:
    static constexpr int kResponseSize = CLateResponse::kSize; // samples of lateLeft and friends
    static constexpr int kMaxLateLength = kLateMaxLength;
    static constexpr int kMaxBlockFrames = 896;
    static constexpr int kDesktopEqRingSize = 88200;
    static constexpr int kServerEqRingSize = 220500;
    // Below this, handing a block to the pool costs about what it saves.
    static constexpr int kThreadedEqTaps = 8192;

    float* mix = nullptr;           // [kMaxBlockFrames] mono mix of the block
    const float* lateLeft = nullptr;  // [kResponseSize] committed response, left ear, zero-padded
    const float* lateRight = nullptr; // [kResponseSize] committed response, right ear
    float* nextLateLeft = nullptr;    // [kResponseSize] the response being prepared, left ear
    float* nextLateRight = nullptr;   // [kResponseSize] the same, right ear
    CDelayLine eqRingLeft;
    CDelayLine eqRingRight;

    explicit CLateReverb(int eqRingSize);
    ~CLateReverb();
    CLateReverb(const CLateReverb&) = delete;
    CLateReverb& operator=(const CLateReverb&) = delete;

    void PrepareLateResponse(int n);
    void CommitLateResponse();
    // Silences what earlier blocks left to play (see above). Under the view's lock (or with no
    // render thread); allocates nothing.
    void ClearTails();
    // Whether late reverberation of earlier blocks is still to play.
    bool StillToPlay() const;

    // buffer: frames interleaved stereo frames (left, right).
    void AddLateReverb(float* buffer, int frames);
    void Equalise(float* buffer, int frames, const float* eqLeft, const float* eqRight,
                  int eqLength, CRenderWorkers* workers = nullptr);

private:
    // The direct part: the block's convolution with the head taps, added to what earlier blocks
    // left for these frames and the ones after.
    void AddHead(const CLateResponse& response, int frames, float* buffer);
    void PointAtResponses();
    // One block of n frames (at most kMaxBlockFrames): both ears by the block FIR.
    void EqualiseBlock(float* block, int n, const float* eqLeft, const float* eqRight, int count,
                       CRenderWorkers* workers);
    // Item 2p + ear: that ear's outputs eqPartFrames * p .. eqPartFrames * (p + 1) - 1 of the block.
    static void EqualisePartTask(void* context, int item, int worker);

    CFftwBuffer<float> mixBuffer{kMaxBlockFrames};
    std::unique_ptr<CLateResponse> responses[3];
    int committed = 0;
    int prepared = 1;
    int previous = 2;
    bool flushPending = false; // the stages still hold input that came in under `previous`
    std::unique_ptr<CConvolutionStage> stages[kLateStageCount];
    // The head's working space: the block widened with zeros either side, its convolution, and
    // per ear the head's output still to play.
    static constexpr int kHeadSpan = kMaxBlockFrames + kLateHeadTaps - 1;
    double headWindow[kMaxBlockFrames + 2 * (kLateHeadTaps - 1)] = {};
    float headOut[kHeadSpan] = {};
    float headTail[2][kHeadSpan] = {};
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
