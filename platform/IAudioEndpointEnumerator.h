#pragma once
#include "platform/CAudioEndpointCollection.h"

#include <memory>

// Finds the endpoints of the machine.
class IAudioEndpointEnumerator
{
public:
    virtual ~IAudioEndpointEnumerator() = default;
    virtual HRESULT EnumAudioEndpoints(EDataFlow flow, std::shared_ptr<CAudioEndpointCollection>* endpoints) = 0;
    virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, std::shared_ptr<IAudioEndpoint>* endpoint) = 0;
};

// The machine's enumerator (ALSA, with a clocked null endpoint where no sound card answers), or
// the one installed by SetAudioEndpointEnumerator.
HRESULT CreateAudioEndpointEnumerator(std::shared_ptr<IAudioEndpointEnumerator>* enumerator);
// Replaces the machine's endpoints for this process (tests); null restores them.
void SetAudioEndpointEnumerator(std::shared_ptr<IAudioEndpointEnumerator> enumerator);
