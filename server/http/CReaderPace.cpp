#include "server/http/CReaderPace.h"

#include <algorithm>

CReaderPace::CReaderPace(int windowMs, int minRate, Clock::time_point start) : last(start)
{
    if (windowMs <= 0)
        return;
    const double rate = std::max(1, minRate);
    perMs = rate / 2000.0;
    window = rate * windowMs / 1000.0;
    bank = window;
}

bool CReaderPace::Keeps(long long taken, Clock::time_point now)
{
    if (window <= 0)
        return true;
    const double elapsedMs = std::chrono::duration<double, std::milli>(now - last).count();
    const auto burst = static_cast<double>(taken - lastTaken);
    // A burst after a pause is what a reader with a full buffer is seen to take at once; the
    // first bytes, which fill the buffers without the reader, are no such burst.
    if (paused)
        bank = std::max(bank, burst);
    paused = burst <= 0;
    balance = std::min(bank, balance + burst) - perMs * std::max(0.0, elapsedMs);
    lastTaken = taken;
    last = std::max(last, now);
    return balance >= -window;
}
