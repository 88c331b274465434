#pragma once
#include "platform/IAudioClient.h"

#include <memory>
#include <string>

// An audio endpoint: something that plays or records, with a friendly name and a mix format.
class IAudioEndpoint
{
public:
    virtual ~IAudioEndpoint() = default;
    virtual EDataFlow GetDataFlow() const = 0;
    virtual std::wstring GetFriendlyName() const = 0;
    // A new client on this endpoint, not yet initialised.
    virtual HRESULT Activate(std::unique_ptr<IAudioClient>* client) = 0;
    // The device's own reason for failure hr of the endpoint's latest stream (what was being done
    // and the system's words), or empty when it gave none.
    virtual std::string DescribeFailure(HRESULT) const { return {}; }
};
