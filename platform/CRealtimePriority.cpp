#include "platform/CRealtimePriority.h"

#include <cstring>

CRealtimePriority::CRealtimePriority(const char* task)
{
    if (pthread_getschedparam(pthread_self(), &oldPolicy, &oldParam) != 0)
        return;
    // Rendering ranks above capture, both well below the kernel's own real-time threads.
    sched_param param{};
    param.sched_priority = std::strcmp(task, "Playback") == 0 ? 20 : 18;
    raised = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

CRealtimePriority::~CRealtimePriority()
{
    if (raised)
        pthread_setschedparam(pthread_self(), oldPolicy, &oldParam);
}
