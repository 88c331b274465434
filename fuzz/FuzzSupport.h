#pragma once
// What the scene and command targets share: a bound on each input's work, a folder of small files
// that scenes and uploads name, and the check that rendered samples are finite.

#include "audio/StreamLoops.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fuzzsupport {

// Fails the run when one input has cost more than the budget in CPU time of the whole process
// (worker threads included). CPU time, not wall time: a loaded machine does not trip it.
class CWorkBudget
{
public:
    explicit CWorkBudget(double seconds) : budget(seconds)
    {
        std::thread([this] { Watch(); }).detach();
    }
    void Begin() { start.store(CpuSeconds()); }
    void End() { start.store(-1.0); }

private:
    static double CpuSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }
    [[noreturn]] void Watch()
    {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const double began = start.load();
            if (began >= 0.0 && CpuSeconds() - began > budget) {
                std::fprintf(stderr, "==%d== ERROR: one input took more than %g s of CPU time\n",
                             static_cast<int>(getpid()), budget);
                std::abort();
            }
        }
    }

    const double budget;
    std::atomic<double> start{-1.0};
};

inline void Put16(std::string& out, int v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

inline void Put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A WAV image of interleaved samples: 32-bit float, or 16-bit integers.
inline std::string WavImage(int rate, int channels, bool floats, const std::vector<float>& samples)
{
    const int bytes = floats ? 4 : 2;
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * static_cast<std::size_t>(bytes));
    std::string out = "RIFF";
    Put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, floats ? 3 : 1);
    Put16(out, channels);
    Put32(out, static_cast<std::uint32_t>(rate));
    Put32(out, static_cast<std::uint32_t>(rate * channels * bytes));
    Put16(out, channels * bytes);
    Put16(out, 8 * bytes);
    out += "data";
    Put32(out, dataBytes);
    for (float s : samples) {
        if (floats) {
            std::uint32_t raw;
            static_assert(sizeof raw == sizeof s);
            __builtin_memcpy(&raw, &s, sizeof raw);
            Put32(out, raw);
        } else {
            Put16(out, static_cast<int>(std::lround(s * 32767.0f)));
        }
    }
    return out;
}

inline std::vector<float> Tone(int count, double period, int channels = 1)
{
    std::vector<float> v(static_cast<std::size_t>(count * channels));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(0.5 * std::sin(6.283185307179586 * static_cast<double>(i / channels) / period));
    return v;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder of the files that the seeds and the dictionary name: sources at the scene rate and
// others, a reverberation and an equalisation response, a plain and a principal-component HRIR
// set of a few directions.
inline std::string MakeDataFolder(const char* name)
{
    const std::string folder = "/tmp/orvanta-fuzz-" + std::string(name) + "-" + std::to_string(getpid());
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        std::abort();
    // Gone again when the run ends (a run that crashes leaves it for the reproduction).
    static std::string made;
    made = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    WriteFile(folder + "/a.wav", WavImage(44100, 1, true, Tone(3000, 100.0)));
    WriteFile(folder + "/s.wav", WavImage(48000, 2, false, Tone(2000, 37.0, 2)));
    WriteFile(folder + "/r.wav", WavImage(22050, 1, true, Tone(4000, 3.0)));
    WriteFile(folder + "/eq.wav", WavImage(44100, 2, true, Tone(64, 5.0, 2)));
    std::string plain = "SUBJECT,AZIMUTH,ELEVATION,TAPS,DELAY_LEFT,DELAY_RIGHT\n";
    std::string pca = "SUBJECT,COEFF\np,1,4,1,0.5,0,0\np,2,4,0,1,0.5,0\np,3,4,0,0,1,-0.5\n"
                      "SUBJECT,AZIMUTH,ELEVATION,COEFFS,DELAY_LEFT,DELAY_RIGHT\n";
    for (int elevation = -40; elevation <= 80; elevation += 40) {
        for (int azimuth = -180; azimuth < 180; azimuth += 45) {
            const std::string direction = "s," + std::to_string(azimuth) + "," + std::to_string(elevation);
            plain += direction + ",4,3,5,0.9,0.3,-0.2,0.1,0.7,0.4,-0.1,0.05\n";
            pca += direction + ",3,2,4,0.8,0.2,0.1,0.6,0.3,-0.2\n";
        }
    }
    WriteFile(folder + "/k.hrir", plain);
    WriteFile(folder + "/p.hrpca", pca);
    return folder;
}

// The current folder when the target starts: the readers make each scene's folder the current
// one, and libFuzzer writes its corpus and artifacts relative to where it was started.
class CStartFolder
{
public:
    CStartFolder()
    {
        char here[4096];
        if (getcwd(here, sizeof here) == nullptr)
            std::abort();
        path = here;
    }
    void Restore() const
    {
        if (chdir(path.c_str()) != 0)
            std::abort();
    }

private:
    std::string path;
};

// Pulls count blocks through the program's render callback, as the stream loops do: blocks of
// the largest size they ask for, and one of an odd size. Aborts at a sample that is not finite.
inline void RenderBlocks(void* view, int count, const char* what)
{
    static const int kSizes[] = {896, 896, 37, 896, 896};
    std::vector<float> buffer(2 * 896);
    for (int i = 0; i < count; ++i) {
        const int frames = kSizes[i % 5];
        if (RenderCallback(view, buffer.data(), frames, 2) != frames)
            std::abort();
        for (int k = 0; k < 2 * frames; ++k) {
            if (!std::isfinite(buffer[static_cast<std::size_t>(k)])) {
                std::fprintf(stderr, "==%d== ERROR: sample %d of a %d-frame block is %g (%s)\n",
                             static_cast<int>(getpid()), k, frames,
                             static_cast<double>(buffer[static_cast<std::size_t>(k)]), what);
                std::abort();
            }
        }
    }
}

} // namespace fuzzsupport
