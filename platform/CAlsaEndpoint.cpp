#include "platform/CAlsaEndpoint.h"

#include "platform/CAlsaClient.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
constexpr unsigned kPreferredRate = 48000;

// ALSA's messages while the configuration is read at start; dropped at any other time.
std::string* configurationMessages = nullptr;

void KeepAlsaMessage(const char*, int, const char*, int, const char* format, ...)
{
    if (configurationMessages == nullptr)
        return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (!configurationMessages->empty())
        *configurationMessages += "; ";
    *configurationMessages += text;
}
} // namespace

CAlsaEndpoint::CAlsaEndpoint(EDataFlow flow, std::string pcmName, std::wstring friendlyName)
    : flow(flow), pcmName(std::move(pcmName)), friendlyName(std::move(friendlyName))
{
}

void CAlsaEndpoint::QuietAlsaMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A configuration that does not load leaves no ALSA device at all: its reason is told once.
        std::string messages;
        configurationMessages = &messages;
        snd_lib_error_set_handler(KeepAlsaMessage);
        const int err = snd_config_update();
        configurationMessages = nullptr;
        if (err < 0)
            std::fprintf(stderr, "ALSA configuration error: %s (%s)\n", messages.empty() ? "-" : messages.c_str(),
                         snd_strerror(err));
    });
}

HRESULT CAlsaEndpoint::ProbeMixFormat(WaveFormat* format, bool* isNull) const
{
    QuietAlsaMessages();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, pcmName.c_str(), flow == eRender ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE,
                     SND_PCM_NONBLOCK)
        < 0)
        return AUDCLNT_E_DEVICE_INVALIDATED;
    if (isNull != nullptr)
        *isNull = snd_pcm_type(pcm) == SND_PCM_TYPE_NULL;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    HRESULT hr = AUDCLNT_E_UNSUPPORTED_FORMAT;
    // The device's own rate nearest the preferred one first: a plug device would otherwise take
    // any rate and convert it, after the stream loop has converted once already.
    for (const unsigned resample : {0u, 1u}) {
        unsigned channels = 2;
        unsigned rate = kPreferredRate;
        if (snd_pcm_hw_params_any(pcm, hw) >= 0 && snd_pcm_hw_params_set_rate_resample(pcm, hw, resample) >= 0
            && snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0
            && snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE) >= 0
            && snd_pcm_hw_params_set_channels_near(pcm, hw, &channels) >= 0
            && snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) >= 0 && channels > 0 && channels <= 32) {
            *format = MakeFloatWaveFormat(static_cast<int>(rate), static_cast<int>(channels));
            hr = S_OK;
            break;
        }
    }
    snd_pcm_close(pcm);
    return hr;
}

HRESULT CAlsaEndpoint::Activate(std::unique_ptr<IAudioClient>* client)
{
    QuietAlsaMessages();
    *client = std::make_unique<CAlsaClient>(flow, pcmName, failure);
    return S_OK;
}
