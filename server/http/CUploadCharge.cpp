/*
 * Keeps one static atomic total per budget and moves a charge's bytes into and out of it; growth
 * is checked and added in one compare-exchange, so concurrent charges cannot together pass the
 * limit.
 */
#include "server/http/CUploadCharge.h"

#include <algorithm>

std::atomic<long long>& CUploadCharge::Counter(Pool pool)
{
    static std::atomic<long long> uploads{0};
    static std::atomic<long long> images{0};
    return pool == Pool::Images ? images : uploads;
}

bool CUploadCharge::Grow(long long bytes, long long limit)
{
    if (bytes <= 0)
        return true;
    long long now = total.load();
    do {
        // Written as now > limit - bytes so the test cannot overflow; a failed exchange reloads
        // now and the test runs again.
        if (now > limit - bytes)
            return false;
    } while (!total.compare_exchange_weak(now, now + bytes));
    held += bytes;
    return true;
}

void CUploadCharge::Shrink(long long bytes)
{
    bytes = std::clamp(bytes, 0LL, held);
    held -= bytes;
    total -= bytes;
}
