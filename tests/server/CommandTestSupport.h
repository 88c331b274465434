#pragma once

// An in-process server whose GUI thread is the test's, driven through real HTTP clients, with a
// spy on the messages the commands send and post to the main frame.

#include "HttpClients.h"
#include "ServerTestSupport.h"

#include "audio/WavFile.h"
#include "platform/window/CWnd.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace servertest {

// Stands in as the application's main window: records each message, then hands it to the frame.
class FrameSpy : public CWnd
{
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    explicit FrameSpy(CorvantaserverApp& app) : app(app), frame(app.GetMainWnd()) { app.SetMainWnd(this); }
    ~FrameSpy() override { app.SetMainWnd(frame); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            seen.push_back({message, wParam, lParam});
            if (swallowed.count(message) != 0) {
                // As if the refresh had run: a later change asks for the next one.
                if (message == WM_REFRESH_ENGINE)
                    static_cast<CorvantaserverDoc*>(app.GetDocTemplate()->GetDocument())->TakeRefreshRequest();
                return 0;
            }
        }
        return frame->WindowProc(message, wParam, lParam);
    }

    // Messages of this kind are recorded but not handed on.
    void Swallow(UINT message)
    {
        std::lock_guard<std::mutex> hold(lock);
        swallowed.insert(message);
    }

    std::vector<Message> Take()
    {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(seen, {});
    }

    int Count(UINT message)
    {
        std::lock_guard<std::mutex> hold(lock);
        int n = 0;
        for (const Message& m : seen)
            n += m.message == message ? 1 : 0;
        return n;
    }

private:
    CorvantaserverApp& app;
    CWnd* frame;
    std::mutex lock;
    std::vector<Message> seen;
    std::set<UINT> swallowed;
};

class CommandServer : public ServerFixture
{
public:
    FrameSpy spy{*app};

    explicit CommandServer(const ServerOptions& options = ServerOptions()) : ServerFixture(options) {}

    int Port() const { return Doc()->listenerThread.Port(); }

    // Runs a client command while this thread serves the GUI's messages, then runs what the
    // request posted. The client's output; success in *ok when given.
    std::string Run(const std::string& command, bool* ok = nullptr)
    {
        std::string output;
        std::atomic<bool> done{false};
        bool succeeded = false;
        std::thread client([&] {
            succeeded = RunCommand(command, output);
            done = true;
        });
        PumpUntil([&] { return done.load(); }, std::chrono::seconds(120));
        client.join();
        loop->PumpWaiting();
        if (ok != nullptr)
            *ok = succeeded;
        else
            EXPECT_TRUE(succeeded) << command;
        return output;
    }

    // The body of a GET through curl.
    std::string Get(const std::string& target) { return Run(CurlCommand(Port(), target)); }
    // Head and body of a GET through curl, as they came.
    std::string GetWithHead(const std::string& target) { return Run(CurlCommand(Port(), target, "-s -S -i")); }
    // Through Python: "status\n" and the body.
    std::string Python(const std::string& target, const std::string& file = "", const std::string& type = "")
    {
        return Run(PythonCommand(Port(), target, file, type));
    }
};

// One line of the status report: its value, or "<absent>".
inline std::string StatusValue(const std::string& page, const std::string& key)
{
    const std::size_t at = page.find("\n" + key + " ");
    if (at == std::string::npos)
        return "<absent>";
    const std::size_t start = at + key.size() + 2;
    return page.substr(start, page.find('\n', start) - start);
}

// A WAV file made by sox: a sine of frequency Hz for frames frames, at rate, with channels
// channels of bits bits (the second channel a sine of twice the frequency).
inline std::string SoxSine(const TempDir& dir, const std::string& name, int rate, int channels, int bits,
                           int frames, double frequency = 1000.0)
{
    const std::string path = dir.File(name);
    const std::string format = "-r " + std::to_string(rate) + " -c " + std::to_string(channels);
    std::string command = "sox " + format + " -n " + format + " -b " + std::to_string(bits) + " " + Quoted(path) +
        " synth " + std::to_string(frames) + "s sine " + std::to_string(frequency);
    if (channels == 2)
        command += " sine " + std::to_string(2 * frequency);
    command += " vol 0.5";
    std::string ignored;
    EXPECT_TRUE(RunCommand(command + " 2>&1", ignored)) << command << ": " << ignored;
    return path;
}

// A WAV file's samples as the server's reader gives them.
struct WavSamples {
    std::vector<float> left;
    std::vector<float> right;
    int rate = 0;
    int channels = 0;
};

inline WavSamples ReadSamples(const std::string& path)
{
    WavSamples w;
    float* left = nullptr;
    float* right = nullptr;
    int frames = 0;
    w.channels = ReadWavFile(&left, &right, path.c_str(), &frames, &w.channels, &w.rate);
    if (w.channels > 0) {
        w.left.assign(left, left + frames);
        if (w.channels == 2)
            w.right.assign(right, right + frames);
    }
    delete[] left;
    if (w.channels == 2)
        delete[] right;
    return w;
}

} // namespace servertest
