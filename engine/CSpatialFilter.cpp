/*
 * Keeps two response sets per path and flips between them. PendingPath names the set not in use,
 * and SwitchPath makes it current together with new delays and gain.
 */
#include "engine/CSpatialFilter.h"

CSpatialFilter::CSpatialFilter()
{
    input.SetSize(kInputLength);
}

CHRIR* CSpatialFilter::PendingPath(int k)
{
    return path[k] == &pathSetA[k] ? &pathSetB[k] : &pathSetA[k];
}

void CSpatialFilter::SwitchPath(int k, float newDelayLeft, float newDelayRight, float newGain)
{
    path[k] = PendingPath(k);
    delayLeft[k] = newDelayLeft;
    delayRight[k] = newDelayRight;
    gain[k] = newGain;
}
