/*
 * Builds the sentence a user sees when an audio stream fails. The reason comes from the endpoint's
 * own description of the code, else the table below, else the code in hex, and the endpoint's
 * friendly name is quoted around it.
 */
#include "audio/StreamFailure.h"

#include "platform/IAudioEndpoint.h"
#include "platform/Utf8Text.h"

#include <cstdio>

namespace {
struct Reason {
    HRESULT hr;
    const char* text;
};

constexpr Reason kReasons[] = {
    {AUDCLNT_E_DEVICE_INVALIDATED, "the device is not available"},
    {AUDCLNT_E_DEVICE_IN_USE, "the device is in use by another program"},
    {AUDCLNT_E_UNSUPPORTED_FORMAT, "the device does not take 32-bit float samples at this rate and channel count"},
    {AUDCLNT_E_BUFFER_SIZE_ERROR, "the device offers no period and buffer size that can be used"},
    {E_POINTER, "no device is selected"},
    {E_DEVICE_LOST, "the device stopped responding"},
};
} // namespace

std::string DescribeStreamFailure(const IAudioEndpoint* endpoint, HRESULT hr)
{
    // The device's own words first; the table's where it gave none.
    std::string reason = endpoint != nullptr ? endpoint->DescribeFailure(hr) : std::string();
    // The empty() test keeps the device's text when it gave one.
    for (const Reason& r : kReasons)
        if (r.hr == hr && reason.empty())
            reason = r.text;
    if (reason.empty()) {
        char code[32];
        // The unsigned cast makes a negative HRESULT print as eight hex digits, e.g. "error
        // 0x80004005", well within 32 bytes.
        std::snprintf(code, sizeof code, "error 0x%08X", static_cast<unsigned>(hr));
        reason = code;
    }
    // With no endpoint the name stays empty, so the message reads "device ''".
    const std::string name = endpoint != nullptr ? WideToUtf8(endpoint->GetFriendlyName()) : std::string();
    if (hr == E_DEVICE_LOST)
        return "Lost audio device '" + name + "' while playing: " + reason;
    return "Could not start audio device '" + name + "': " + reason;
}
