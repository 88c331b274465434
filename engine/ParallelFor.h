#pragma once

#include <cstddef>
#include <functional>

// Runs body(k) for every k below count, spread over the calling thread and a few helper threads
// when there is enough work (at least minPerThread items per thread); each k runs exactly once,
// in no set order. The calling thread first runs alongside, when given (work independent of the
// items), then joins in. For loading work, not for real-time paths: it starts threads.
void ParallelFor(std::size_t count, std::size_t minPerThread, const std::function<void(std::size_t)>& body,
                 const std::function<void()>& alongside = {});
