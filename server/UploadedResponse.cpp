/*
 * Reads a WAV payload from a request and brings it to the mixer rate before the caller takes any
 * document lock. ReadUploadedResponse checks the RIFF tag, takes ownership of the channel arrays
 * that ReadPayloadWav returns and hands them to Convert. Convert either keeps them at the same
 * rate, cut to maxLength, or resamples each channel into a new array no longer than maxLength.
 */
#include "server/UploadedResponse.h"

#include "audio/ResampleChannel.h"
#include "engine/SlowWorkProbe.h"
#include "server/ParameterWalk.h"
#include "server/ReadPayloadWav.h"

#include <algorithm>
#include <cstring>

namespace {
// libresample converts within these factors.
constexpr double kMinFactor = 1.0 / 256.0;
constexpr double kMaxFactor = 256.0;

// A new array holding only the first count samples, so a shortened response keeps no unused tail.
std::unique_ptr<float[]> Prefix(const float* samples, int count)
{
    std::unique_ptr<float[]> copy(new float[static_cast<std::size_t>(count)]);
    std::copy(samples, samples + count, copy.get());
    return copy;
}

// The response at the mixer rate, or false when it cannot be had.
bool Convert(int frames, std::unique_ptr<float[]> left, std::unique_ptr<float[]> right, int rate, int mixerRate,
             int maxLength, long long refuseAbove, UploadedResponse& response)
{
    if (rate <= 0 || mixerRate <= 0)
        return false;
    if (rate == mixerRate) {
        // At equal rates the converted length is the frame count, so the refusal compares frames
        // directly.
        if (frames > refuseAbove)
            return false;
        response.length = std::min(frames, maxLength);
        if (response.length < frames) {
            left = Prefix(left.get(), response.length);
            if (right)
                right = Prefix(right.get(), response.length);
        }
        response.left = std::move(left);
        response.right = std::move(right);
        return true;
    }
    const double factor = static_cast<double>(mixerRate) / rate;
    // Example: 44100 frames at 44100 Hz into a 48000 Hz mixer give a factor of about 1.088 and an
    // exact length of 48000, which must not pass refuseAbove.
    const double exact = static_cast<double>(frames) * mixerRate / rate;
    if (!(factor >= kMinFactor && factor <= kMaxFactor) || exact > static_cast<double>(refuseAbove))
        return false;
    // A converter's first n outputs do not depend on how many more it is let deliver: only the
    // samples kept are made.
    const int capacity = static_cast<int>(std::min(exact, static_cast<double>(maxLength)));
    // The array gets at least one element, so it exists even when capacity is 0. The length comes
    // from the left channel, and the right channel is made with the same capacity.
    response.left.reset(new float[static_cast<std::size_t>(std::max(capacity, 1))]);
    response.length = ResampleChannel(left.get(), frames, factor, response.left.get(), capacity);
    if (right) {
        response.right.reset(new float[static_cast<std::size_t>(std::max(capacity, 1))]);
        ResampleChannel(right.get(), frames, factor, response.right.get(), capacity);
    }
    return true;
}
} // namespace

ResponseRequest ReadUploadedResponse(const CMapStringToString& parameters, const unsigned char* data, int dataLength,
                                     int mixerRate, int maxLength, long long refuseAbove, int* result,
                                     UploadedResponse& response)
{
    ResponseRequest request = ResponseRequest::Clear;
    ForEachParameter(parameters, [&](const std::string& key, const std::string&) {
        if (key != "payload") {
            *result = 0;
            return;
        }
        // Each payload key starts from an empty response and counts as unreadable until its data
        // converts to at least one sample; with several payload keys, the last one visited
        // decides.
        response = UploadedResponse();
        request = ResponseRequest::Unreadable;
        if (data == nullptr || dataLength < 4 || std::memcmp(data, "RIFF", 4) != 0)
            return;
        float* left;
        float* right;
        int rate = 0;
        const int frames = ReadPayloadWav(data, dataLength, &left, &right, &rate);
        std::unique_ptr<float[]> ownedLeft(left);
        std::unique_ptr<float[]> ownedRight(right);
        ReachSlowWork("response upload");
        if (frames > 0 && Convert(frames, std::move(ownedLeft), std::move(ownedRight), rate, mixerRate, maxLength,
                                  refuseAbove, response) && response.length > 0)
            request = ResponseRequest::Replace;
        else
            response = UploadedResponse();
    });
    if (request == ResponseRequest::Unreadable)
        *result = 0;
    return request;
}
