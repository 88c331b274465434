#pragma once
#include "platform/IAudioEndpointEnumerator.h"

// The ALSA PCM devices that open, from ALSA's device name hints. ALSA's null device, which neither
// plays nor records in real time, is replaced by a clocked null endpoint, and one is always listed;
// the default endpoint is ALSA's "default" when it opens (and is not the null device), else the
// clocked null endpoint.
class CAlsaEndpointEnumerator : public IAudioEndpointEnumerator
{
public:
    HRESULT EnumAudioEndpoints(EDataFlow flow, std::shared_ptr<CAudioEndpointCollection>* endpoints) override;
    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, std::shared_ptr<IAudioEndpoint>* endpoint) override;
};
