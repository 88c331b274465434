// ReadWavFile on arbitrary bytes: it must fail cleanly or return arrays it fully initialised.
#include "audio/WavFile.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::string TempPath()
{
    static const std::string path = "/tmp/orvanta-fuzz-wav-" + std::to_string(getpid()) + ".wav";
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = TempPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    float* left = nullptr;
    float* right = nullptr;
    int frames = 0, channels = 0, rate = 0;
    const int result = ReadWavFile(&left, &right, path.c_str(), &frames, &channels, &rate);
    if (result == 0) {
        if (left != nullptr || right != nullptr || frames != 0 || channels != 1 || rate != 44100)
            std::abort();
        return 0;
    }
    if (result != channels || frames < 0 || (channels == 2) != (right != nullptr))
        std::abort();
    // Every sample is read, so uninitialised memory would show under MemorySanitizer and a short
    // array under AddressSanitizer.
    double sum = 0;
    for (int i = 0; i < frames; ++i) {
        sum += left[i];
        if (right != nullptr)
            sum += right[i];
    }
    delete[] left;
    delete[] right;
    return sum == 12345.678 ? 1 : 0;
}
