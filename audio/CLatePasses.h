#pragma once
#include <cstdint>

// Tells a render stream's late passes from its timely ones, and counts each late event once. A
// pass is late when it finds more than two device periods free (its thread woke late) or the
// device reports an underrun (it ran dry). After a stall the loop may need more than one pass to
// catch up: a pass that is late only by its size and follows a late pass belongs to the same
// event. A new underrun is a new event: the device ran dry again. The first pass after the start
// is not judged (a device may take its time to start) but may begin an event that later passes
// continue.
class CLatePasses
{
public:
    CLatePasses(std::uint32_t periodFrames, int recoveredErrors);

    // A pass that found freeFrames free, after which the device reported recoveredErrors in all:
    // the late events it begins (0 or 1).
    int Pass(std::uint32_t freeFrames, int recoveredErrors);

private:
    std::uint64_t limit;
    int errors;
    bool first = true;
    bool late = false;
};
