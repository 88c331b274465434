#pragma once

#include <fftw3.h>

#include <cstddef>
#include <cstring>
#include <new>

// An array from fftwf_malloc (aligned as FFTW's plans expect), zeroed, freed with the object.
template <class T> class CFftwBuffer
{
public:
    CFftwBuffer() = default;
    explicit CFftwBuffer(std::size_t count) { Allocate(count); }
    ~CFftwBuffer() { fftwf_free(data); }
    CFftwBuffer(const CFftwBuffer&) = delete;
    CFftwBuffer& operator=(const CFftwBuffer&) = delete;

    // Replaces the array by `count` zeroed elements.
    void Allocate(std::size_t count)
    {
        T* fresh = static_cast<T*>(fftwf_malloc(sizeof(T) * (count > 0 ? count : 1)));
        if (fresh == nullptr)
            throw std::bad_alloc();
        std::memset(static_cast<void*>(fresh), 0, sizeof(T) * count);
        fftwf_free(data);
        data = fresh;
    }

    T* Get() const { return data; }

private:
    T* data = nullptr;
};
