#include "audio/CAudioDeviceManager.h"
#include "audio/CLatePasses.h"
#include "audio/OpenStreamClient.h"
#include "audio/CResamplingPass.h"
#include "audio/StreamLoops.h"

#include "platform/CAudioEvent.h"
#include "platform/CRealtimePriority.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {
constexpr std::int64_t kBufferDuration = 400000; // 40 ms in 100-ns units
constexpr std::uint32_t kEventTimeoutMs = 2000;

// Stereo frames onto the device's channels: left, right, then left on every further channel.
void SpreadFrames(const float* stereo, int frames, float* device, int channels)
{
    for (int i = 0; i < frames; ++i) {
        const float l = stereo[2 * i];
        const float r = stereo[2 * i + 1];
        float* out = device + static_cast<std::ptrdiff_t>(i) * channels;
        out[0] = l;
        if (channels > 1)
            out[1] = r;
        for (int c = 2; c < channels; ++c)
            out[c] = l;
    }
}

// Equal rates: fills frames device frames with callbacks of at most kMaxCallbackFrames each (one
// call when frames is 0). Returns the frames written, fewer when the callback gave fewer than
// asked, or -1 when it asked to stop.
int RenderFrames(void* view, float* block, int frames, float* device, int channels)
{
    int produced = 0;
    do {
        const int want = std::min(frames - produced, kMaxCallbackFrames);
        const int result = RenderCallback(view, block, want, 2);
        if (result < 0)
            return -1;
        const int got = std::min(result, want);
        SpreadFrames(block, got, device + static_cast<std::ptrdiff_t>(produced) * channels, channels);
        produced += got;
        if (got < want)
            break;
    } while (produced < frames);
    return produced;
}
} // namespace

HRESULT RunRenderStream(void* view, double engineRate, CAudioDeviceManager* devices)
{
    if (devices == nullptr)
        return E_POINTER;
    const WaveFormat format = devices->renderFormat;
    const int channels = format.channels;
    const double deviceRate = format.sampleRate;
    const double factor = deviceRate / engineRate;
    const bool resampling = deviceRate != engineRate;
    std::shared_ptr<IAudioEndpoint> endpoint = devices->selectedRender;
    if (endpoint == nullptr)
        return E_POINTER;
    // A device whose format could not be read when it was selected is not there.
    if (channels == 0 || format.sampleRate == 0)
        return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!(factor > 0.0))
        return E_INVALIDARG;

    // The event outlives the client, which waits on it.
    CAudioEvent event;
    std::unique_ptr<IAudioClient> client;
    std::uint32_t bufferFrames = 0;
    HRESULT hr = OpenStreamClient(devices, *endpoint, format, kBufferDuration, event, client, bufferFrames);
    if (!Succeeded(hr))
        return hr;
    const int b = static_cast<int>(bufferFrames);
    std::vector<float> block(2 * static_cast<std::size_t>(kMaxCallbackFrames), 0.0f);
    std::unique_ptr<CResamplingPass> pass;
    if (resampling)
        pass = std::make_unique<CResamplingPass>(factor, b);
    const auto playout = static_cast<std::int64_t>(bufferFrames * 1e7 / engineRate);
    // A pass after a late wake may render the whole buffer; a live source keeps that in hand.
    devices->renderLargestPass.store(static_cast<int>(std::ceil(b / factor)), std::memory_order_relaxed);
    std::int64_t period = 0;
    client->GetDevicePeriod(&period, nullptr);
    const auto periodFrames = static_cast<std::uint32_t>(static_cast<double>(period) * deviceRate / 1e7 + 0.5);

    // Pre-fill the whole buffer before the start.
    float* data = nullptr;
    if (Succeeded(client->GetBuffer(bufferFrames, &data))) {
        if (!resampling) {
            const int n = std::min(b, kMaxCallbackFrames);
            RenderCallback(view, block.data(), n, 2);
            SpreadFrames(block.data(), n, data, channels);
            std::fill(data + static_cast<std::ptrdiff_t>(n) * channels, data + static_cast<std::ptrdiff_t>(b) * channels,
                      0.0f);
            client->ReleaseBuffer(bufferFrames);
        } else {
            const int produced = pass->Run(view, b);
            if (produced < 0 || (pass->lastRequest > 0 && pass->lastResult < 1)) {
                client->ReleaseBuffer(0);
                return S_OK;
            }
            SpreadFrames(pass->Output(), produced, data, channels);
            client->ReleaseBuffer(static_cast<std::uint32_t>(produced));
        }
    }

    CRealtimePriority priority("Playback");
    client->Start();
    int underruns = client->GetRecoveredErrors();
    CLatePasses late(periodFrames, underruns);
    bool lost = false;
    for (;;) {
        // A device that stops responding, or fails beyond recovery, is lost: told, unlike a stop.
        if (!event.Wait(kEventTimeoutMs)) {
            client->Stop();
            lost = true;
            break;
        }
        std::uint32_t queued = 0;
        if (!Succeeded(client->GetCurrentPadding(&queued)))
            continue;
        const std::uint32_t freeFrames = bufferFrames - std::min(queued, bufferFrames);
        if (!Succeeded(client->GetBuffer(freeFrames, &data)))
            continue;
        // All the room the device has, in as many callbacks as it takes.
        int produced;
        if (!resampling) {
            produced = RenderFrames(view, block.data(), static_cast<int>(freeFrames), data, channels);
            if (produced < 0)
                break;
        } else {
            produced = pass->Run(view, static_cast<int>(freeFrames));
            if (produced < 0)
                break;
            SpreadFrames(pass->Output(), produced, data, channels);
        }
        client->ReleaseBuffer(static_cast<std::uint32_t>(produced));
        const int recovered = client->GetRecoveredErrors();
        if (recovered != underruns) {
            devices->renderUnderruns.fetch_add(recovered - underruns, std::memory_order_relaxed);
            underruns = recovered;
        }
        if (late.Pass(freeFrames, recovered) != 0)
            devices->renderLateEvents.fetch_add(1, std::memory_order_relaxed);
    }
    // Let the queued frames play out before the stream stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(playout / 10000));
    client->Stop();
    return lost ? E_DEVICE_LOST : S_OK;
}
