#pragma once
#include "platform/IAudioEndpointEnumerator.h"

// Fixed lists of endpoints, installed with SetAudioEndpointEnumerator by tests.
class CMemoryEndpointEnumerator : public IAudioEndpointEnumerator
{
public:
    std::vector<std::shared_ptr<IAudioEndpoint>> render;
    std::vector<std::shared_ptr<IAudioEndpoint>> capture;
    std::shared_ptr<IAudioEndpoint> defaultRender;  // null: no default
    std::shared_ptr<IAudioEndpoint> defaultCapture; // null: no default

    // Installs one clocked null render and one clocked null capture endpoint, both the defaults:
    // a machine without a sound card, streaming in real time.
    static std::shared_ptr<CMemoryEndpointEnumerator> InstallClockedNull();

    HRESULT EnumAudioEndpoints(EDataFlow flow, std::shared_ptr<CAudioEndpointCollection>* endpoints) override;
    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, std::shared_ptr<IAudioEndpoint>* endpoint) override;
};
