#pragma once

// Replaces the global operator new and delete of a test program (include it in one source file
// of the program): every allocation is first shown to OnAllocation, which that file defines.

#include <cstdlib>
#include <new>

void OnAllocation(std::size_t bytes);

__attribute__((noinline)) void* operator new(std::size_t n)
{
    OnAllocation(n);
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t n)
{
    return operator new(n);
}
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
