#pragma once
#include "platform/CAlsaFailureNote.h"
#include "platform/CAudioEvent.h"
#include "platform/CFrameClock.h"
#include "platform/IAudioClient.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <string>
#include <vector>

// A stream on an ALSA PCM device, in non-blocking mode.
// - The hardware set-up is asked the way ALSA programs ask it: the period first, then the buffer
//   as a whole number of periods, with fallbacks, so devices that offer only some period sizes
//   (JACK's plugin, many USB cards) start too.
// - Under- and overruns are recovered and counted instead of ending the stream. An error that
//   recovery cannot mend loses the device: every later wait fails at once, so the loop ends, and
//   the failure note says what failed and ALSA's reason, as it does for a set-up that failed.
// - A device that moves frames faster than real time (one that ends in ALSA's null device, behind
//   however many plugins) is paced by the monotonic clock from the moment it runs more than a
//   buffer ahead of it, so the stream still runs in real time.
// All calls come from the stream's own thread.
class CAlsaClient final : public IAudioClient, private CAudioEvent::Waiter
{
public:
    CAlsaClient(EDataFlow flow, std::string pcmName, std::shared_ptr<CAlsaFailureNote> failure);
    ~CAlsaClient() override;

    HRESULT GetMixFormat(WaveFormat* format) override;
    HRESULT GetDevicePeriod(std::int64_t* defaultPeriod, std::int64_t* minimumPeriod) override;
    HRESULT Initialize(std::int64_t bufferDuration, const WaveFormat& format) override;
    HRESULT GetBufferSize(std::uint32_t* frames) override;
    HRESULT SetEventHandle(CAudioEvent* e) override;
    HRESULT Start() override;
    HRESULT Stop() override;
    int GetRecoveredErrors() override { return recovered; }

    HRESULT GetCurrentPadding(std::uint32_t* queuedFrames) override;
    HRESULT GetBuffer(std::uint32_t frames, float** data) override;
    HRESULT ReleaseBuffer(std::uint32_t frames) override;

    HRESULT GetNextPacketSize(std::uint32_t* frames) override;
    HRESULT GetCaptureBuffer(float** data, std::uint32_t* frames, std::uint32_t* flags) override;
    HRESULT ReleaseCaptureBuffer(std::uint32_t frames) override;

private:
    using Clock = CFrameClock::Clock;

    bool WaitReady(CAudioEvent& e, std::uint32_t timeoutMs) override;
    bool WaitForClock(CAudioEvent& e, std::uint32_t timeoutMs);
    std::uint32_t AvailableFrames();
    void WatchPace(std::uint32_t avail, Clock::time_point now);
    std::uint32_t PacedFrames(Clock::time_point now);
    bool Recover(int err);
    void Lose(const char* action, int err);
    HRESULT Fail(HRESULT hr);

    EDataFlow flow;
    std::string pcmName;
    std::shared_ptr<CAlsaFailureNote> failure;
    snd_pcm_t* pcm = nullptr;
    CAudioEvent* event = nullptr;
    bool initialized = false;
    bool started = false;
    bool lost = false;
    int channels = 2;
    int rate = 48000;
    std::uint32_t bufferFrames = 0;
    std::uint32_t periodFrames = 0;
    std::vector<float> buffer;
    int recovered = 0;
    // Frames written (render) or read (capture) since Initialize, and the pacing that takes over
    // from a device that does not pace.
    std::int64_t moved = 0;
    Clock::time_point startTime{};
    bool paced = false;
    CFrameClock clock;
};
