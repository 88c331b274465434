#pragma once
// Reads a WAV file through sox, as 32-bit float samples (interleaved), and its header facts.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace desktoptest {

inline std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[65536];
        std::size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            out.append(chunk, n);
        pclose(pipe);
    }
    return out;
}

inline std::vector<float> SoxSamples(const std::string& path)
{
    const std::string raw = RunCommand("sox -V1 '" + path + "' -t raw -e floating-point -b 32 -L - 2>/dev/null");
    std::vector<float> samples(raw.size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(raw.data() + 4 * i);
        const std::uint32_t bits = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        std::memcpy(&samples[i], &bits, 4);
    }
    return samples;
}

// soxi's answer to one option (-c channels, -r rate, -s samples per channel).
inline std::string SoxInfo(const std::string& path, const char* option)
{
    std::string out = RunCommand(std::string("soxi ") + option + " '" + path + "' 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace desktoptest
