#pragma once

#include <chrono>

// The pace a reply's reader must keep: on average half the minimum rate, at most one window
// behind it; what it has taken ahead counts up to one window at the full rate, or up to the
// largest burst it has taken after a pause.
//
// Only what the peer acknowledges shows that it reads, and TCP shows that late and in bursts: a
// reader whose receive buffer is full is seen again only once enough of the buffer is free (a good
// part of a small one; a full segment, or a sixteenth of a large one) and the sender's next window
// probe finds it, and those probes come at doubling intervals. A reader that reads at the minimum
// rate is thereby seen to take at least about half of it, in bursts that may come a minute or more
// apart; measuring each window on its own cut such readers off, and the smaller their buffer, the
// sooner.
class CReaderPace
{
public:
    using Clock = std::chrono::steady_clock;

    // windowMs <= 0: every reader keeps the pace.
    CReaderPace(int windowMs, int minRate, Clock::time_point start);

    // taken: the bytes the peer has acknowledged in all, looked at now and then. False once the
    // reader has fallen behind.
    bool Keeps(long long taken, Clock::time_point now);

private:
    double perMs = 0;      // bytes a millisecond asked for
    double window = 0;     // bytes: the most behind, and the least that may be banked ahead
    double bank = 0;       // the most banked ahead
    double balance = 0;    // bytes taken less bytes asked for
    long long lastTaken = 0;
    bool paused = false;   // nothing was taken when last looked at
    Clock::time_point last;
};
