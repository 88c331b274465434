#pragma once
#include "platform/CAlsaFailureNote.h"
#include "platform/IAudioEndpoint.h"

#include <memory>
#include <string>

// An ALSA PCM device as an endpoint. Its mix format is the float format the device accepts closest
// to stereo at 48000 Hz, at a rate of its own where it could convert (plug devices); its clients
// are CAlsaClient streams.
class CAlsaEndpoint : public IAudioEndpoint
{
public:
    CAlsaEndpoint(EDataFlow flow, std::string pcmName, std::wstring friendlyName);
    EDataFlow GetDataFlow() const override { return flow; }
    std::wstring GetFriendlyName() const override { return friendlyName; }
    HRESULT Activate(std::unique_ptr<IAudioClient>* client) override;
    std::string DescribeFailure(HRESULT hr) const override { return failure->Describe(hr); }

    // The format a client would stream in; fails when the device cannot be opened now. isNull, when
    // given, tells whether the device is ALSA's null device, which neither plays nor records in
    // real time.
    HRESULT ProbeMixFormat(WaveFormat* format, bool* isNull = nullptr) const;
    const std::string& PcmName() const { return pcmName; }

    // Silences ALSA's own messages on standard error; the layer reports failures by results. The
    // first call reads the configuration and, when it does not load, prints why, once.
    static void QuietAlsaMessages();

private:
    EDataFlow flow;
    std::string pcmName;
    std::wstring friendlyName;
    // Shared with the clients, which may outlive the endpoint.
    std::shared_ptr<CAlsaFailureNote> failure = std::make_shared<CAlsaFailureNote>();
};
