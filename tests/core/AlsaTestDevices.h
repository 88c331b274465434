#pragma once
// ALSA devices of a test's own. The configuration is a file in a temporary folder, named by
// ALSA_CONFIG_PATH for this process and the programs it starts: the machine's configuration is
// neither read nor changed. Where the JACK server (package jackd2) and ALSA's jack plugin
// (unpacked by scripts/install-deps into build/deps) are at hand, JACK servers with the dummy back
// end, clocked like a card at a fixed period, are reached through the plugin.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace alsatest {

inline std::vector<float> ReadFloats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// ALSA's jack plugin as scripts/install-deps unpacked it, or empty.
inline std::string JackPlugin()
{
    const std::filesystem::path root = std::filesystem::path(ORVANTA_SOURCE_DIR) / "build/deps/libasound2-plugins";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == "libasound_module_pcm_jack.so")
            return it->path().string();
    return {};
}

// Whether the JACK tests can run. The plugin and libjack then stay loaded for the process: alsa-lib
// unloads the plugin with its last device, and what libjack keeps for the process could no longer
// be told apart from a leak of the test's own.
inline bool HaveJack()
{
    const std::string plugin = JackPlugin();
    if (plugin.empty() || std::system("command -v jackd > /dev/null 2>&1") != 0)
        return false;
    return dlopen(plugin.c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr &&
        dlopen("libjack.so.0", RTLD_NOW | RTLD_NODELETE) != nullptr;
}

// A configuration file of the test's own, in force from Apply until destruction.
class AlsaConfig
{
public:
    std::string dir;

    AlsaConfig()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvalsaXXXXXX").string();
        dir = mkdtemp(pattern.data());
    }
    ~AlsaConfig()
    {
        unsetenv("ALSA_CONFIG_PATH");
        snd_config_update_free_global();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    void Add(const std::string& text) { config += text + "\n"; }
    // A device listed by description that hands what it is given to slave and writes it, as raw
    // floats, into the folder's file.
    void AddFileDevice(const std::string& name, const std::string& description, const std::string& slave,
                       const std::string& file)
    {
        Add("pcm." + name + " { type file slave.pcm \"" + slave + "\" file \"" + Path(file) + "\" format \"raw\"" +
            Hint(description) + " }");
    }
    // A JACK client device on the system ports of the server in JACK_DEFAULT_SERVER.
    void AddJackDevice(const std::string& name, const std::string& description)
    {
        Add("pcm_type.jack { lib \"" + JackPlugin() + "\" }");
        Add("pcm." + name + " { type jack name \"orvanta\" playback_ports { 0 system:playback_1 1 system:playback_2 }" +
            " capture_ports { 0 system:capture_1 1 system:capture_2 }" + Hint(description) + " }");
    }
    static std::string Hint(const std::string& description)
    {
        return description.empty() ? "" : " hint { show on description \"" + description + "\" }";
    }

    void Apply()
    {
        const std::string path = Path("asound.conf");
        std::ofstream(path) << config;
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
        snd_config_update_free_global();
    }

private:
    std::string config = "pcm.null { type null }\n";
};

// A JACK server with the dummy back end at a fixed period, stereo in and out, named for this
// process alone; this process's JACK clients (ALSA's jack plugin) reach it.
class JackServer
{
public:
    std::string name;

    JackServer(int period, int rate, const std::string& logFile)
        : name("orvanta" + std::to_string(getpid()) + "p" + std::to_string(period))
    {
        const std::string p = std::to_string(period);
        const std::string r = std::to_string(rate);
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test
            const int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            // Without real-time scheduling, and with a client time-out (default 0.5 s) that a
            // loaded machine does not reach.
            execlp("jackd", "jackd", "-r", "-t", "5000", "-n", name.c_str(), "-d", "dummy", "-r", r.c_str(), "-p",
                   p.c_str(), "-C", "2", "-P", "2", static_cast<char*>(nullptr));
            _exit(127);
        }
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        // Ready when a client can connect; a loaded machine may take a while.
        const std::string wait = "jack_wait -w -t 60 -s " + name + " > /dev/null 2>&1";
        ready = pid > 0 && std::system(wait.c_str()) == 0;
    }
    ~JackServer() { Stop(); }
    bool Ready() const { return ready; }
    // Asks the server to end; one that still waits for its clients after a while is killed, as a
    // server that crashed.
    void Stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            usleep(50000);
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        // What a server or client that went away abruptly leaves in /dev/shm carries the server's
        // name, which is this process's alone.
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator("/dev/shm", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            if (it->path().filename().string().find("_" + name + "_") != std::string::npos)
                std::filesystem::remove_all(it->path(), ec);
    }

private:
    pid_t pid = -1;
    bool ready = false;
};

// Where needle (interleaved stereo frames) begins in haystack at or after frame from, or -1.
inline long FindFrames(const std::vector<float>& haystack, std::size_t from, const float* needle, std::size_t frames)
{
    for (std::size_t at = from; 2 * (at + frames) <= haystack.size(); ++at)
        if (std::memcmp(haystack.data() + 2 * at, needle, 2 * frames * sizeof(float)) == 0)
            return static_cast<long>(at);
    return -1;
}

// What a render stream wrote against what its callback rendered: the pre-fill's block of
// firstBlock frames, silence completing the buffer, every later frame in order, then silence
// only. The last queuedAtStop frames may be missing: the stream waits one buffer's time for the
// device to play what is queued, then stops it, and a stall of the machine through that wait
// leaves them unplayed. Empty when they agree, else where they part.
inline std::string CompareWritten(const std::vector<float>& written, const std::vector<float>& rendered,
                                  std::size_t firstBlock, std::size_t queuedAtStop = 0)
{
    const std::size_t frames = rendered.size() / 2;
    firstBlock = std::min(firstBlock, frames);
    if (written.size() / 2 + queuedAtStop < frames)
        return "the device got " + std::to_string(written.size() / 2) + " frames of " + std::to_string(frames);
    if (std::memcmp(written.data(), rendered.data(), 2 * firstBlock * sizeof(float)) != 0)
        return "the first block differs";
    std::size_t at = firstBlock;
    if (frames > firstBlock) {
        const std::size_t probe = std::min<std::size_t>(64, frames - firstBlock);
        const long found = FindFrames(written, firstBlock, rendered.data() + 2 * firstBlock, probe);
        if (found < 0)
            return "the frames after the first block are missing";
        for (std::size_t i = 2 * firstBlock; i < 2 * static_cast<std::size_t>(found); ++i)
            if (written[i] != 0.0f)
                return "sound between the first block and the rest, at frame " + std::to_string(i / 2);
        at = static_cast<std::size_t>(found);
        const std::size_t rest = frames - firstBlock;
        const std::size_t got = std::min(rest, written.size() / 2 - at);
        if (got + queuedAtStop < rest)
            return "the device got too few frames";
        for (std::size_t i = 0; i < 2 * got; ++i)
            if (written[2 * at + i] != rendered[2 * firstBlock + i])
                return "frame " + std::to_string(firstBlock + i / 2) + " differs";
        at += got;
    }
    for (std::size_t i = 2 * at; i < written.size(); ++i)
        if (written[i] != 0.0f)
            return "sound after the last rendered frame, at frame " + std::to_string(i / 2);
    return {};
}

} // namespace alsatest
