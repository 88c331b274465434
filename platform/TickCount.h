#pragma once
#include <cstdint>

// Milliseconds since an arbitrary fixed point, from the monotonic clock; wraps at 2^32 like the
// tick count the engine's seeding and timing code expects.
std::uint32_t GetTickCount();
