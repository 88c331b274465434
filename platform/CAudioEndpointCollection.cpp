/*
 * Bounds-checked access to the endpoint list, null outside it.
 */
#include "platform/CAudioEndpointCollection.h"

std::shared_ptr<IAudioEndpoint> CAudioEndpointCollection::Item(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return endpoints[static_cast<std::size_t>(index)];
}
