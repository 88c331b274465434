/*
 * Simulates a shared-mode stream in memory for CMemoryAudioEndpoint. Activate creates a
 * MemoryClient that copies the endpoint's settings and shares its Record. The client registers
 * itself as waiter on the event it is given, and waits on that event are answered by WaitReady.
 * WaitReady moves simulated time on by one device period: render plays queued frames, capture
 * appends a packet. The loop's buffer calls are logged into the Record for tests to read.
 */
#include "platform/CMemoryAudioEndpoint.h"

#include "platform/CAudioEvent.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace {
class MemoryClient final : public IAudioClient, private CAudioEvent::Waiter
{
public:
    MemoryClient(const CMemoryAudioEndpoint::Settings& settings, std::shared_ptr<CMemoryAudioEndpoint::Record> record)
        : settings(settings), record(std::move(record)), periodsLeft(settings.signalledPeriods)
    {
        // Counted up here and down in the destructor, so a test can check that every client it
        // activated is gone.
        ++this->record->clientsAlive;
    }
    ~MemoryClient() override
    {
        // Unregisters from the event given to SetEventHandle so that event keeps no pointer to
        // this client.
        if (event != nullptr)
            event->SetWaiter(nullptr);
        --record->clientsAlive;
    }

    HRESULT GetMixFormat(WaveFormat* format) override
    {
        *format = MakeFloatWaveFormat(settings.rate, settings.channels);
        return S_OK;
    }
    HRESULT GetDevicePeriod(std::int64_t* defaultPeriod, std::int64_t* minimumPeriod) override
    {
        // Both periods are periodFrames in 100-ns units: 441 frames at 44100 Hz give 441 *
        // 10000000 / 44100 = 100000, that is 10 ms.
        const std::int64_t period = static_cast<std::int64_t>(settings.periodFrames) * 10000000 / settings.rate;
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
        if (!Succeeded(settings.initializeResult))
            return settings.initializeResult;
        if (format.bitsPerSample != 32 || format.channels != settings.channels
            || static_cast<int>(format.sampleRate) != settings.rate)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        // The 100-ns duration is rounded to the nearest frame: 200000 (20 ms) at 44100 Hz gives
        // (8820000000 + 5000000) / 10000000 = 882 frames.
        bufferFrames = static_cast<std::uint32_t>((bufferDuration * settings.rate + 5000000) / 10000000);
        record->bufferFrames = bufferFrames;
        record->bufferDuration = bufferDuration;
        buffer.assign(static_cast<std::size_t>(bufferFrames) * settings.channels, 0.0f);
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
        started = true;
        ++record->starts;
        return S_OK;
    }
    HRESULT Stop() override
    {
        started = false;
        ++record->stops;
        return S_OK;
    }
    int GetRecoveredErrors() override { return underruns; }

    HRESULT GetCurrentPadding(std::uint32_t* queuedFrames) override
    {
        *queuedFrames = queued;
        return S_OK;
    }
    HRESULT GetBuffer(std::uint32_t frames, float** data) override
    {
        // Free space is the buffer less the frames not yet played; asking for more fails.
        if (frames > bufferFrames - queued)
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        record->requested.push_back(frames);
        // The whole buffer is zeroed, so frames the loop leaves unwritten are released as silence.
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        *data = buffer.data();
        return S_OK;
    }
    HRESULT ReleaseBuffer(std::uint32_t frames) override
    {
        record->releaseCounts.push_back(frames);
        // Only the first frames of the buffer are appended, interleaved in the device's channel
        // count; they then count as queued until WaitReady plays them.
        record->released.insert(record->released.end(), buffer.begin(),
                                buffer.begin() + static_cast<std::ptrdiff_t>(frames) * settings.channels);
        queued += frames;
        return S_OK;
    }

    HRESULT GetNextPacketSize(std::uint32_t* frames) override
    {
        *frames = packets.empty() ? 0u : static_cast<std::uint32_t>(settings.periodFrames);
        return S_OK;
    }
    HRESULT GetCaptureBuffer(float** data, std::uint32_t* frames, std::uint32_t* flags) override
    {
        if (packets.empty()) {
            *frames = 0;
            return S_OK;
        }
        // The front packet is copied into buffer and stays queued until ReleaseCaptureBuffer, so a
        // second call before the release returns the same packet.
        buffer = packets.front();
        *data = buffer.data();
        *frames = static_cast<std::uint32_t>(settings.periodFrames);
        *flags = settings.silentPackets ? AUDCLNT_BUFFERFLAGS_SILENT : 0u;
        return S_OK;
    }
    HRESULT ReleaseCaptureBuffer(std::uint32_t) override
    {
        if (!packets.empty()) {
            packets.pop_front();
            ++record->capturedPackets;
        }
        return S_OK;
    }

private:
    bool WaitReady(CAudioEvent& e, std::uint32_t timeoutMs) override
    {
        // An event already set is consumed without simulating a period.
        if (e.TryConsume())
            return true;
        // A stopped stream, or one whose signalled periods are used up, times out at once without
        // sleeping; the time-out asked for is kept for tests.
        if (!started || periodsLeft == 0) {
            ++record->timeouts;
            record->lastTimeoutMs = timeoutMs;
            return false;
        }
        // A signalledPeriods of -1 is never decremented, so it never reaches 0 and the device
        // signals without end.
        if (periodsLeft > 0)
            --periodsLeft;
        if (settings.wallMicrosPerPeriod > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(settings.wallMicrosPerPeriod));
        const auto period = static_cast<std::uint32_t>(settings.periodFrames);
        if (settings.flow == eRender) {
            // Waits are counted from 1, only those that simulate a period. With periodsAtWait {3:
            // 2} and 441-frame periods, the third such wait plays 882 frames and adds one underrun
            // if fewer are queued.
            const auto late = settings.periodsAtWait.find(++waits);
            const std::uint32_t played =
                late != settings.periodsAtWait.end() ? period * static_cast<std::uint32_t>(late->second) : period;
            if (queued < played)
                ++underruns;
            queued -= std::min(queued, played);
        } else {
            // Each packet takes the next samples of captureSignal in order, and zeros once it is
            // used up.
            std::vector<float> packet(static_cast<std::size_t>(settings.periodFrames) * settings.channels, 0.0f);
            for (float& v : packet)
                if (signalPos < settings.captureSignal.size())
                    v = settings.captureSignal[signalPos++];
            packets.push_back(std::move(packet));
        }
        return true;
    }

    const CMemoryAudioEndpoint::Settings settings;
    std::shared_ptr<CMemoryAudioEndpoint::Record> record;
    CAudioEvent* event = nullptr;
    bool initialized = false;
    bool started = false;
    int periodsLeft;
    int waits = 0;
    int underruns = 0;
    std::uint32_t bufferFrames = 0;
    std::uint32_t queued = 0;
    std::vector<float> buffer;
    std::deque<std::vector<float>> packets;
    std::size_t signalPos = 0;
};
} // namespace

CMemoryAudioEndpoint::CMemoryAudioEndpoint(Settings settings)
    : settings(std::move(settings)), record(std::make_shared<Record>())
{
}

HRESULT CMemoryAudioEndpoint::Activate(std::unique_ptr<IAudioClient>* client)
{
    ++record->activations;
    if (!Succeeded(settings.activateResult))
        return settings.activateResult;
    *client = std::make_unique<MemoryClient>(settings, record);
    return S_OK;
}
