/*
 * Opens a stream client in a fixed order: activate, initialise, then read the granted period and
 * buffer size and attach the event. The period is stored in devices for every stream opened.
 */
#include "audio/OpenStreamClient.h"

#include "audio/CAudioDeviceManager.h"

#include "platform/CAudioEvent.h"
#include "platform/IAudioEndpoint.h"

HRESULT OpenStreamClient(CAudioDeviceManager* devices, IAudioEndpoint& endpoint, const WaveFormat& format,
                         std::int64_t bufferDuration, CAudioEvent& event, std::unique_ptr<IAudioClient>& client,
                         std::uint32_t& bufferFrames)
{
    HRESULT hr = endpoint.Activate(&client);
    if (!Succeeded(hr))
        return hr;
    hr = client->Initialize(bufferDuration, format);
    // A client that is already initialised carries on as a success.
    if (!Succeeded(hr) && hr != AUDCLNT_E_ALREADY_INITIALIZED)
        return hr;
    // Only now the period the device granted (an ALSA device's may be far from 10 ms).
    std::int64_t period = 0;
    // period starts at 0, so a query that leaves it untouched records a period of 0.
    client->GetDevicePeriod(&period, nullptr);
    devices->devicePeriod = static_cast<double>(period) / 1e7;
    bufferFrames = 0;
    client->GetBufferSize(&bufferFrames);
    client->SetEventHandle(&event);
    return S_OK;
}
