// Commands that come while the server starts: the listener answers from the document's
// construction on, before the first New and before the main window and its view exist. Every
// command that changes the scene waits for them and is then carried out; a server that stops
// meanwhile answers it with an error and changes nothing.
#include "CommandTestSupport.h"
#include "LoopbackExchange.h"
#include "ServerProcess.h"

#include "server/DispatchRequest.h"

#include <signal.h>

#include <fstream>

using namespace servertest;

namespace {

struct StartCase {
    const char* target;
    bool upload; // with a WAV file as its payload
    const char* heading;
    const char* done; // what follows the heading when carried out
    std::function<bool(CommandServer&)> carriedOut;
};

TEST(ServerStart, SceneCommandsBeforeTheMainWindowWaitForIt)
{
    TempDir files;
    const std::string wav = SoxSine(files, "response.wav", 44100, 1, 16, 1000);
    const StartCase cases[] = {
        {"/play?select=1", false, "Play", "<p>OK\n", [](CommandServer& s) { return s.View()->playingMask == 1; }},
        {"/pause?select=1", false, "Pause", "<p>OK\n",
         [](CommandServer& s) { return s.spy.Count(WM_PAUSE_SOURCES) == 1; }},
        {"/reset", false, "Reset", "", [](CommandServer& s) { return s.Doc()->sources[0] == nullptr; }},
        {"/set?room_width=7", false, "SetParameters", "<p>OK\n",
         [](CommandServer& s) {
             std::lock_guard<std::mutex> hold(s.Doc()->parameterLock);
             return s.Doc()->room_width == 7.0f && s.spy.Count(WM_REFRESH_ENGINE) == 1;
         }},
        {"/source?source_index=3&source_x=1", false, "Source", "<p>OK\n",
         [](CommandServer& s) {
             std::lock_guard<std::mutex> hold(s.Doc()->sourceLock);
             return s.Doc()->sources[3] != nullptr;
         }},
        {"/uploadreverb", true, "Reverberation", "<p>OK\n",
         [](CommandServer& s) {
             std::lock_guard<std::mutex> hold(s.Doc()->sourceLock);
             return s.Doc()->reverberation_ir == 1000;
         }},
        {"/equalisation", true, "Equalisation", "<p>OK\n",
         [](CommandServer& s) {
             std::lock_guard<std::mutex> hold(s.Doc()->sourceLock);
             return s.Doc()->equalisation_ir == 1000;
         }},
    };
    for (const StartCase& c : cases) {
        for (const bool windowComes : {true, false}) {
            SCOPED_TRACE(std::string(c.target) + (windowComes ? ": the window comes" : ": the server stops"));
            CommandServer server;
            server.AddSource(0, Tone(1000, 25));
            server.app->SetMainWnd(nullptr);
            std::string reply;
            std::atomic<bool> done{false};
            std::thread client([&] {
                RunCommand(PythonCommand(server.Port(), c.target, c.upload ? wav : ""), reply);
                done = true;
            });
            EXPECT_TRUE(server.PumpUntil([] { return RequestsWaitingForView() == 1; }));
            if (windowComes)
                server.app->SetMainWnd(&server.spy);
            else
                server.Doc()->StopListener();
            EXPECT_TRUE(server.PumpUntil([&] { return done.load(); }, std::chrono::seconds(60)));
            client.join();
            server.loop->PumpWaiting();
            EXPECT_EQ(reply, "200\n" + ServerPage(std::string(c.heading) + (windowComes ? c.done : "<p>Error\n")));
            EXPECT_EQ(c.carriedOut(server), windowComes);
            EXPECT_EQ(RequestsWaitingForView(), 0);
        }
    }
}

// The body of a raw reply.
std::string Body(const std::string& reply)
{
    const std::size_t end = reply.find("\n\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 2);
}

// A script that starts the server with a scene and sends its commands at once: each is sent the
// moment the listener takes connections, while the scene (a long source at another rate) is still
// being read. They all act on the opened scene: the reset empties it, the room size and the
// upload stay, and the uploaded source plays.
TEST(ServerStart, CommandsSentAsTheProgramStartsAreCarriedOut)
{
    TempDir files;
    std::string ignored;
    const std::string slow = files.File("slow.wav");
    ASSERT_TRUE(RunCommand("sox -r 22050 -c 1 -n -b 16 " + Quoted(slow) + " synth 120 sine 440 vol 0.5 2>&1", ignored))
        << ignored;
    const std::string upload = SoxSine(files, "upload.wav", 44100, 1, 16, 4410);
    const std::string scene = files.File("start.ovn");
    std::ofstream(scene) << "[source]\naudio=" << slow << "\nposition=1 1 1\n[config]\nroom=5 4 3\n";

    ServerProcess server(FreePort(), {"--headless", scene});
    ASSERT_GT(server.pid, 0);
    const int port = server.port;
    std::string reply;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((reply = Exchange(port, "GET /reset HTTP/1.1\r\n\r\n")).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // until the listener takes connections
    EXPECT_EQ(Body(reply), ServerPage("Reset")) << server.Stderr();
    EXPECT_EQ(Body(HttpGet(port, "/set?room_width=7")), ServerPage("SetParameters<p>OK\n"));
    std::string output;
    EXPECT_TRUE(RunCommand(PythonCommand(port, "/source?source_index=3&source_x=1&source_y=1&source_z=1", upload),
                           output));
    EXPECT_EQ(output, "200\n" + ServerPage("Source<p>OK\n"));
    EXPECT_EQ(Body(HttpGet(port, "/play?select=8")), ServerPage("Play<p>OK\n"));

    EXPECT_EQ(StatusValue(Body(HttpGet(port, "/status")), "room_width"), "7");
    const std::string sources = Body(HttpGet(port, "/get?status"));
    EXPECT_NE(sources.find("\nSource 3 Samples 4410 "), std::string::npos) << sources;
    EXPECT_NE(sources.find(" Playing 1\n"), std::string::npos) << sources;
    EXPECT_EQ(sources.find("Source 0 "), std::string::npos) << sources; // the scene's, gone with the reset

    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.Wait(), 0) << server.Stderr();
}

// The document answers "/status" from its construction on; until the first New has applied the
// stored settings (the reference level among them) it reports itself busy.
TEST(ServerStart, StatusIsBusyUntilTheStoredSettingsAreApplied)
{
    TempDir home;
    setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
    CHeadlessLoop loop;
    CRecordingMessageSink messages;
    CorvantaserverApp app;
    app.SetRegistryKey("Orvanta");
    app.portno = 0;
    app.nullhead = 1;
    app.level = 65.5f;
    auto doc = std::make_unique<CorvantaserverDoc>();
    const int port = doc->listenerThread.Port();
    ASSERT_GT(port, 0);
    const std::string before = Body(HttpGet(port, "/status"));
    EXPECT_EQ(StatusValue(before, "busy_status"), "1") << before;
    ASSERT_TRUE(doc->OnNewDocument());
    const std::string after = Body(HttpGet(port, "/status"));
    EXPECT_EQ(StatusValue(after, "busy_status"), "0") << after;
    EXPECT_EQ(StatusValue(after, "mixer_level"), "65.5");
    doc.reset();
}

// The program itself: every "/status" from the moment its port answers that reports it not busy
// shows the stored reference level.
TEST(ServerStart, TheProgramIsNotIdleBeforeItsSettingsApply)
{
    ServerProcess server(FreePort(), {"--headless"}, false, "level=65500\n");
    ASSERT_GT(server.pid, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string status;
    bool idle = false;
    int answered = 0;
    while (!idle && std::chrono::steady_clock::now() < end) {
        status = Body(HttpGet(server.port, "/status"));
        if (status.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // not listening yet
            continue;
        }
        ++answered;
        idle = StatusValue(status, "busy_status") == "0";
        if (idle) {
            EXPECT_EQ(StatusValue(status, "mixer_level"), "65.5") << "answer " << answered;
        }
    }
    EXPECT_TRUE(idle) << status << server.Stderr();
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.Wait(), 0) << server.Stderr();
}

} // namespace
