#include "engine/CLateReverb.h"

#include "engine/FirBlockKernel.h"

#include <algorithm>
#include <iterator>
#include <utility>

CLateReverb::CLateReverb(int eqRingSize)
{
    mix = mixBuffer.Get();
    for (std::unique_ptr<CLateResponse>& response : responses)
        response = std::make_unique<CLateResponse>();
    for (int s = 0; s < kLateStageCount; ++s)
        stages[s] = std::make_unique<CConvolutionStage>(s);
    eqRingLeft.SetSize(eqRingSize);
    eqRingRight.SetSize(eqRingSize);
    for (std::vector<double>& scratch : eqScratch)
        scratch.resize(static_cast<size_t>(CDelayLine::BlockScratch(eqRingSize, kMaxBlockFrames)));
    PointAtResponses();
}

CLateReverb::~CLateReverb() = default;

void CLateReverb::PointAtResponses()
{
    lateLeft = responses[committed]->Left();
    lateRight = responses[committed]->Right();
    nextLateLeft = responses[prepared]->Left();
    nextLateRight = responses[prepared]->Right();
}

void CLateReverb::PrepareLateResponse(int n)
{
    responses[prepared]->Prepare(n);
}

void CLateReverb::CommitLateResponse()
{
    if (flushPending) {
        // No block has run since the last commit: the response it brought convolved nothing and
        // can go; the one before it still owes the stages their flush.
        std::swap(committed, prepared);
    } else {
        const int spare = previous;
        previous = committed;
        committed = prepared;
        prepared = spare;
        flushPending = true;
    }
    PointAtResponses();
}

void CLateReverb::ClearTails()
{
    for (std::unique_ptr<CConvolutionStage>& stage : stages)
        stage->Clear();
    for (float* tail : headTail)
        std::fill(tail, tail + kHeadSpan, 0.0f);
    flushPending = false;
    for (CDelayLine* ring : {&eqRingLeft, &eqRingRight})
        std::fill(ring->buffer, ring->buffer + ring->size, 0.0f);
}

bool CLateReverb::StillToPlay() const
{
    for (const float* tail : headTail)
        if (std::any_of(tail, tail + kHeadSpan, [](float v) { return v != 0.0f; }))
            return true;
    return std::any_of(std::begin(stages), std::end(stages),
                       [](const std::unique_ptr<CConvolutionStage>& stage) { return stage->StillToPlay(); });
}

void CLateReverb::AddLateReverb(float* buffer, int frames)
{
    if (frames <= 0 || frames > kMaxBlockFrames)
        return;
    if (flushPending) {
        // The input the stages took under the response before the commit is convolved with it.
        for (std::unique_ptr<CConvolutionStage>& stage : stages)
            stage->Flush(*responses[previous]);
        flushPending = false;
    }
    const CLateResponse& response = *responses[committed];
    AddHead(response, frames, buffer);
    for (std::unique_ptr<CConvolutionStage>& stage : stages)
        stage->Process(mix, frames, buffer, response);
}

void CLateReverb::AddHead(const CLateResponse& response, int frames, float* buffer)
{
    int count = response.HeadCount();
    // Outputs 0 .. frames + count - 2 of the block's full convolution, from the block with
    // count - 1 zeros either side. A silent block adds nothing.
    const int span = frames + count - 1;
    if (count > 0) {
        bool sound = false;
        std::fill(headWindow, headWindow + count - 1, 0.0);
        for (int i = 0; i < frames; ++i) {
            headWindow[count - 1 + i] = mix[i];
            sound = sound || mix[i] != 0.0f;
        }
        std::fill(headWindow + count - 1 + frames, headWindow + 2 * (count - 1) + frames, 0.0);
        if (!sound)
            count = 0;
    }
    for (int ear = 0; ear < 2; ++ear) {
        float* tail = headTail[ear];
        if (count > 0) {
            kFirBlock(response.Head(ear), count, headWindow, span, headOut);
            for (int i = 0; i < span; ++i)
                tail[i] += headOut[i];
        }
        for (int i = 0; i < frames; ++i)
            buffer[2 * i + ear] += tail[i];
        std::copy(tail + frames, tail + kHeadSpan, tail);
        std::fill(tail + kHeadSpan - frames, tail + kHeadSpan, 0.0f);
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
