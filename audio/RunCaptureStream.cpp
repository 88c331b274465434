/*
 * Runs the capture loop on the calling thread, compiled only when the desktop macro is defined. It
 * opens the selected capture device and waits on its event. Each packet goes to the source as
 * stereo frames, converted to the source rate when the rates differ. One converter per channel
 * stays open, so its state carries across packets. An empty PushCaptureFrames call serves as a
 * poll: a negative result means stop. The loop ends on that or when the device is silent for two
 * seconds.
 */
#ifdef ORVANTA_DESKTOP
#include "audio/CAudioDeviceManager.h"
#include "audio/OpenStreamClient.h"
#include "audio/CAudioSource.h"
#include "audio/InterleaveInPlace.h"
#include "audio/StreamLoops.h"

#include "platform/CAudioEvent.h"
#include "platform/CRealtimePriority.h"

#include <libresample.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
// This is only a request; the period the device grants is read after opening.
constexpr std::int64_t kBufferDuration = 100000; // 10 ms in 100-ns units
constexpr std::uint32_t kEventTimeoutMs = 2000;

struct ResamplerCloser {
    void operator()(void* r) const
    {
        if (r != nullptr)
            resample_close(r);
    }
};
using Resampler = std::unique_ptr<void, ResamplerCloser>;

// A packet as stereo frames: mono doubled; of more channels, the first two (front left and right).
void ToStereo(const float* packet, int frames, int channels, float* stereo)
{
    for (int i = 0; i < frames; ++i) {
        const float* in = packet + static_cast<std::ptrdiff_t>(i) * channels;
        stereo[2 * i] = in[0];
        // A mono device gives the same sample to both sides.
        stereo[2 * i + 1] = channels > 1 ? in[1] : in[0];
    }
}
} // namespace

HRESULT RunCaptureStream(CAudioDeviceManager* devices, CAudioSource* source, double sourceRate)
{
    if (devices == nullptr)
        return E_POINTER;
    const WaveFormat format = devices->captureFormat;
    const int channels = format.channels;
    const double deviceRate = format.sampleRate;
    // Example: a 48000 Hz source on a 44100 Hz device gives a factor of about 1.088.
    const double factor = sourceRate / deviceRate;
    const bool resampling = deviceRate != sourceRate;
    std::shared_ptr<IAudioEndpoint> endpoint = devices->selectedCapture;
    if (endpoint == nullptr)
        return E_POINTER;
    // A device whose format could not be read when it was selected is not there.
    if (channels == 0 || format.sampleRate == 0)
        return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!(factor > 0.0))
        return E_INVALIDARG;
    Resampler resamplers[2];
    if (resampling) {
        resamplers[0].reset(resample_open(1, factor, factor));
        resamplers[1].reset(resample_open(1, factor, factor));
        if (!resamplers[0] || !resamplers[1])
            return E_FAIL;
    }

    CAudioEvent event;
    std::unique_ptr<IAudioClient> client;
    std::uint32_t bufferFrames = 0;
    HRESULT hr = OpenStreamClient(devices, *endpoint, format, kBufferDuration, event, client, bufferFrames);
    if (!Succeeded(hr))
        return hr;
    // Packets come a device period at a time: the source keeps one in hand beyond what the render
    // side may take in one pass.
    std::int64_t period = 0;
    client->GetDevicePeriod(&period, nullptr);
    // Example: a 10 ms period (100000) at 48000 Hz gives 480 frames; the + 0.5 rounds.
    source->captureCushion.store(static_cast<int>(static_cast<double>(period) * sourceRate / 1e7 + 0.5),
                                 std::memory_order_relaxed);

    // Working arrays for the largest packet, allocated once.
    const int maxFrames = static_cast<int>(std::max<std::uint32_t>(bufferFrames, 1));
    std::vector<float> stereo(2 * static_cast<std::size_t>(maxFrames));
    const int maxOut = static_cast<int>(factor * maxFrames + 0.5);
    // Both channel halves of up to maxOut frames each, plus slack.
    std::vector<float> converted(resampling ? 2 * static_cast<std::size_t>(maxOut) + 100 : 0);

    CRealtimePriority priority("Audio");
    hr = client->Start();
    if (!Succeeded(hr))
        return hr;
    bool stop = false;
    bool lost = false;
    while (!stop) {
        // A device that stops delivering is lost, and told, unless the source was being stopped.
        if (!event.Wait(kEventTimeoutMs)) {
            // A nonnegative answer means the source still wanted frames, so the silence counts as
            // a lost device. A negative one means it was stopping anyway.
            lost = source->PushCaptureFrames(nullptr, 0) >= 0;
            break;
        }
        std::uint32_t packet = 0;
        client->GetNextPacketSize(&packet);
        while (packet != 0) {
            float* data = nullptr;
            std::uint32_t frames = 0;
            std::uint32_t flags = 0;
            if (!Succeeded(client->GetCaptureBuffer(&data, &frames, &flags)))
                break;
            // Frames beyond the working arrays are dropped, but the whole packet is still released
            // below.
            const int n = std::min(static_cast<int>(frames), maxFrames);
            if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) == 0 && n > 0) {
                ToStereo(data, n, channels, stereo.data());
                const float* out = stereo.data();
                int count = n;
                if (resampling) {
                    const int capacity = std::min(static_cast<int>(factor * n + 0.5), maxOut);
                    // Gives the second channel's half first, so resamplers[0] converts it.
                    // Interleaving takes the second half first, which puts the first channel back
                    // in front.
                    DeinterleaveInPlace(stereo.data(), 2 * n);
                    int used = 0;
                    int first = resample_process(resamplers[0].get(), factor, stereo.data(), n, 0, &used,
                                                 converted.data(), capacity);
                    first = std::max(first, 0);
                    int second = resample_process(resamplers[1].get(), factor, stereo.data() + n, n, 0, &used,
                                                  converted.data() + first, capacity);
                    second = std::max(second, 0);
                    // Both halves are paired at the first count, so a shorter second half is
                    // padded with silence.
                    if (second < first)
                        std::fill(converted.data() + first + second, converted.data() + 2 * first, 0.0f);
                    InterleaveInPlace(converted.data(), 2 * first);
                    out = converted.data();
                    count = first;
                }
                stop = source->PushCaptureFrames(out, count) < 0;
            } else {
                // Silent packets push nothing but still see a stop.
                stop = source->PushCaptureFrames(nullptr, 0) < 0;
            }
            client->ReleaseCaptureBuffer(frames);
            if (stop)
                break;
            client->GetNextPacketSize(&packet);
        }
        // Polls once more after the packets are drained, so a stop is seen even when no packet
        // came.
        stop = stop || source->PushCaptureFrames(nullptr, 0) < 0;
    }
    client->Stop();
    // E_DEVICE_LOST only when the event timed out while the source was still running.
    return lost ? E_DEVICE_LOST : S_OK;
}
#endif
