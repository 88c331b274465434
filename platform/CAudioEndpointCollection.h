#pragma once
#include "platform/IAudioEndpoint.h"

#include <memory>
#include <vector>

// The active endpoints of one direction, in enumeration order.
class CAudioEndpointCollection
{
public:
    std::vector<std::shared_ptr<IAudioEndpoint>> endpoints;

    int GetCount() const { return static_cast<int>(endpoints.size()); }
    // Null for an index outside the list.
    std::shared_ptr<IAudioEndpoint> Item(int index) const;
};
