#pragma once

// The rate conversion of a render stream whose device rate differs from the engine rate: one
// converter per channel, kept open for the stream, and the engine frames the converters did not
// take, carried into the next step. Nothing is allocated per pass.
class CResamplingPass
{
public:
    // factor = device rate / engine rate; deviceFrames: the most free frames a pass is given (the
    // device buffer).
    CResamplingPass(double factor, int deviceFrames);
    ~CResamplingPass();
    CResamplingPass(const CResamplingPass&) = delete;
    CResamplingPass& operator=(const CResamplingPass&) = delete;

    // One pass for freeFrames free device frames: steps that each ask the render callback for the
    // new engine frames behind the carried ones (at most kMaxCallbackFrames in the block) and
    // convert them, until a step could ask for all the room left. What the converters' rounding
    // leaves free (a frame) is filled by the next pass. Returns the device frames produced
    // (interleaved stereo in Output()), or -1 when the callback asked to stop.
    int Run(void* view, int freeFrames);
    const float* Output() const { return output; }

    double factor;
    int carried = 0;        // engine frames at the start of the block, for the next step
    int lastRequest = 0;    // frames the callback was last asked for
    int lastResult = 0;     // what it returned

private:
    // One step into out for room device frames; sets capped when the step could not ask for all
    // the engine frames the room needs.
    int Step(void* view, int room, float* out, bool& capped);

    float* block;
    float* output;
    int outputCapacity;     // per channel
    void* resamplers[2];
};
