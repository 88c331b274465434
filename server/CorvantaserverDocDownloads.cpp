// The document's downloads: WAV images of the captured output and of the late-reverberation
// response, and the head-tracker log as text.
#include "server/CorvantaserverDoc.h"
#include "server/WavImage.h"
#include "server/http/CUploadCharge.h"
#include "server/http/HttpEngine.h"

#include <bit>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

static_assert(std::endian::native == std::endian::little, "WAV images hold the samples as they are in memory");

namespace {
// Takes bytes from the request's share of the images' memory before they are allocated.
bool Charge(CUploadCharge* charge, long long bytes)
{
    return charge == nullptr || charge->Grow(bytes, RegisteredHttpLimits().imageMemory);
}

void Uncharge(CUploadCharge* charge, long long bytes)
{
    if (charge != nullptr)
        charge->Shrink(bytes);
}

// A charged image of frames frames with left[i] and right[i] for each: frames, -1 (too large or
// out of memory) or kDownloadBusy.
int ImageOf(int rate, int frames, const float* left, const float* right, CUploadCharge* charge,
            unsigned char** data, int* size)
{
    const long long bytes = WavImageSize(frames);
    if (bytes < 0)
        return -1;
    if (!Charge(charge, bytes))
        return CorvantaserverDoc::kDownloadBusy;
    unsigned char* image = NewWavImage(rate, frames);
    if (image == nullptr) {
        Uncharge(charge, bytes);
        return -1;
    }
    // The samples start at byte 46: no place for a float store.
    unsigned char* out = image + kWavImageHeaderSize;
    for (int i = 0; i < frames; ++i, out += 8) {
        std::memcpy(out, left + i, 4);
        std::memcpy(out + 4, right + i, 4);
    }
    *data = image;
    *size = static_cast<int>(bytes);
    return frames;
}

// Copies the room model's response (left, then right) into copy, its bytes charged: the frames
// (0: none, nothing charged), -1 (out of memory) or kDownloadBusy. roomLock is held for the
// length and then for two memcpy's: the copy is allocated and its pages touched in between,
// without it (again should the length have changed meanwhile).
int CopyRoomResponse(std::mutex& roomLock, const CRoomModel& room, CUploadCharge* charge,
                     std::unique_ptr<float[]>& copy)
{
    const auto length = [&room] { return room.roomLeft != nullptr && room.roomRight != nullptr ? room.roomLength : 0; };
    for (;;) {
        int frames;
        {
            std::lock_guard<std::mutex> hold(roomLock);
            frames = length();
        }
        if (frames <= 0)
            return 0;
        const long long bytes = 8LL * frames;
        if (!Charge(charge, bytes))
            return CorvantaserverDoc::kDownloadBusy;
        copy.reset(new (std::nothrow) float[2 * static_cast<std::size_t>(frames)]());
        if (!copy) {
            Uncharge(charge, bytes);
            return -1;
        }
        {
            std::lock_guard<std::mutex> hold(roomLock);
            if (length() == frames) {
                std::memcpy(copy.get(), room.roomLeft, sizeof(float) * static_cast<std::size_t>(frames));
                std::memcpy(copy.get() + frames, room.roomRight, sizeof(float) * static_cast<std::size_t>(frames));
                return frames;
            }
        }
        copy.reset();
        Uncharge(charge, bytes);
    }
}

int FormatSample(const CTrackerBuffer& sample, char* line, std::size_t size)
{
    using namespace std::chrono;
    const auto sinceEpoch = sample.time.time_since_epoch();
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto millisecond = static_cast<int>(duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count());
    const std::time_t when = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
    localtime_r(&when, &local);
    return std::snprintf(line, size, "%04d-%02d-%02d %02d:%02d:%02d:%03d %4d %4d\n", local.tm_year + 1900,
                         local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millisecond,
                         sample.azimuth, sample.elevation);
}
} // namespace

int CorvantaserverDoc::GetCapturedAudioWav(unsigned char** data, int* size, CUploadCharge* charge)
{
    int rate;
    {
        std::lock_guard<std::mutex> hold(parameterLock);
        rate = mixer_rate;
    }
    *data = nullptr;
    *size = 0;
    // The render thread goes on appending while the image is filled: the reader takes the capture
    // lock only to take hold of each buffer, and copies without it. Should a "/set" empty the
    // list meanwhile, the image starts anew.
    for (;;) {
        CCaptureList::Reader reader(captureList);
        const long long frames = reader.Frames();
        const long long bytes = WavImageSize(frames);
        if (bytes < 0)
            return -1;
        if (!Charge(charge, bytes))
            return kDownloadBusy;
        unsigned char* image = NewWavImage(rate, static_cast<int>(frames));
        if (image != nullptr && reader.Read(image + kWavImageHeaderSize, frames)) {
            *data = image;
            *size = static_cast<int>(bytes);
            return static_cast<int>(frames);
        }
        std::free(image);
        Uncharge(charge, bytes);
        if (image == nullptr)
            return -1;
    }
}

int CorvantaserverDoc::GetReverbWav(unsigned char** data, int* size, CUploadCharge* charge)
{
    int rate;
    {
        std::lock_guard<std::mutex> hold(parameterLock);
        rate = mixer_rate;
    }
    *data = nullptr;
    *size = 0;
    // The response arrays, from a copy that the downloads share: sourceLock, which the render
    // thread takes for every block, is held to take it, and, once the arrays were replaced, to
    // fill a new one (allocated and touched without the lock), once for each replacement.
    std::shared_ptr<const std::vector<float>> pair;
    for (;;) {
        std::shared_ptr<const std::vector<float>> dropped; // freed once the lock is released
        unsigned version;
        int frames;
        {
            std::lock_guard<std::mutex> hold(sourceLock);
            frames = reverberation_ir > 0 && reverbLeft != nullptr && reverbRight != nullptr ? reverberation_ir : 0;
            if (frames == 0) {
                dropped = std::move(reverbCopy);
                break;
            }
            if (reverbCopy && reverbCopyVersion == reverbVersion) {
                pair = reverbCopy;
                break;
            }
            version = reverbVersion;
        }
        const long long bytes = 8LL * frames;
        if (!Charge(charge, bytes))
            return kDownloadBusy;
        std::shared_ptr<std::vector<float>> fresh;
        try {
            fresh = std::make_shared<std::vector<float>>(2 * static_cast<std::size_t>(frames));
        } catch (const std::bad_alloc&) {
            Uncharge(charge, bytes);
            return -1;
        }
        {
            std::lock_guard<std::mutex> hold(sourceLock);
            if (reverbVersion == version && reverberation_ir == frames) {
                // Another download may have filled one meanwhile.
                if (!reverbCopy || reverbCopyVersion != version) {
                    std::memcpy(fresh->data(), reverbLeft, sizeof(float) * static_cast<std::size_t>(frames));
                    std::memcpy(fresh->data() + frames, reverbRight, sizeof(float) * static_cast<std::size_t>(frames));
                    dropped = std::exchange(reverbCopy, std::move(fresh));
                    reverbCopyVersion = version;
                }
                pair = reverbCopy;
            }
        }
        fresh.reset();
        Uncharge(charge, bytes);
        if (pair)
            break;
    }
    if (pair) {
        const int frames = static_cast<int>(pair->size() / 2);
        return ImageOf(rate, frames, pair->data(), pair->data() + frames, charge, data, size);
    }
    // None: the room response of the last refresh, which the GUI thread replaces under roomLock.
    std::unique_ptr<float[]> copy;
    const int frames = CopyRoomResponse(roomLock, roomModel, charge, copy);
    if (frames < 0)
        return frames;
    const int made = ImageOf(rate, frames, copy.get(), copy.get() + frames, charge, data, size);
    copy.reset();
    Uncharge(charge, 8LL * frames);
    return made;
}

int CorvantaserverDoc::GetTrackerLog(char** text, int* length, CUploadCharge* charge)
{
    *text = nullptr;
    *length = 0;
    std::lock_guard<std::mutex> hold(captureLock);
    char line[260];
    long long total = 0;
    for (const CTrackerBuffer& sample : trackerList)
        total += FormatSample(sample, line, sizeof line);
    if (total > INT_MAX - 1)
        return -1;
    if (!Charge(charge, total + 1))
        return kDownloadBusy;
    char* log = static_cast<char*>(std::malloc(static_cast<std::size_t>(total) + 1));
    if (log == nullptr) {
        Uncharge(charge, total + 1);
        return -1;
    }
    char* at = log;
    for (const CTrackerBuffer& sample : trackerList)
        at += FormatSample(sample, at, static_cast<std::size_t>(log + total + 1 - at));
    *at = '\0';
    *text = log;
    *length = static_cast<int>(total);
    return *length;
}
