/*
 * Owns a view's spatial filters and its principal-component channel lines: the constructor
 * allocates pcaTerms left and right lines of kChannelLength samples only when pcaTerms is
 * positive, the destructor frees both arrays and every filter, and the server build can drop one
 * filter by its source or detach one by pointer.
 */
#include "engine/CSpatialFilterBank.h"

#include "engine/CSpatialFilter.h"

#include <algorithm>

CSpatialFilterBank::CSpatialFilterBank(int terms, int sphere, int none)
    : pcaTerms(terms), spherical(sphere), nullHead(none)
{
    // With zero or negative terms both arrays stay null, and delete[] on null does nothing.
    if (pcaTerms > 0) {
        pcaLeft = new CDelayLine[pcaTerms];
        for (int k = 0; k < pcaTerms; ++k)
            pcaLeft[k].SetSize(kChannelLength);
        pcaRight = new CDelayLine[pcaTerms];
        for (int k = 0; k < pcaTerms; ++k)
            pcaRight[k].SetSize(kChannelLength);
    }
}

CSpatialFilterBank::~CSpatialFilterBank()
{
    delete[] pcaLeft;
    delete[] pcaRight;
    DeleteAll();
}

void CSpatialFilterBank::DeleteAll()
{
    for (CSpatialFilter* filter : filters)
        delete filter;
    filters.clear();
    filters.shrink_to_fit();
}

#ifdef ORVANTA_SERVER
void CSpatialFilterBank::RemoveSource(const CAudioSource* source)
{
    const auto found = std::find_if(filters.begin(), filters.end(), [source](const CSpatialFilter* filter) {
        return filter != nullptr && filter->source == source;
    });
    if (found == filters.end())
        return;
    delete *found;
    filters.erase(found);
}

void CSpatialFilterBank::DetachFilter(const CSpatialFilter* filter)
{
    const auto found = std::find(filters.begin(), filters.end(), filter);
    if (found != filters.end())
        filters.erase(found);
}
#endif
