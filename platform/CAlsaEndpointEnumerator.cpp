/*
 * Builds each direction's endpoint list from ALSA's PCM name hints, keeping only devices whose mix
 * format can be probed now. Any hint that opens as ALSA's null device is replaced by a clocked
 * null endpoint, and exactly one such endpoint is listed whether or not a null hint was seen. The
 * default endpoint is ALSA's "default" device only when it opens and is not the null device.
 */
#include "platform/CAlsaEndpointEnumerator.h"

#include "platform/CAlsaEndpoint.h"
#include "platform/CClockedNullEndpoint.h"
#include "platform/Utf8Text.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace {
// snd_device_name_get_hint returns an allocated string or null; it is copied and freed here, and a
// missing hint becomes an empty string.
std::string HintText(void* hint, const char* id)
{
    char* value = snd_device_name_get_hint(hint, id);
    std::string text = value != nullptr ? value : "";
    std::free(value);
    return text;
}
} // namespace

HRESULT CAlsaEndpointEnumerator::EnumAudioEndpoints(EDataFlow flow, std::shared_ptr<CAudioEndpointCollection>* endpoints)
{
    CAlsaEndpoint::QuietAlsaMessages();
    auto list = std::make_shared<CAudioEndpointCollection>();
    bool haveNull = false;
    void** hints = nullptr;
    // -1 asks for every card; if hinting fails, the list holds only the clocked null endpoint and
    // the result is still S_OK.
    if (snd_device_name_hint(-1, "pcm", &hints) >= 0) {
        for (void** h = hints; *h != nullptr; ++h) {
            const std::string name = HintText(*h, "NAME");
            const std::string io = HintText(*h, "IOID");
            // A hint without IOID serves both directions, so only hints that name the other
            // direction are skipped.
            if (name.empty() || (!io.empty() && io != (flow == eRender ? "Output" : "Input")))
                continue;
            std::string description = HintText(*h, "DESC");
            // DESC may span lines; only the first is kept as the friendly name, so "Card A\nFront
            // speakers" becomes "Card A".
            description = description.substr(0, description.find('\n'));
            auto endpoint = std::make_shared<CAlsaEndpoint>(flow, name, Utf8ToWide(description.empty() ? name : description));
            WaveFormat format{};
            bool isNull = false;
            // The probe opens and closes the device, so one busy or lacking a float format is left
            // out.
            if (!Succeeded(endpoint->ProbeMixFormat(&format, &isNull)))
                continue;
            // Several hints may resolve to the null device; only the first adds the clocked
            // endpoint, at that hint's place in the list.
            if (isNull) {
                if (!haveNull)
                    list->endpoints.push_back(std::make_shared<CClockedNullEndpoint>(flow));
                haveNull = true;
                continue;
            }
            list->endpoints.push_back(std::move(endpoint));
        }
        snd_device_name_free_hint(hints);
    }
    if (!haveNull)
        list->endpoints.push_back(std::make_shared<CClockedNullEndpoint>(flow));
    *endpoints = std::move(list);
    return S_OK;
}

HRESULT CAlsaEndpointEnumerator::GetDefaultAudioEndpoint(EDataFlow flow, std::shared_ptr<IAudioEndpoint>* endpoint)
{
    auto alsaDefault = std::make_shared<CAlsaEndpoint>(flow, "default", L"Default");
    WaveFormat format{};
    bool isNull = false;
    // A failed probe and a null default both fall back to the clocked null endpoint.
    if (Succeeded(alsaDefault->ProbeMixFormat(&format, &isNull)) && !isNull)
        *endpoint = std::move(alsaDefault);
    else
        *endpoint = std::make_shared<CClockedNullEndpoint>(flow);
    return S_OK;
}
