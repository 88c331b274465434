#pragma once

// The rate conversion of a render stream whose device rate differs from the engine rate: one
// converter per channel, kept open for the stream, and the engine frames the converters did not
// take, carried into the next pass. Nothing is allocated per pass.
class CResamplingPass
{
public:
    // factor = device rate / engine rate; blockFloats is the size of the stream's block.
    CResamplingPass(double factor, int blockFloats);
    ~CResamplingPass();
    CResamplingPass(const CResamplingPass&) = delete;
    CResamplingPass& operator=(const CResamplingPass&) = delete;

    // One pass for freeFrames free device frames: asks the render callback for new engine frames
    // behind the carried ones and converts them. Returns the device frames produced (interleaved
    // stereo in Output()), or -1 when the callback asked to stop.
    int Run(void* view, int freeFrames);
    const float* Output() const { return output; }

    double factor;
    int carried = 0;        // engine frames at the start of the block, for the next pass
    int lastRequest = 0;    // frames the callback was last asked for
    int lastResult = 0;     // what it returned

private:
    float* block;
    int blockFloats;
    float* output;
    int outputCapacity;     // per channel
    void* resamplers[2];
};
