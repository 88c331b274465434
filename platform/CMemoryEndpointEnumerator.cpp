/*
 * Serves tests fixed endpoint lists. Enumeration and the defaults hand out the endpoints placed in
 * the public members. InstallClockedNull builds such a set and installs it for the process.
 */
#include "platform/CMemoryEndpointEnumerator.h"

#include "platform/CClockedNullEndpoint.h"

HRESULT CMemoryEndpointEnumerator::EnumAudioEndpoints(EDataFlow flow,
                                                      std::shared_ptr<CAudioEndpointCollection>* endpoints)
{
    auto list = std::make_shared<CAudioEndpointCollection>();
    // The list is copied, so later changes to render or capture leave returned collections as they
    // were.
    list->endpoints = flow == eRender ? render : capture;
    *endpoints = std::move(list);
    return S_OK;
}

HRESULT CMemoryEndpointEnumerator::GetDefaultAudioEndpoint(EDataFlow flow, std::shared_ptr<IAudioEndpoint>* endpoint)
{
    const auto& chosen = flow == eRender ? defaultRender : defaultCapture;
    // A null default gives E_NOTFOUND and leaves endpoint untouched.
    if (chosen == nullptr)
        return E_NOTFOUND;
    *endpoint = chosen;
    return S_OK;
}

std::shared_ptr<CMemoryEndpointEnumerator> CMemoryEndpointEnumerator::InstallClockedNull()
{
    auto endpoints = std::make_shared<CMemoryEndpointEnumerator>();
    endpoints->defaultRender = std::make_shared<CClockedNullEndpoint>(eRender);
    endpoints->defaultCapture = std::make_shared<CClockedNullEndpoint>(eCapture);
    endpoints->render.push_back(endpoints->defaultRender);
    endpoints->capture.push_back(endpoints->defaultCapture);
    // From here on CreateAudioEndpointEnumerator hands out this object.
    SetAudioEndpointEnumerator(endpoints);
    return endpoints;
}
