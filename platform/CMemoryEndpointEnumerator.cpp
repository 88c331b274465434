#include "platform/CMemoryEndpointEnumerator.h"

HRESULT CMemoryEndpointEnumerator::EnumAudioEndpoints(EDataFlow flow,
                                                      std::shared_ptr<CAudioEndpointCollection>* endpoints)
{
    auto list = std::make_shared<CAudioEndpointCollection>();
    list->endpoints = flow == eRender ? render : capture;
    *endpoints = std::move(list);
    return S_OK;
}

HRESULT CMemoryEndpointEnumerator::GetDefaultAudioEndpoint(EDataFlow flow, std::shared_ptr<IAudioEndpoint>* endpoint)
{
    const auto& chosen = flow == eRender ? defaultRender : defaultCapture;
    if (chosen == nullptr)
        return E_NOTFOUND;
    *endpoint = chosen;
    return S_OK;
}
