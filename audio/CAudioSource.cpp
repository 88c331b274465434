#include "audio/CAudioSource.h"

#include "audio/CAudioDeviceManager.h"
#include "audio/ResampleChannel.h"
#include "audio/WavFile.h"

#ifdef ORVANTA_DESKTOP
#include "audio/StreamFailure.h"
#include "audio/StreamLoops.h"
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

namespace {
// libresample converts within these factors.
constexpr double kMinFactor = 1.0 / 256.0;
constexpr double kMaxFactor = 256.0;
// What a conversion may add: a source may grow by the largest factor of a real file (8 kHz
// telephone audio in a 192 kHz scene), or to this many frames whatever the factor. Beyond both, a
// short file claiming a tiny rate would ask for gigabytes it does not justify; a long file is as
// welcome at any rate.
constexpr double kMaxGrowth = 24.0;
constexpr double kFreeFrames = 67108864.0; // 2^26 frames: 25 minutes at 44.1 kHz, 256 MB

// The output capacity of a conversion, exact + 1 truncated, when the converted length is within
// bounds; false when such a source counts as unreadable.
bool ConvertedCapacity(double exact, int frames, int& capacity)
{
    const double limit = std::min(std::max(frames * kMaxGrowth, kFreeFrames), static_cast<double>(INT_MAX) - 1.0);
    if (!(exact <= limit))
        return false;
    capacity = static_cast<int>(exact + 1.0);
    return true;
}

// A stereo file is measured on its left channel, so a quiet left would lift a loud right without
// limit: the right channel plays at most this factor (20 dB) above the level.
constexpr double kRightHeadroom = 10.0;

// Gain that gives the left channel's RMS leftRms the level dB (0 dB: the RMS of a full-scale sine),
// bounded by the right channel's RMS rightRms (0 for mono). An all-zero or vanishing left channel
// takes the level's plain gain, which stays finite.
float GainForLevel(float dB, double leftRms, double rightRms)
{
    const double plain = std::pow(10.0, dB / 20.0);
    double gain = leftRms > 0.0 ? std::sqrt(0.5) * plain / leftRms : plain;
    if (rightRms > 0.0)
        gain = std::min(gain, std::sqrt(0.5) * plain * kRightHeadroom / rightRms);
    const auto single = static_cast<float>(gain);
    return std::isfinite(single) ? single : static_cast<float>(plain);
}

double ChannelRms(const float* samples, int count)
{
    long double sum = 0.0L;
    for (int i = 0; i < count; ++i)
        sum += static_cast<long double>(samples[i]) * samples[i];
    return static_cast<double>(std::sqrt(sum / count));
}
} // namespace

CAudioSource::CAudioSource() = default;

CAudioSource::~CAudioSource()
{
    StopCaptureThread();
    delete[] left;
    delete[] right;
}

void CAudioSource::StopCaptureThread()
{
    if (!captureThread.joinable())
        return;
    // The capture loop tests the flag for every packet, silent ones included, and ends.
    stopCapture.store(1);
    captureThread.join();
}

#ifdef ORVANTA_DESKTOP
namespace {
constexpr int kCaptureRingSize = 88200;
}

void CAudioSource::SetCaptureInput(CAudioDeviceManager* manager, int channel, int captureRate)
{
    if (manager == nullptr) {
        live = false;
        return;
    }
    // Sized before the capture thread can start (playback is stopped while a scene is read), and
    // only once: file and noise sources keep the delay line's small default.
    if (captureRing.size != kCaptureRingSize)
        captureRing.SetSize(kCaptureRingSize);
    live = true;
    rate = captureRate;
    devices = manager;
    captureChannel = channel & 3;
}

unsigned CAudioSource::CaptureThreadProc(void* source)
{
    auto* self = static_cast<CAudioSource*>(source);
    // The device this stream opens, read as the stream reads it, at its start: another may be
    // selected while it runs, and a device lost later is named by its own name.
    const std::shared_ptr<IAudioEndpoint> endpoint =
        self->devices != nullptr ? self->devices->selectedCapture : std::shared_ptr<IAudioEndpoint>();
    const HRESULT hr = RunCaptureStream(self->devices, self, static_cast<double>(self->rate));
    // The live source stays silent; the capture thread, not the render thread, says why.
    if (!Succeeded(hr))
        std::fprintf(stderr, "Orvanta: %s\n", DescribeStreamFailure(endpoint.get(), hr).c_str());
    return 0;
}

CVector3 CAudioSource::GetPosition() const
{
    return CVector3(position.x, position.y, position.z);
}
#endif

// Converts the held samples by factor: the left channel into capacity frames, the right one into
// as many frames as the left delivered.
void CAudioSource::ConvertSamples(double factor, int capacity, bool twoChannels, int targetRate)
{
    float* converted = new float[static_cast<unsigned>(capacity)];
    int count = ResampleChannel(left, frames, factor, converted, capacity);
    delete[] left;
    left = converted;
    if (twoChannels) {
        converted = new float[static_cast<unsigned>(std::max(count, 1))];
        count = ResampleChannel(right, frames, factor, converted, count);
        delete[] right;
        right = converted;
    }
    frames = count;
    rate = targetRate;
}

void CAudioSource::MeasureSamples()
{
    leftRms = frames > 0 && left != nullptr ? ChannelRms(left, frames) : 0.0;
    rightRms = frames > 0 && right != nullptr && channels == 2 ? ChannelRms(right, frames) : 0.0;
}

bool CAudioSource::LoadFile(const char* path, int targetRate)
{
    name = path;
    float* newLeft = nullptr;
    float* newRight = nullptr;
    int newFrames, newChannels, fileRate;
    const int result = ReadWavFile(&newLeft, &newRight, path, &newFrames, &newChannels, &fileRate);
    bool readable = result != 0;
    const double factor = fileRate > 0 ? static_cast<double>(targetRate) / fileRate : 0.0;
    int capacity = 0;
    // A rate no converter reaches, or a conversion that would waste memory: the file counts as
    // unreadable.
    if (readable && fileRate != targetRate)
        readable = factor >= kMinFactor && factor <= kMaxFactor
            && ConvertedCapacity(newFrames * factor, newFrames, capacity);
    delete[] left;
    delete[] right;
    if (!readable) {
        // Only the samples go: the position, level, gain and flags the scene gave stay.
        delete[] newLeft;
        delete[] newRight;
        left = nullptr;
        right = nullptr;
        frames = 0;
        channels = 1;
        rate = 44100;
        leftRms = 0.0;
        rightRms = 0.0;
        return false;
    }
    left = newLeft;
    right = newRight;
    frames = newFrames;
    channels = newChannels;
    rate = fileRate;
    if (fileRate != targetRate)
        ConvertSamples(factor, capacity, channels == 2, targetRate);
    MeasureSamples();
    playIndex = 0;
    return true;
}

int CAudioSource::PushCaptureFrames(const float* data, int count)
{
    if (stopCapture.load() != 0)
        return -1;
    // This thread alone writes writeIndex; readIndex belongs to the reader.
    std::atomic_ref<int> writeIndex(captureRing.writeIndex);
    std::atomic_ref<int> readIndex(captureRing.readIndex);
    const int size = captureRing.size;
    int w = writeIndex.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        const float l = data[2 * i];
        const float r = data[2 * i + 1];
        const float v = captureChannel == 1 ? l : captureChannel == 2 ? r : (l + r) * 0.5f;
        const int next = (w + 1) % size;
        if (next == readIndex.load(std::memory_order_acquire))
            break; // full: the reader is 2 s behind, newer samples are dropped
        captureRing.buffer[next] = v;
        writeIndex.store(next, std::memory_order_release);
        w = next;
    }
    return 0;
}

float CAudioSource::PopCaptured()
{
    std::atomic_ref<int> writeIndex(captureRing.writeIndex);
    std::atomic_ref<int> readIndex(captureRing.readIndex);
    const int r = readIndex.load(std::memory_order_relaxed);
    const int w = writeIndex.load(std::memory_order_acquire);
    if (!captureFlowing) {
        // Packets arrive a device period at a time, and a render pass after a late wake takes up
        // to the render device's whole buffer at once: reading starts only with both in hand, so
        // neither empties the ring before the next packet comes.
        const int renderPass = devices != nullptr ? devices->renderLargestPass.load(std::memory_order_relaxed) : 0;
        if ((w - r + captureRing.size) % captureRing.size < captureCushion.load(std::memory_order_relaxed) + renderPass)
            return 0.0f;
        captureFlowing = true;
    }
    if (r == w) {
        captureFlowing = false;
        return 0.0f;
    }
    const int next = (r + 1) % captureRing.size;
    const float v = captureRing.buffer[next];
    readIndex.store(next, std::memory_order_release);
    return v;
}

float CAudioSource::NextUnfilled() const
{
#ifdef ORVANTA_SERVER
    // A server slot plays what was uploaded to it: one that never held samples (given only a
    // position, say) is silent, at any level.
    return 0.0f;
#else
    // The desktop's [noise] sections.
    return static_cast<float>(std::rand() % 20000 - 10000) / 10000.0f;
#endif
}

float CAudioSource::NextSample()
{
    if (live) {
#ifdef ORVANTA_DESKTOP
        if (!captureThread.joinable()) {
            stopCapture.store(0);
            try {
                captureThread = std::thread(&CAudioSource::CaptureThreadProc, this);
            } catch (const std::system_error&) {
                return 0.0f; // no thread now: tried again at the next sample
            }
        }
#endif
        return PopCaptured() * gain.load(std::memory_order_relaxed);
    }
    if (frames == 0)
        return NextUnfilled();
    if (playIndex >= frames) {
        if (loop == 0)
            return 0.0f;
        playIndex = 0;
    }
    const int i = playIndex++;
    const float g = gain.load(std::memory_order_relaxed);
    if (channels == 2 && right != nullptr)
        return static_cast<float>(g * ((static_cast<double>(left[i]) + right[i]) * 0.5));
    return g * left[i];
}

void CAudioSource::SetPosition(CPosition p)
{
    position = p;
    noPosition = 0;
}

void CAudioSource::Clear()
{
    // The capture thread reads the source's rate as it starts: stop it before anything changes.
    StopCaptureThread();
    delete[] left;
    delete[] right;
    left = nullptr;
    right = nullptr;
    name.clear();
    gain.store(1.0f, std::memory_order_relaxed);
    level = 0.0f;
    frames = 0;
    channels = 1;
    rate = 44100;
    leftRms = 0.0;
    rightRms = 0.0;
    playIndex = 0;
    loop = 0;
    noPosition = 0;
    position = CPosition();
    live = false;
    stopCapture.store(0);
}

void CAudioSource::SetLevel(float dB)
{
    level = dB;
    if (live)
        gain.store(static_cast<float>(std::pow(10.0, dB / 20.0)), std::memory_order_relaxed);
    else if (frames > 0)
        gain.store(GainForLevel(dB, leftRms, rightRms), std::memory_order_relaxed);
}

#ifdef ORVANTA_SERVER
void CAudioSource::SetSamples(int count, const float* newLeft, const float* newRight, int sampleRate, int targetRate)
{
    count = std::max(count, 0);
    const double factor = sampleRate > 0 ? static_cast<double>(targetRate) / sampleRate : 0.0;
    const bool convert = sampleRate != targetRate && factor >= kMinFactor && factor <= kMaxFactor;
    int capacity = 0;
    // Too long once converted: refused like an unreadable upload, the samples stay as they were.
    if (convert && !ConvertedCapacity(count * static_cast<double>(targetRate) / sampleRate, count, capacity))
        return;
    delete[] left;
    delete[] right;
    left = nullptr;
    right = nullptr;
    left = new float[static_cast<unsigned>(count)];
    std::copy(newLeft, newLeft + count, left);
    if (newRight != nullptr) {
        right = new float[static_cast<unsigned>(count)];
        std::copy(newRight, newRight + count, right);
    }
    rate = sampleRate;
    frames = count;
    channels = newRight != nullptr ? 2 : 1;
    if (convert)
        ConvertSamples(factor, capacity, right != nullptr, targetRate);
    MeasureSamples();
    playIndex = 0;
    if (level > -100.0f)
        SetLevel(level);
}

void CAudioSource::SwapSamples(CAudioSource& other)
{
    std::swap(left, other.left);
    std::swap(right, other.right);
    std::swap(frames, other.frames);
    std::swap(channels, other.channels);
    std::swap(rate, other.rate);
    std::swap(leftRms, other.leftRms);
    std::swap(rightRms, other.rightRms);
    playIndex = 0;
    if (level > -100.0f)
        SetLevel(level);
}

void CAudioSource::NextStereoSample(float* outLeft, float* outRight)
{
    if (channels != 2) {
        *outLeft = *outRight = NextSample();
        return;
    }
    if (frames == 0) {
        *outLeft = *outRight = NextUnfilled();
        return;
    }
    if (playIndex >= frames) {
        if (loop == 0) {
            *outLeft = *outRight = 0.0f;
            return;
        }
        playIndex = 0;
    }
    const float g = gain.load(std::memory_order_relaxed);
    *outLeft = left[playIndex] * g;
    *outRight = right[playIndex] * g;
    ++playIndex;
}
#endif
