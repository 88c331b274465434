#pragma once
#include <pthread.h>
#include <sched.h>

// Raises the calling thread to real-time scheduling for a stream loop ("Playback" for rendering,
// "Audio" for capture) where the system permits it; where it does not, nothing changes.
class CRealtimePriority
{
public:
    explicit CRealtimePriority(const char* task);
    ~CRealtimePriority();
    CRealtimePriority(const CRealtimePriority&) = delete;
    CRealtimePriority& operator=(const CRealtimePriority&) = delete;

    bool Raised() const { return raised; }

private:
    int oldPolicy = SCHED_OTHER;
    sched_param oldParam{};
    bool raised = false;
};
