/*
 * Lists the render and capture endpoints and their defaults once in Initialize, then names and
 * selects endpoints by index. For both naming and selecting, an index the list has no item for, or
 * a missing list, means the default endpoint. Naming uses the default kept at Initialize, while
 * selecting asks a new enumerator. Selection stores the endpoint together with its mix format, or
 * clears both. Names come back as UTF-8 through WideToAnsi.
 */
#include "audio/CAudioDeviceManager.h"

#include "platform/IAudioEndpointEnumerator.h"
#include "platform/Utf8Text.h"

#include <cstring>
#include <string>

namespace {
// Size of every name buffer WideToAnsi fills, terminator included.
constexpr std::size_t kNameBytes = 256;

// Falls back to the default kept at Initialize; only with that default missing too does it return
// false and leave name untouched.
bool NameOf(const std::shared_ptr<CAudioEndpointCollection>& list, const std::shared_ptr<IAudioEndpoint>& fallback,
            int index, char* name)
{
    std::shared_ptr<IAudioEndpoint> endpoint = list != nullptr ? list->Item(index) : nullptr;
    if (endpoint == nullptr)
        endpoint = fallback;
    if (endpoint == nullptr)
        return false;
    // The exactness result is dropped: a name with replaced characters still counts as found.
    WideToAnsi(endpoint->GetFriendlyName().c_str(), name);
    return true;
}

// The endpoint index, or for an index outside the list the current default from a new
// enumerator; its mix format goes to format. Without an endpoint the selection is cleared, so a
// stream fails to start instead of playing on a stale endpoint.
void Select(const std::shared_ptr<CAudioEndpointCollection>& list, EDataFlow flow, int index,
            std::shared_ptr<IAudioEndpoint>* selected, WaveFormat* format)
{
    std::shared_ptr<IAudioEndpoint> endpoint = list != nullptr ? list->Item(index) : nullptr;
    if (endpoint == nullptr) {
        std::shared_ptr<IAudioEndpointEnumerator> enumerator;
        // A failing enumerator or default lookup leaves endpoint null, which clears the selection
        // below.
        if (Succeeded(CreateAudioEndpointEnumerator(&enumerator)))
            enumerator->GetDefaultAudioEndpoint(flow, &endpoint);
    }
    *selected = endpoint;
    *format = WaveFormat{};
    if (endpoint == nullptr)
        return;
    // A failing Activate or GetMixFormat keeps the endpoint selected alongside the zeroed format
    // set above.
    std::unique_ptr<IAudioClient> client;
    WaveFormat mix{};
    if (Succeeded(endpoint->Activate(&client)) && Succeeded(client->GetMixFormat(&mix)))
        *format = mix;
}
} // namespace

// Each failing step returns its code at once, keeping whatever earlier steps stored; devicePeriod
// is reset only when every step succeeds.
HRESULT CAudioDeviceManager::Initialize()
{
    std::shared_ptr<IAudioEndpointEnumerator> enumerator;
    HRESULT hr = CreateAudioEndpointEnumerator(&enumerator);
    if (!Succeeded(hr))
        return hr;
    if (!Succeeded(hr = enumerator->EnumAudioEndpoints(eRender, &renderDevices)))
        return hr;
    if (!Succeeded(hr = enumerator->EnumAudioEndpoints(eCapture, &captureDevices)))
        return hr;
    if (!Succeeded(hr = enumerator->GetDefaultAudioEndpoint(eRender, &defaultRender)))
        return hr;
    if (!Succeeded(hr = enumerator->GetDefaultAudioEndpoint(eCapture, &defaultCapture)))
        return hr;
    devicePeriod = 0.01;
    return S_OK;
}

bool CAudioDeviceManager::GetRenderDeviceName(int index, char* name)
{
    return NameOf(renderDevices, defaultRender, index, name);
}

HRESULT CAudioDeviceManager::SelectRenderDevice(int index)
{
    // Always S_OK: a failure shows only as a cleared selection.
    Select(renderDevices, eRender, index, &selectedRender, &renderFormat);
    return S_OK;
}

#ifdef ORVANTA_DESKTOP
bool CAudioDeviceManager::GetCaptureDeviceName(int index, char* name)
{
    return NameOf(captureDevices, defaultCapture, index, name);
}

HRESULT CAudioDeviceManager::SelectCaptureDevice(int index)
{
    Select(captureDevices, eCapture, index, &selectedCapture, &captureFormat);
    return S_OK;
}
#endif

#ifdef ORVANTA_SERVER
int CAudioDeviceManager::GetRenderDeviceCount()
{
    // Zero when Initialize stored no render list.
    return renderDevices != nullptr ? renderDevices->GetCount() : 0;
}
#endif

// The whole UTF-8 text plus its terminator must fit kNameBytes: 255 bytes of text fit exactly,
// while 256 leave out empty. exact is reported either way.
bool WideToAnsi(const wchar_t* text, char* out)
{
    bool exact = true;
    const std::string converted = WideToUtf8(text, &exact);
    if (converted.size() + 1 > kNameBytes) {
        out[0] = '\0';
        return exact;
    }
    std::memcpy(out, converted.c_str(), converted.size() + 1);
    return exact;
}
