#pragma once
#include "platform/HResult.h"
#include "platform/IAudioClient.h"
#include "platform/WaveFormat.h"

#include <cstdint>
#include <memory>

class CAudioDeviceManager;
class CAudioEvent;
class IAudioEndpoint;

// Activates and initialises a shared-mode client on endpoint for format, records the device period
// it granted in devices, and hands the client the event it signals. The event must outlive the
// client.
HRESULT OpenStreamClient(CAudioDeviceManager* devices, IAudioEndpoint& endpoint, const WaveFormat& format,
                         std::int64_t bufferDuration, CAudioEvent& event, std::unique_ptr<IAudioClient>& client,
                         std::uint32_t& bufferFrames);
