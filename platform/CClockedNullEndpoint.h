#pragma once
#include "platform/IAudioEndpoint.h"

// An endpoint without hardware, paced by the monotonic clock: rendered frames are consumed at the
// stream's rate and discarded, capture delivers silent packets at that rate. It stands in for a
// sound card on machines that have none, so the programs still stream in real time there.
class CClockedNullEndpoint : public IAudioEndpoint
{
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;

    explicit CClockedNullEndpoint(EDataFlow flow);
    EDataFlow GetDataFlow() const override { return flow; }
    std::wstring GetFriendlyName() const override;
    HRESULT Activate(std::unique_ptr<IAudioClient>* client) override;

private:
    EDataFlow flow;
};
