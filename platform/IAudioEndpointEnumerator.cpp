/*
 * Holds the enumerator installed for the process behind a mutex. CreateAudioEndpointEnumerator
 * hands out that enumerator when one is set, and otherwise a new ALSA enumerator on each call.
 */
#include "platform/IAudioEndpointEnumerator.h"

#include "platform/CAlsaEndpointEnumerator.h"

#include <mutex>

namespace {
std::mutex installedMutex;
std::shared_ptr<IAudioEndpointEnumerator> installed;
} // namespace

HRESULT CreateAudioEndpointEnumerator(std::shared_ptr<IAudioEndpointEnumerator>* enumerator)
{
    if (enumerator == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(installedMutex);
    if (installed != nullptr)
        *enumerator = installed;
    else
        *enumerator = std::make_shared<CAlsaEndpointEnumerator>();
    return S_OK;
}

void SetAudioEndpointEnumerator(std::shared_ptr<IAudioEndpointEnumerator> enumerator)
{
    std::lock_guard<std::mutex> lock(installedMutex);
    // Installing null sends later calls back to the ALSA enumerator.
    installed = std::move(enumerator);
}
