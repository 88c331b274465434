#pragma once
#include "engine/CDelayLine.h"
#include "engine/CPosition.h"
#include "engine/CVector3.h"

#include <atomic>
#include <string>
#include <thread>

class CAudioDeviceManager;

// One sound source of a scene: samples from a file (or an upload), the live capture input, or,
// when it has neither, white noise on the desktop and silence in the server; with its level,
// gain, loop flag and position.
class CAudioSource
{
public:
    std::string name;          // path of the loaded file
    int frames = 0;            // samples per channel
    int channels = 1;
    int rate = 44100;          // of the samples; for a live source, the rate the capture delivers
    int playIndex = 0;
    float* left = nullptr;     // owned
    float* right = nullptr;    // owned, stereo only
    int loop = 0;
    // Written by the GUI thread (level keys) while the render thread reads it.
    std::atomic<float> gain{1.0f};
    float level = 0.0f;        // dB
    CPosition position;
    int noPosition = 0;
    bool live = false;
    int captureChannel = 3;    // 1 left, 2 right, otherwise the mean of both
    CAudioDeviceManager* devices = nullptr; // not owned
    // Written by the capture thread, read by the render thread: each index has one writer and is
    // accessed atomically while the capture thread runs; a full ring drops the newest samples.
    // Sized for 2 s only once the source is made live: file and noise sources never use it.
    CDelayLine captureRing;
    // Samples the ring must hold before reading starts, at Play and after it ran dry, beyond the
    // largest pass of the render stream (the device manager's renderLargestPass): one capture
    // period (set by the capture stream).
    std::atomic<int> captureCushion{0};
    bool captureFlowing = false; // render thread: reading, or waiting for the cushion
    std::atomic<int> stopCapture{0};
    std::thread captureThread; // joinable from its start until Clear or destruction
    bool autoLevel = false;
    // RMS of each channel's samples (right: 0 for mono), measured whenever they change: SetLevel
    // needs them, and measuring a long upload takes far longer than a block.
    double leftRms = 0.0;
    double rightRms = 0.0;

    CAudioSource();
    ~CAudioSource();
    CAudioSource(const CAudioSource&) = delete;
    CAudioSource& operator=(const CAudioSource&) = delete;

#ifdef ORVANTA_DESKTOP
    void SetCaptureInput(CAudioDeviceManager* devices, int channel, int rate);
    static unsigned CaptureThreadProc(void* source);
    CVector3 GetPosition() const;
#endif
    bool LoadFile(const char* path, int rate);
    // count interleaved stereo frames from the capture thread; -1 once a stop is asked.
    int PushCaptureFrames(const float* frames, int count);
    float NextSample();
    void SetPosition(CPosition position);
    void Clear();
    void SetLevel(float dB);
#ifdef ORVANTA_SERVER
    void SetSamples(int count, const float* left, const float* right, int rate, int targetRate);
    // Exchanges samples (arrays, frames, channels, rate and their RMS) with other, rewinds and
    // applies this source's level to them: a few assignments, for samples that were read,
    // converted and measured in other beforehand. other leaves with this source's old samples.
    void SwapSamples(CAudioSource& other);
    void NextStereoSample(float* left, float* right);
#endif

private:
    void ConvertSamples(double factor, int capacity, bool twoChannels, int targetRate);
    void MeasureSamples();
    void StopCaptureThread();
    float PopCaptured();
    // A source without samples: white noise in [-1, 1) on the desktop, silence in the server.
    float NextUnfilled() const;
};
