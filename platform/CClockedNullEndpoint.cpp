#include "platform/CClockedNullEndpoint.h"

#include "platform/CAudioEvent.h"
#include "platform/CFrameClock.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {
using Clock = IStreamTime::Clock;
constexpr std::int64_t kPeriod100ns = 100000; // 10 ms

bool IsFloatFormat(const WaveFormat& f)
{
    return f.bitsPerSample == 32 && (f.formatTag == 3 || f.formatTag == kWaveFormatExtensible)
        && f.channels > 0 && f.sampleRate > 0;
}

class ClockedNullClient final : public IAudioClient, private CAudioEvent::Waiter
{
public:
    ClockedNullClient(EDataFlow flow, std::shared_ptr<IStreamTime> time) : flow(flow), time(std::move(time)) {}
    ~ClockedNullClient() override
    {
        if (event != nullptr)
            event->SetWaiter(nullptr);
    }

    HRESULT GetMixFormat(WaveFormat* format) override
    {
        *format = MakeFloatWaveFormat(CClockedNullEndpoint::kRate, CClockedNullEndpoint::kChannels);
        return S_OK;
    }
    HRESULT GetDevicePeriod(std::int64_t* defaultPeriod, std::int64_t* minimumPeriod) override
    {
        if (defaultPeriod != nullptr)
            *defaultPeriod = kPeriod100ns;
        if (minimumPeriod != nullptr)
            *minimumPeriod = kPeriod100ns;
        return S_OK;
    }
    HRESULT Initialize(std::int64_t bufferDuration, const WaveFormat& format) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (initialized)
            return AUDCLNT_E_ALREADY_INITIALIZED;
        if (!IsFloatFormat(format))
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        rate = static_cast<int>(format.sampleRate);
        channels = format.channels;
        periodFrames = std::max(1, rate / 100);
        const std::int64_t duration = std::max(bufferDuration, 2 * kPeriod100ns);
        bufferFrames = static_cast<std::uint32_t>((duration * rate + 5000000) / 10000000);
        if (bufferFrames > (1u << 22))
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        buffer.assign(static_cast<std::size_t>(bufferFrames) * channels, 0.0f);
        initialized = true;
        return S_OK;
    }
    HRESULT GetBufferSize(std::uint32_t* frames) override
    {
        if (!initialized)
            return AUDCLNT_E_NOT_INITIALIZED;
        *frames = bufferFrames;
        return S_OK;
    }
    HRESULT SetEventHandle(CAudioEvent* e) override
    {
        if (!initialized)
            return AUDCLNT_E_NOT_INITIALIZED;
        event = e;
        event->SetWaiter(this);
        return S_OK;
    }
    HRESULT Start() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!initialized)
            return AUDCLNT_E_NOT_INITIALIZED;
        if (!started) {
            SetClock(position);
            started = true;
            dry = false;
        }
        return S_OK;
    }
    HRESULT Stop() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (started) {
            position = flow == eRender ? Consumed() : clock.Position(time->Now());
            started = false;
        }
        return S_OK;
    }
    int GetRecoveredErrors() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return recovered;
    }

    HRESULT GetCurrentPadding(std::uint32_t* queuedFrames) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!initialized || flow != eRender)
            return AUDCLNT_E_NOT_INITIALIZED;
        *queuedFrames = static_cast<std::uint32_t>(written - Consumed());
        return S_OK;
    }
    HRESULT GetBuffer(std::uint32_t frames, float** data) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!initialized || flow != eRender)
            return AUDCLNT_E_NOT_INITIALIZED;
        if (frames > bufferFrames - static_cast<std::uint32_t>(written - Consumed()))
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        *data = buffer.data();
        return S_OK;
    }
    HRESULT ReleaseBuffer(std::uint32_t frames) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!initialized || flow != eRender)
            return AUDCLNT_E_NOT_INITIALIZED;
        // A device that ran dry (seen now or before) plays again from the moment it is given frames.
        if (started && frames > 0) {
            Consumed();
            if (dry) {
                SetClock(written);
                dry = false;
            }
        }
        written += frames;
        return S_OK;
    }

    HRESULT GetNextPacketSize(std::uint32_t* frames) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!initialized || flow != eCapture)
            return AUDCLNT_E_NOT_INITIALIZED;
        *frames = PacketsReady() > 0 ? static_cast<std::uint32_t>(periodFrames) : 0u;
        return S_OK;
    }
    HRESULT GetCaptureBuffer(float** data, std::uint32_t* frames, std::uint32_t* flags) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!initialized || flow != eCapture)
            return AUDCLNT_E_NOT_INITIALIZED;
        if (PacketsReady() == 0) {
            *frames = 0;
            return S_OK;
        }
        std::fill(buffer.begin(), buffer.begin() + periodFrames * channels, 0.0f);
        *data = buffer.data();
        *frames = static_cast<std::uint32_t>(periodFrames);
        *flags = AUDCLNT_BUFFERFLAGS_SILENT;
        return S_OK;
    }
    HRESULT ReleaseCaptureBuffer(std::uint32_t frames) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (frames > 0)
            ++delivered;
        return S_OK;
    }

private:
    // The device is ready at every period boundary after the start, as a device's event is set
    // there: a wait that comes after a boundary it has not yet seen (the stream is behind) returns
    // at once rather than sleeping to the next one.
    bool WaitReady(CAudioEvent& e, std::uint32_t timeoutMs) override
    {
        Clock::time_point deadline;
        std::int64_t next;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!started)
                return e.WaitSignal(timeoutMs);
            const std::int64_t boundary = clock.Position(time->Now()) / periodFrames;
            if (boundary > seenBoundary) {
                seenBoundary = boundary;
                e.TryConsume();
                return true;
            }
            next = boundary + 1;
            deadline = clock.TimeOf(next * periodFrames);
        }
        if (!time->SleepUntil(deadline, timeoutMs))
            return false;
        {
            // The boundary slept to is seen, whatever the rounding of the clock at the moment of
            // waking; one passed meanwhile (a stall) is too.
            std::lock_guard<std::mutex> lock(mutex);
            if (started)
                seenBoundary = std::max({seenBoundary, next, clock.Position(time->Now()) / periodFrames});
        }
        e.TryConsume();
        return true;
    }

    // The clock moved to frames at the present moment: boundaries count from there.
    void SetClock(std::int64_t frames)
    {
        clock.Set(rate, frames, time->Now());
        seenBoundary = frames / periodFrames;
    }

    // Frames played so far. A device that has played all it was given runs dry: one underrun for
    // the whole gap, however often it is looked at, until frames are written again.
    std::int64_t Consumed()
    {
        if (!started)
            return std::min(position, written);
        if (dry)
            return written;
        const std::int64_t consumed = clock.Position(time->Now());
        if (consumed > written) {
            ++recovered;
            dry = true;
            return written;
        }
        return consumed;
    }
    // Whole packets that have arrived and not been taken; a backlog beyond the buffer is dropped.
    std::int64_t PacketsReady()
    {
        if (!started && position == 0)
            return 0;
        const std::int64_t arrived = (started ? clock.Position(time->Now()) : position) / periodFrames;
        const std::int64_t capacity = std::max<std::int64_t>(1, bufferFrames / periodFrames);
        if (arrived - delivered > capacity) {
            ++recovered;
            delivered = arrived - capacity;
        }
        return arrived - delivered;
    }

    EDataFlow flow;
    std::shared_ptr<IStreamTime> time;
    std::mutex mutex;
    bool initialized = false;
    bool started = false;
    bool dry = false; // render: everything written has played; the clock waits for more
    int rate = CClockedNullEndpoint::kRate;
    int channels = CClockedNullEndpoint::kChannels;
    int periodFrames = 480;
    std::uint32_t bufferFrames = 0;
    std::vector<float> buffer;
    CAudioEvent* event = nullptr;
    CFrameClock clock;
    std::int64_t position = 0;  // frames of stream time while stopped
    std::int64_t written = 0;   // render: frames handed back
    std::int64_t delivered = 0; // capture: packets taken
    std::int64_t seenBoundary = 0; // the last period boundary a wait has returned for
    int recovered = 0;
};
} // namespace

CClockedNullEndpoint::CClockedNullEndpoint(EDataFlow flow, std::shared_ptr<IStreamTime> time)
    : flow(flow), time(std::move(time))
{
}

std::wstring CClockedNullEndpoint::GetFriendlyName() const
{
    return flow == eRender ? L"Null output (no sound card)" : L"Null input (no sound card)";
}

HRESULT CClockedNullEndpoint::Activate(std::unique_ptr<IAudioClient>* client)
{
    *client = std::make_unique<ClockedNullClient>(flow, time);
    return S_OK;
}
