#pragma once
#include "platform/IAudioEndpoint.h"
#include "platform/IStreamTime.h"

#include <memory>

// An endpoint without hardware, paced by the monotonic clock: rendered frames are consumed at the
// stream's rate and discarded, capture delivers silent packets at that rate. It stands in for a
// sound card on machines that have none, so the programs still stream in real time there. Tests
// may run it on a time of their own.
class CClockedNullEndpoint : public IAudioEndpoint
{
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;

    explicit CClockedNullEndpoint(EDataFlow flow, std::shared_ptr<IStreamTime> time = IStreamTime::Monotonic());
    EDataFlow GetDataFlow() const override { return flow; }
    std::wstring GetFriendlyName() const override;
    HRESULT Activate(std::unique_ptr<IAudioClient>* client) override;

private:
    EDataFlow flow;
    std::shared_ptr<IStreamTime> time;
};
