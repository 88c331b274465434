#include "platform/CAlsaEndpoint.h"

#include "platform/CAudioEvent.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

namespace {
constexpr unsigned kPreferredRate = 48000;

snd_pcm_stream_t StreamOf(EDataFlow flow)
{
    return flow == eRender ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

class AlsaClient final : public IAudioClient, private CAudioEvent::Waiter
{
public:
    AlsaClient(EDataFlow flow, std::string pcmName) : flow(flow), pcmName(std::move(pcmName)) {}
    ~AlsaClient() override
    {
        if (event != nullptr)
            event->SetWaiter(nullptr);
        if (pcm != nullptr)
            snd_pcm_close(pcm);
    }

    HRESULT GetMixFormat(WaveFormat* format) override { return CAlsaEndpoint(flow, pcmName, {}).ProbeMixFormat(format); }
    HRESULT GetDevicePeriod(std::int64_t* defaultPeriod, std::int64_t* minimumPeriod) override
    {
        // Before Initialize the usual 10 ms; afterwards the period the device granted.
        const std::int64_t period = initialized ? static_cast<std::int64_t>(periodFrames) * 10000000 / rate : 100000;
        if (defaultPeriod != nullptr)
            *defaultPeriod = period;
        if (minimumPeriod != nullptr)
            *minimumPeriod = period;
        return S_OK;
    }
    HRESULT Initialize(std::int64_t bufferDuration, const WaveFormat& format) override
    {
        if (initialized)
            return AUDCLNT_E_ALREADY_INITIALIZED;
        if (format.bitsPerSample != 32 || format.channels == 0 || format.sampleRate == 0)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        if (snd_pcm_open(&pcm, pcmName.c_str(), StreamOf(flow), SND_PCM_NONBLOCK) < 0) {
            pcm = nullptr;
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        channels = format.channels;
        rate = static_cast<int>(format.sampleRate);
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        unsigned bufferTime = static_cast<unsigned>(std::max<std::int64_t>(bufferDuration / 10, 4000));
        unsigned periodTime = bufferTime / 4;
        if (snd_pcm_hw_params_any(pcm, hw) < 0
            || snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0
            || snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE) < 0
            || snd_pcm_hw_params_set_channels(pcm, hw, channels) < 0
            || snd_pcm_hw_params_set_rate(pcm, hw, format.sampleRate, 0) < 0)
            return Fail(AUDCLNT_E_UNSUPPORTED_FORMAT);
        if (snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, nullptr) < 0
            || snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, nullptr) < 0
            || snd_pcm_hw_params(pcm, hw) < 0)
            return Fail(E_FAIL);
        snd_pcm_uframes_t bufferSize = 0;
        snd_pcm_uframes_t periodSize = 0;
        snd_pcm_hw_params_get_buffer_size(hw, &bufferSize);
        snd_pcm_hw_params_get_period_size(hw, &periodSize, nullptr);
        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca(&sw);
        snd_pcm_uframes_t boundary = 0;
        // The stream starts only when asked, after the loop has pre-filled it.
        if (snd_pcm_sw_params_current(pcm, sw) < 0 || snd_pcm_sw_params_get_boundary(sw, &boundary) < 0
            || snd_pcm_sw_params_set_avail_min(pcm, sw, std::max<snd_pcm_uframes_t>(periodSize, 1)) < 0
            || snd_pcm_sw_params_set_start_threshold(pcm, sw, boundary) < 0 || snd_pcm_sw_params(pcm, sw) < 0)
            return Fail(E_FAIL);
        bufferFrames = static_cast<std::uint32_t>(bufferSize);
        periodFrames = static_cast<std::uint32_t>(std::max<snd_pcm_uframes_t>(periodSize, 1));
        buffer.assign(static_cast<std::size_t>(bufferFrames) * channels, 0.0f);
        initialized = true;
        return S_OK;
    }
    HRESULT GetBufferSize(std::uint32_t* frames) override
    {
        *frames = bufferFrames;
        return initialized ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
    }
    HRESULT SetEventHandle(CAudioEvent* e) override
    {
        event = e;
        event->SetWaiter(this);
        return S_OK;
    }
    HRESULT Start() override
    {
        if (!initialized)
            return AUDCLNT_E_NOT_INITIALIZED;
        if (snd_pcm_state(pcm) == SND_PCM_STATE_SETUP)
            snd_pcm_prepare(pcm);
        started = true;
        const int err = snd_pcm_start(pcm);
        return err < 0 && !Recover(err) ? E_FAIL : S_OK;
    }
    HRESULT Stop() override
    {
        if (!initialized)
            return AUDCLNT_E_NOT_INITIALIZED;
        started = false;
        snd_pcm_drop(pcm);
        return S_OK;
    }
    int GetRecoveredErrors() override { return recovered; }

    HRESULT GetCurrentPadding(std::uint32_t* queuedFrames) override
    {
        if (!initialized || flow != eRender)
            return AUDCLNT_E_NOT_INITIALIZED;
        *queuedFrames = bufferFrames - AvailableFrames();
        return S_OK;
    }
    HRESULT GetBuffer(std::uint32_t frames, float** data) override
    {
        if (!initialized || flow != eRender)
            return AUDCLNT_E_NOT_INITIALIZED;
        if (frames > bufferFrames)
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        *data = buffer.data();
        return S_OK;
    }
    HRESULT ReleaseBuffer(std::uint32_t frames) override
    {
        if (!initialized || flow != eRender)
            return AUDCLNT_E_NOT_INITIALIZED;
        std::uint32_t done = 0;
        int attempts = 0;
        while (done < frames && attempts < 4) {
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm, buffer.data() + static_cast<std::size_t>(done) * channels,
                                                       frames - done);
            if (n > 0) {
                done += static_cast<std::uint32_t>(n);
            } else if (n == -EAGAIN) {
                break; // the device is full after all: the rest is dropped, not waited for
            } else if (n < 0) {
                ++attempts;
                if (!Recover(static_cast<int>(n)))
                    return AUDCLNT_E_DEVICE_INVALIDATED;
            }
        }
        // After a recovered underrun the stream is prepared again and restarts with this data.
        if (started && snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(pcm);
        return S_OK;
    }

    HRESULT GetNextPacketSize(std::uint32_t* frames) override
    {
        if (!initialized || flow != eCapture)
            return AUDCLNT_E_NOT_INITIALIZED;
        *frames = AvailableFrames();
        return S_OK;
    }
    HRESULT GetCaptureBuffer(float** data, std::uint32_t* frames, std::uint32_t* flags) override
    {
        if (!initialized || flow != eCapture)
            return AUDCLNT_E_NOT_INITIALIZED;
        *data = buffer.data();
        *flags = 0;
        *frames = 0;
        const std::uint32_t want = AvailableFrames();
        if (want == 0)
            return S_OK;
        const snd_pcm_sframes_t n = snd_pcm_readi(pcm, buffer.data(), want);
        if (n < 0) {
            if (n != -EAGAIN && !Recover(static_cast<int>(n)))
                return AUDCLNT_E_DEVICE_INVALIDATED;
            return S_OK;
        }
        *frames = static_cast<std::uint32_t>(n);
        return S_OK;
    }
    HRESULT ReleaseCaptureBuffer(std::uint32_t) override { return initialized ? S_OK : AUDCLNT_E_NOT_INITIALIZED; }

private:
    bool WaitReady(CAudioEvent& e, std::uint32_t timeoutMs) override
    {
        if (!started)
            return e.WaitSignal(timeoutMs);
        const int r = snd_pcm_wait(pcm, static_cast<int>(timeoutMs));
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        // A stream error is recovered and the loop goes on; a device that is gone ends it.
        return Recover(r);
    }

    std::uint32_t AvailableFrames()
    {
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail < 0) {
            Recover(static_cast<int>(avail));
            avail = snd_pcm_avail_update(pcm);
            if (avail < 0)
                return flow == eRender ? bufferFrames : 0u;
        }
        return static_cast<std::uint32_t>(std::min<snd_pcm_sframes_t>(avail, bufferFrames));
    }

    bool Recover(int err)
    {
        if (snd_pcm_recover(pcm, err, 1) < 0)
            return false;
        ++recovered;
        if (started && flow == eCapture)
            snd_pcm_start(pcm);
        return true;
    }

    HRESULT Fail(HRESULT hr)
    {
        snd_pcm_close(pcm);
        pcm = nullptr;
        return hr;
    }

    EDataFlow flow;
    std::string pcmName;
    snd_pcm_t* pcm = nullptr;
    CAudioEvent* event = nullptr;
    bool initialized = false;
    bool started = false;
    int channels = 2;
    int rate = 48000;
    std::uint32_t bufferFrames = 0;
    std::uint32_t periodFrames = 0;
    std::vector<float> buffer;
    int recovered = 0;
};
} // namespace

CAlsaEndpoint::CAlsaEndpoint(EDataFlow flow, std::string pcmName, std::wstring friendlyName)
    : flow(flow), pcmName(std::move(pcmName)), friendlyName(std::move(friendlyName))
{
}

void CAlsaEndpoint::QuietAlsaMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(IgnoreAlsaMessage); });
}

HRESULT CAlsaEndpoint::ProbeMixFormat(WaveFormat* format, bool* isNull) const
{
    QuietAlsaMessages();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, pcmName.c_str(), StreamOf(flow), SND_PCM_NONBLOCK) < 0)
        return AUDCLNT_E_DEVICE_INVALIDATED;
    if (isNull != nullptr)
        *isNull = snd_pcm_type(pcm) == SND_PCM_TYPE_NULL;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    HRESULT hr = AUDCLNT_E_UNSUPPORTED_FORMAT;
    unsigned channels = 2;
    unsigned rate = kPreferredRate;
    if (snd_pcm_hw_params_any(pcm, hw) >= 0
        && snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0
        && snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE) >= 0
        && snd_pcm_hw_params_set_channels_near(pcm, hw, &channels) >= 0
        && snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) >= 0 && channels > 0 && channels <= 32) {
        *format = MakeFloatWaveFormat(static_cast<int>(rate), static_cast<int>(channels));
        hr = S_OK;
    }
    snd_pcm_close(pcm);
    return hr;
}

HRESULT CAlsaEndpoint::Activate(std::unique_ptr<IAudioClient>* client)
{
    QuietAlsaMessages();
    *client = std::make_unique<AlsaClient>(flow, pcmName);
    return S_OK;
}
