/*
 * Swaps each field of two CHRIRStore objects in turn. The records and grids move together, so each
 * grid stays paired with its records.
 */
#include "engine/SwapHRIRStore.h"

#include "engine/CHRIRStore.h"

#include <utility>

void SwapHRIRStore(CHRIRStore& a, CHRIRStore& b)
{
    std::swap(a.records, b.records);
    std::swap(a.grid, b.grid);
    std::swap(a.rate, b.rate);
    std::swap(a.termCount, b.termCount);
    std::swap(a.basisLength, b.basisLength);
    std::swap(a.basis, b.basis);
}
