#pragma once

#include "engine/CDelayLine.h"

#include <vector>

class CAudioSource;
class CSpatialFilter;

// The view's spatial filters, one per rendered source, and the channels of the principal-component
// filterbank (one delay line per term and ear).
class CSpatialFilterBank
{
public:
    static constexpr int kChannelLength = 44100;

    std::vector<CSpatialFilter*> filters; // owned
    int pcaTerms = 0;
    int spherical = 0;
    int nullHead = 0;
    CDelayLine* pcaLeft = nullptr;  // pcaTerms lines, or null
    CDelayLine* pcaRight = nullptr; // pcaTerms lines, or null

    CSpatialFilterBank(int pcaTerms, int spherical, int nullHead);
    ~CSpatialFilterBank();
    CSpatialFilterBank(const CSpatialFilterBank&) = delete;
    CSpatialFilterBank& operator=(const CSpatialFilterBank&) = delete;

    // Deletes every filter and empties the array, releasing its storage.
    void DeleteAll();
#ifdef ORVANTA_SERVER
    // Deletes the filter that renders source; the filters after it keep their order.
    void RemoveSource(const CAudioSource* source);
    // Takes filter out of the array without deleting it (the caller does, once no lock is held);
    // the filters after it keep their order.
    void DetachFilter(const CSpatialFilter* filter);
#endif
};
