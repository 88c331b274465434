#pragma once

#include "engine/CFftwBuffer.h"
#include "engine/LatePartitions.h"

#include <fftw3.h>

#include <memory>

class CLateResponse;
class CRealTransform;

// One stage of the late reverberation's partitioned convolution (see LatePartitions.h): the
// mono mix is collected in segments of the stage's partition length; each complete segment is
// transformed once and multiplied with every partition's spectrum, per ear, the products being
// added to a ring of spectra, one per future output segment (overlap-add of 2 x size points).
// When a segment starts playing, its spectrum is transformed back and the ring entry emptied.
// The input is thus convolved with the response that was in force when it came in: a response
// change leaves what earlier input still has to play as it was.
//
// Everything is allocated by the constructor; Process, Flush and Clear allocate nothing.
class CConvolutionStage
{
public:
    explicit CConvolutionStage(int stage); // index into kLateStages
    CConvolutionStage(const CConvolutionStage&) = delete;
    CConvolutionStage& operator=(const CConvolutionStage&) = delete;

    // Takes n samples of the mix and adds the stage's part of the late reverberation for the same
    // n frames to buffer (interleaved stereo), convolving with response's partitions.
    void Process(const float* mix, int n, float* buffer, const CLateResponse& response);
    // At a change of response: the samples of the current segment taken so far are convolved with
    // response (the one they came in under) and leave the segment, which goes on with the next.
    void Flush(const CLateResponse& response);
    // Forgets all input and all output still to come.
    void Clear();
    // Whether any input or output is still to come (Clear makes it false).
    bool StillToPlay() const;

private:
    // The segment (or the part that Flush takes) into the ring.
    void Scatter(const CLateResponse& response);
    // Moves on to the next output segment.
    void Advance();

    const int stage;
    const LateStage shape;
    const CRealTransform& transform;
    const int ring; // output segments a segment's products reach, the current one included
    CFftwBuffer<float> segment;         // [2 x size]: the input segment, zero-padded
    CFftwBuffer<fftwf_complex> spectrum; // [stride]: its transform
    CFftwBuffer<fftwf_complex> sums[2];  // per ear, [ring x stride]: future output segments' spectra
    std::unique_ptr<bool[]> touched;     // [ring]: whether a ring entry holds any product
    CFftwBuffer<float> wave;             // [2 x size]: an inverse transform
    CFftwBuffer<float> out[2];           // [size]: the current output segment, per ear
    CFftwBuffer<float> overlap[2];       // [size]: the second half of the last inverse transform
    int fill = 0;                        // samples of the current segment taken so far
    int current = 0;                     // ring entry of the current output segment
    bool sounding = false;               // whether the segment holds a sample that is not 0
};
