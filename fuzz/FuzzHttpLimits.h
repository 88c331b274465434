#pragma once
// The request reader's bounds for the targets that feed it whole requests of at most 64 KiB: low
// enough that inputs reach them, and a connection that goes quiet is given up at once.
#include "server/http/HttpEngine.h"

inline void RegisterFuzzHttpLimits()
{
    HttpLimits limits;
    limits.uploadLimit = 1 << 20;
    limits.headerLimit = 1 << 16;
    limits.formLimit = 1 << 14;
    limits.maxParameters = 64;
    limits.idleTimeoutMs = 1000;
    RegisterHttpLimits(limits);
}
