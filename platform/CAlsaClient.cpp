#include "platform/CAlsaClient.h"

#include "platform/CAlsaEndpoint.h"

#include <algorithm>
#include <cerrno>

namespace {
// Periods per buffer; the period is the asked buffer duration's share of them.
constexpr unsigned kPeriods = 4;
constexpr std::int64_t kShortestBuffer = 40000; // 4 ms in 100-ns units
// A card's clock may run a little fast against the system's, never by a quarter.
constexpr double kClockTolerance = 1.25;

snd_pcm_stream_t StreamOf(EDataFlow flow)
{
    return flow == eRender ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

// The configuration space of the stream's format. A plug device is first held to its slave's own
// rates: the probe chose one of them, so nothing converts twice. Failing that, the device may
// convert.
bool RestrictFormat(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, unsigned channels, unsigned rate)
{
    for (const unsigned resample : {0u, 1u})
        if (snd_pcm_hw_params_any(pcm, hw) >= 0 && snd_pcm_hw_params_set_rate_resample(pcm, hw, resample) >= 0
            && snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0
            && snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE) >= 0
            && snd_pcm_hw_params_set_channels(pcm, hw, channels) >= 0
            && snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) >= 0)
            return true;
    return false;
}

// Ways of asking for period and buffer sizes, in the order tried.
using SizeRequest = int (*)(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t period);
const SizeRequest kSizeRequests[] = {
    // The period, then the buffer as whole periods of the one granted.
    [](snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t period) {
        int dir = 0;
        int r = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
        snd_pcm_uframes_t frames = period * kPeriods;
        return r < 0 ? r : snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &frames);
    },
    // The period, then the number of periods.
    [](snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t period) {
        int dir = 0;
        unsigned periods = kPeriods;
        int r = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
        return r < 0 ? r : snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, &dir);
    },
    // The buffer, then the period.
    [](snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t period) {
        int dir = 0;
        snd_pcm_uframes_t frames = period * kPeriods;
        int r = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &frames);
        return r < 0 ? r : snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
    },
    // The period with the smallest buffer that goes with it.
    [](snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t period) {
        int dir = 0;
        snd_pcm_uframes_t frames = 0;
        int r = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
        return r < 0 ? r : snd_pcm_hw_params_set_buffer_size_first(pcm, hw, &frames);
    },
    // The smallest buffer the device has.
    [](snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t) {
        snd_pcm_uframes_t frames = 0;
        return snd_pcm_hw_params_set_buffer_size_first(pcm, hw, &frames);
    },
};

// Installs the first set-up the device takes; its sizes go to bufferSize and periodSize. Each way
// starts afresh from the format's space: a refused request may have narrowed it. Returns 0 when
// one was installed, -EINVAL when the device took none, else the device's own failure. A device
// that took the sizes and then failed to prepare (a JACK device whose ports cannot be connected)
// is not asked again: other sizes do not mend that, and prepared tells it.
int InstallSizes(snd_pcm_t* pcm, const snd_pcm_hw_params_t* space, snd_pcm_uframes_t period,
                 snd_pcm_uframes_t& bufferSize, snd_pcm_uframes_t& periodSize, bool& prepared)
{
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    int failure = -EINVAL;
    for (const SizeRequest request : kSizeRequests) {
        snd_pcm_hw_params_copy(hw, space);
        if (request(pcm, hw, period) < 0)
            continue;
        const int err = snd_pcm_hw_params(pcm, hw);
        if (err >= 0) {
            snd_pcm_hw_params_get_buffer_size(hw, &bufferSize);
            snd_pcm_hw_params_get_period_size(hw, &periodSize, nullptr);
            return 0;
        }
        // A set-up in place means it was the prepare after installing it that failed.
        prepared = snd_pcm_hw_params_current(pcm, hw) >= 0;
        if (prepared)
            return err;
        if (err != -EINVAL)
            failure = err;
    }
    return failure;
}

// The software set-up: the stream starts only when asked, after the loop has pre-filled it.
int InstallStartOnRequest(snd_pcm_t* pcm, snd_pcm_uframes_t periodSize)
{
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_uframes_t boundary = 0;
    int err = snd_pcm_sw_params_current(pcm, sw);
    if (err >= 0)
        err = snd_pcm_sw_params_get_boundary(sw, &boundary);
    if (err >= 0)
        err = snd_pcm_sw_params_set_avail_min(pcm, sw, std::max<snd_pcm_uframes_t>(periodSize, 1));
    if (err >= 0)
        err = snd_pcm_sw_params_set_start_threshold(pcm, sw, boundary);
    if (err >= 0)
        err = snd_pcm_sw_params(pcm, sw);
    return err;
}
} // namespace

CAlsaClient::CAlsaClient(EDataFlow flow, std::string pcmName, std::shared_ptr<CAlsaFailureNote> failure)
    : flow(flow), pcmName(std::move(pcmName)), failure(std::move(failure))
{
}

CAlsaClient::~CAlsaClient()
{
    if (event != nullptr)
        event->SetWaiter(nullptr);
    if (pcm != nullptr)
        snd_pcm_close(pcm);
}

HRESULT CAlsaClient::GetMixFormat(WaveFormat* format)
{
    return CAlsaEndpoint(flow, pcmName, {}).ProbeMixFormat(format);
}

HRESULT CAlsaClient::GetDevicePeriod(std::int64_t* defaultPeriod, std::int64_t* minimumPeriod)
{
    // Before Initialize the usual 10 ms; afterwards the period the device granted.
    const std::int64_t period = initialized ? static_cast<std::int64_t>(periodFrames) * 10000000 / rate : 100000;
    if (defaultPeriod != nullptr)
        *defaultPeriod = period;
    if (minimumPeriod != nullptr)
        *minimumPeriod = period;
    return S_OK;
}

HRESULT CAlsaClient::Initialize(std::int64_t bufferDuration, const WaveFormat& format)
{
    if (initialized)
        return AUDCLNT_E_ALREADY_INITIALIZED;
    if (format.bitsPerSample != 32 || format.channels == 0 || format.sampleRate == 0)
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    failure->Clear();
    const int opened = snd_pcm_open(&pcm, pcmName.c_str(), StreamOf(flow), SND_PCM_NONBLOCK);
    if (opened < 0) {
        pcm = nullptr;
        return opened == -EBUSY ? AUDCLNT_E_DEVICE_IN_USE : AUDCLNT_E_DEVICE_INVALIDATED;
    }
    channels = format.channels;
    rate = static_cast<int>(format.sampleRate);
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    if (!RestrictFormat(pcm, hw, format.channels, format.sampleRate))
        return Fail(AUDCLNT_E_UNSUPPORTED_FORMAT);
    const std::int64_t duration = std::max(bufferDuration, kShortestBuffer);
    const auto period = static_cast<snd_pcm_uframes_t>(std::max<std::int64_t>(
        1, (duration * rate / kPeriods + 5000000) / 10000000));
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t periodSize = 0;
    bool prepared = false;
    const int sized = InstallSizes(pcm, hw, period, bufferSize, periodSize, prepared);
    if (sized == -EINVAL && !prepared)
        return Fail(AUDCLNT_E_BUFFER_SIZE_ERROR);
    if (sized < 0)
        return Fail(failure->Note(E_FAIL, prepared ? "preparing the device" : "setting up the device", sized));
    const int softwareSet = InstallStartOnRequest(pcm, periodSize);
    if (softwareSet < 0)
        return Fail(failure->Note(E_FAIL, "setting up the stream", softwareSet));
    bufferFrames = static_cast<std::uint32_t>(bufferSize);
    periodFrames = static_cast<std::uint32_t>(std::max<snd_pcm_uframes_t>(periodSize, 1));
    buffer.assign(static_cast<std::size_t>(bufferFrames) * channels, 0.0f);
    initialized = true;
    return S_OK;
}

HRESULT CAlsaClient::GetBufferSize(std::uint32_t* frames)
{
    *frames = bufferFrames;
    return initialized ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
}

HRESULT CAlsaClient::SetEventHandle(CAudioEvent* e)
{
    event = e;
    event->SetWaiter(this);
    return S_OK;
}

HRESULT CAlsaClient::Start()
{
    if (!initialized)
        return AUDCLNT_E_NOT_INITIALIZED;
    if (snd_pcm_state(pcm) == SND_PCM_STATE_SETUP)
        snd_pcm_prepare(pcm);
    started = true;
    startTime = Clock::now();
    if (paced)
        clock.Set(rate, flow == eRender ? moved - bufferFrames : moved, startTime);
    const int err = snd_pcm_start(pcm);
    return err < 0 && !Recover(err) ? E_FAIL : S_OK;
}

HRESULT CAlsaClient::Stop()
{
    if (!initialized)
        return AUDCLNT_E_NOT_INITIALIZED;
    started = false;
    snd_pcm_drop(pcm);
    return S_OK;
}

HRESULT CAlsaClient::GetCurrentPadding(std::uint32_t* queuedFrames)
{
    if (!initialized || flow != eRender)
        return AUDCLNT_E_NOT_INITIALIZED;
    *queuedFrames = bufferFrames - AvailableFrames();
    return S_OK;
}

HRESULT CAlsaClient::GetBuffer(std::uint32_t frames, float** data)
{
    if (!initialized || flow != eRender)
        return AUDCLNT_E_NOT_INITIALIZED;
    if (frames > bufferFrames)
        return AUDCLNT_E_BUFFER_TOO_LARGE;
    *data = buffer.data();
    return S_OK;
}

HRESULT CAlsaClient::ReleaseBuffer(std::uint32_t frames)
{
    if (!initialized || flow != eRender)
        return AUDCLNT_E_NOT_INITIALIZED;
    std::uint32_t done = 0;
    int attempts = 0;
    while (done < frames && attempts < 4) {
        const snd_pcm_sframes_t n =
            snd_pcm_writei(pcm, buffer.data() + static_cast<std::size_t>(done) * channels, frames - done);
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
        } else if (n == -EAGAIN) {
            break; // the device is full after all: the rest is dropped, not waited for
        } else if (n < 0) {
            ++attempts;
            if (!Recover(static_cast<int>(n))) {
                Lose("writing to the device", static_cast<int>(n));
                return AUDCLNT_E_DEVICE_INVALIDATED;
            }
        }
    }
    moved += done;
    // After a recovered underrun the stream is prepared again and restarts with this data.
    if (started && snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED)
        snd_pcm_start(pcm);
    return S_OK;
}

HRESULT CAlsaClient::GetNextPacketSize(std::uint32_t* frames)
{
    if (!initialized || flow != eCapture)
        return AUDCLNT_E_NOT_INITIALIZED;
    *frames = AvailableFrames();
    return S_OK;
}

HRESULT CAlsaClient::GetCaptureBuffer(float** data, std::uint32_t* frames, std::uint32_t* flags)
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
        if (n != -EAGAIN && !Recover(static_cast<int>(n))) {
            Lose("reading from the device", static_cast<int>(n));
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        return S_OK;
    }
    *frames = static_cast<std::uint32_t>(n);
    moved += n;
    return S_OK;
}

HRESULT CAlsaClient::ReleaseCaptureBuffer(std::uint32_t)
{
    return initialized ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
}

bool CAlsaClient::WaitReady(CAudioEvent& e, std::uint32_t timeoutMs)
{
    if (lost)
        return false;
    if (!started)
        return e.WaitSignal(timeoutMs);
    if (paced)
        return WaitForClock(e, timeoutMs);
    const int r = snd_pcm_wait(pcm, static_cast<int>(timeoutMs));
    if (r > 0)
        return true;
    if (r == 0)
        return false;
    // A stream error is recovered and the loop goes on; a device that is gone ends it.
    if (Recover(r))
        return true;
    Lose("waiting for the device", r);
    return false;
}

// Until the clock has a period of room (render) or of frames (capture).
bool CAlsaClient::WaitForClock(CAudioEvent& e, std::uint32_t timeoutMs)
{
    const std::int64_t ready = flow == eRender ? moved - bufferFrames + periodFrames : moved + periodFrames;
    if (!CFrameClock::SleepUntil(clock.TimeOf(ready), timeoutMs))
        return false;
    e.TryConsume();
    return true;
}

std::uint32_t CAlsaClient::AvailableFrames()
{
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail < 0) {
        const bool mended = Recover(static_cast<int>(avail));
        const snd_pcm_sframes_t failed = avail;
        avail = snd_pcm_avail_update(pcm);
        if (avail < 0) {
            if (!mended)
                Lose("reading the stream's position", static_cast<int>(failed));
            return flow == eRender ? bufferFrames : 0u;
        }
    }
    const auto frames = static_cast<std::uint32_t>(std::min<snd_pcm_sframes_t>(avail, bufferFrames));
    if (!started)
        return frames;
    const auto now = Clock::now();
    if (!paced)
        WatchPace(frames, now);
    return paced ? std::min(frames, PacedFrames(now)) : frames;
}

// A device that paces is never more than a buffer ahead of real time: it cannot take more than its
// buffer beyond what it has played, nor hand over what it has not yet recorded. One that gets
// further ahead is paced by the clock from now on, as from a full buffer (render) or an empty one
// (capture).
void CAlsaClient::WatchPace(std::uint32_t avail, Clock::time_point now)
{
    const std::int64_t position = flow == eRender ? moved - (bufferFrames - avail) : moved + avail;
    const double seconds = std::chrono::duration<double>(now - startTime).count();
    if (static_cast<double>(position) <= kClockTolerance * seconds * rate + bufferFrames)
        return;
    paced = true;
    clock.Set(rate, flow == eRender ? moved - bufferFrames : moved, now);
}

// The room (render) or the frames (capture) that the clock has made. A stream that fell behind the
// clock by more than its buffer loses that time, as a card's stream does in an under- or overrun,
// and counts it.
std::uint32_t CAlsaClient::PacedFrames(Clock::time_point now)
{
    std::int64_t position = clock.Position(now);
    const std::int64_t limit = flow == eRender ? moved : moved + bufferFrames;
    if (position > limit) {
        ++recovered;
        clock.Set(rate, limit, now);
        position = limit;
    }
    const std::int64_t ready = flow == eRender ? bufferFrames - (moved - position) : position - moved;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ready, 0, bufferFrames));
}

bool CAlsaClient::Recover(int err)
{
    if (snd_pcm_recover(pcm, err, 1) < 0)
        return false;
    ++recovered;
    if (started && flow == eCapture)
        snd_pcm_start(pcm);
    return true;
}

// The first failure that recovery could not mend is the one told.
void CAlsaClient::Lose(const char* action, int err)
{
    if (lost)
        return;
    lost = true;
    failure->Note(E_DEVICE_LOST, action, err);
}

HRESULT CAlsaClient::Fail(HRESULT hr)
{
    snd_pcm_close(pcm);
    pcm = nullptr;
    return hr;
}
