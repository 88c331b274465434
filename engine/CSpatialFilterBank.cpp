#include "engine/CSpatialFilterBank.h"

#include "engine/CSpatialFilter.h"

CSpatialFilterBank::CSpatialFilterBank(int terms, int sphere, int none)
    : pcaTerms(terms), spherical(sphere), nullHead(none)
{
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
