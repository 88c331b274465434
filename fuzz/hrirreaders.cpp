// Feeds arbitrary bytes, as a file, to both HRIR set readers, then looks up directions in whatever
// state the store was left.
#include "engine/CHRIR.h"
#include "engine/CHRIRStore.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
const std::string& TempPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_hrirreaders_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

void Lookups(CHRIRStore& store)
{
    const float directions[][2] = {{0.0f, 0.0f}, {1.5f, 0.3f}, {-3.1415927f, -1.5707964f}, {3.1415927f, 0.0f},
                                   {0.2f, 1.5707964f}};
    CHRIR out;
    for (const auto& d : directions) {
        store.GetNearestHRIR(d[0], d[1], 1.5f, 1.0f, store.rate, &out);
        store.GetInterpolatedHRIR(d[0], d[1], 0.0f, 1.0f, store.rate, &out);
        store.InterpolateCoefficients(d[0], d[1], &out);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FILE* f = std::fopen(TempPath().c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Some input lengths also exercise the rate conversion, whose set-up costs milliseconds.
    const float rate = size % 16 == 0 ? 48000.0f : 44100.0f;

    CHRIRStore plain;
    plain.LoadHRIRFile(TempPath().c_str(), rate);
    Lookups(plain);
    CHRIRStore pca;
    pca.LoadPCAFile(TempPath().c_str(), rate);
    Lookups(pca);
    // One store through both readers: the mixed states a failed read leaves behind.
    plain.LoadPCAFile(TempPath().c_str(), rate);
    Lookups(plain);
    pca.LoadHRIRFile(TempPath().c_str(), rate);
    Lookups(pca);
    return 0;
}
