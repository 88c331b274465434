/*
 * Compares each pass's free frames with two device periods, and the underrun count with the last
 * one seen. Returns 1 when a pass begins a new late event.
 */
#include "audio/CLatePasses.h"

CLatePasses::CLatePasses(std::uint32_t periodFrames, int recoveredErrors)
    : limit(2 * static_cast<std::uint64_t>(periodFrames)), errors(recoveredErrors)
{
}

int CLatePasses::Pass(std::uint32_t freeFrames, int recoveredErrors)
{
    const bool ranDry = recoveredErrors != errors;
    errors = recoveredErrors;
    const bool overLong = freeFrames > limit;
    const bool begins = !first && (ranDry || (overLong && !late));
    first = false;
    late = ranDry || overLong;
    return begins ? 1 : 0;
}
