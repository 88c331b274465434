// The server program as a real process without a display, driven with curl over loopback.
#include "HttpClients.h"
#include "ServerProcess.h"

#include "server/WavImage.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using servertest::FreePort;
using servertest::Listening;
using servertest::ServerProcess;

namespace {

std::string Page(const std::string& body)
{
    return "<html><head><title>OrvantaServer</title></head><body><h1>OrvantaServer</h1><p>" + body +
        "</body></html>\n";
}

std::string Value(const std::string& status, const std::string& key)
{
    const std::size_t at = status.find("\n" + key + " ");
    if (at == std::string::npos)
        return "<absent>";
    const std::size_t start = at + key.size() + 2;
    return status.substr(start, status.find('\n', start) - start);
}

TEST(HeadlessServer, AnswersPlaysAndEndsCleanlyOnSigterm)
{
    ServerProcess server(FreePort(), {"--headless"}, true);
    ASSERT_GT(server.pid, 0);
    ASSERT_TRUE(server.WaitUntilAnswering()) << server.Stderr();

    std::string body;
    ASSERT_TRUE(server.Get("/", body));
    EXPECT_EQ(body, Page("On-line"));
    const std::string report = "server_version 1.81\n"
                               "render_device \n"
                               "mixer_rate 44100\n"
                               "mixer_level 80\n"
                               "reverb_time 0.05\n"
                               "hrir_filename \n"
                               "hrir_max_pca 16\n"
                               "hrir_pca 0\n"
                               "room_width 4\n"
                               "room_depth 3\n"
                               "room_height 2.5\n"
                               "reflect_wall 0.7\n"
                               "reflect_floor 0.6\n"
                               "reflect_ceiling 0.5\n"
                               "gain_0125 0\n"
                               "gain_0250 0\n"
                               "gain_0500 0\n"
                               "gain_1000 0\n"
                               "gain_2000 0\n"
                               "gain_4000 0\n"
                               "gain_8000 0\n"
                               "gain_irlen 65\n"
                               "listener_x 2\n"
                               "listener_y 1.5\n"
                               "listener_z 1.25\n"
                               "listener_azimuth 0\n"
                               "listener_elevation 0\n"
                               "head_tracker 0\n"
                               "head_tracking 0\n"
                               "capture 0\n"
                               "equalisation_ir 0\n"
                               "reverberation_ir 0\n"
                               "render_mode 15\n"
                               "render_errors 0\n"
                               "busy_status 0\n"
                               "render_status 0\n";
    // The listener answers from the start; the document takes its values from the first New,
    // which follows soon after.
    const std::string expected = Page("Status<p><pre>\n" + report + "</pre></p>\n");
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         body != expected && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(server.Get("/status", body));
    }
    EXPECT_EQ(body, expected);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 36);

    ASSERT_TRUE(server.Get("/nothing", body));
    EXPECT_EQ(body, "<html><head><title>Unsupported URL</title></head><body><h1>URL unsupported</h1>Path was : "
                    "'/nothing'\n</body></html>\n");

    // Playing on the clocked null endpoint. The stream renders silence and ends when idle, so
    // each play keeps (or starts) it. Late requests are counted in render_errors; how many a
    // machine sees depends on its load (bench/ServerStreamBench.cpp), so only the count's form
    // is checked here.
    // The main window, to which the play goes, is made right after the first New.
    for (int i = 0; i < 200 && Value(body, "render_status") != "1"; ++i) {
        ASSERT_TRUE(server.Get("/play", body));
        ASSERT_TRUE(server.Get("/status", body));
    }
    // A stream with nothing to play ends 200 blocks after it starts, whatever plays come
    // meanwhile, and could end between a play and the status read after it: a looping source
    // keeps it playing.
    const std::string tone = (server.home / "tone.wav").string();
    std::string output;
    ASSERT_TRUE(servertest::RunCommand("sox -n -r 44100 -c 1 -b 16 " + servertest::Quoted(tone) + " synth 0.5 sine 440 2>&1",
                                       output))
        << output;
    ASSERT_TRUE(servertest::RunCommand(servertest::PythonCommand(server.port, "/source?source_index=0&source_loop=1", tone),
                                       output));
    ASSERT_EQ(output, "200\n" + Page("Source<p>OK\n"));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(server.Get("/play", body));
        EXPECT_EQ(body, Page("Play<p>OK\n"));
        ASSERT_TRUE(server.Get("/status", body));
        EXPECT_EQ(Value(body, "render_status"), "1");
        const std::string errors = Value(body, "render_errors");
        EXPECT_TRUE(!errors.empty() && errors.find_first_not_of("0123456789") == std::string::npos) << errors;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(server.Get("/pause?select=3", body));
    EXPECT_EQ(body, Page("Pause<p>OK\n"));
    ASSERT_TRUE(server.Get("/reset", body));
    EXPECT_EQ(body, Page("Reset"));

    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.Wait(), 0);
    const std::string err = server.Stderr();
    EXPECT_NE(err.find("OrvantaServer: Audio device '' not found, using default device\n"), std::string::npos) << err;
    EXPECT_NE(err.find("OrvantaServer is initializing ... Please wait.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("OrvantaServer: Could not load HRIR data - check settings\n"), std::string::npos) << err;
    // The frame's placement was saved as it closed.
    EXPECT_NE(server.Profile().find("[position]\nmaximised=0\nleft=50\ntop=50\nwidth=700\nheight=500\n"),
              std::string::npos)
        << server.Profile();
}

TEST(HeadlessServer, RunsWithoutADisplayByItselfAndEndsOnSigint)
{
    ServerProcess server(FreePort(), {});
    ASSERT_GT(server.pid, 0);
    ASSERT_TRUE(server.WaitUntilAnswering()) << server.Stderr();
    ASSERT_EQ(kill(server.pid, SIGINT), 0);
    EXPECT_EQ(server.Wait(), 0);
}

TEST(HeadlessServer, ABusyPortEndsTheProgramWithAMessage)
{
    Listening taken;
    ServerProcess server(taken.port, {"--headless"});
    ASSERT_GT(server.pid, 0);
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_NE(server.Stderr().find("OrvantaServer: Could not start the web server on port " +
                                   std::to_string(taken.port) + " (INVALID_SOCKET)\n"),
              std::string::npos)
        << server.Stderr();
}

} // namespace

namespace {
TEST(HeadlessServer, ASceneThatCannotBeOpenedEndsTheStart)
{
    ServerProcess server(FreePort(), {"--headless", "/nonexistent/scene.ovn"});
    ASSERT_GT(server.pid, 0);
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_NE(server.Stderr().find("OrvantaServer: Could not find file '/nonexistent/scene.ovn'\n"), std::string::npos)
        << server.Stderr();
}
} // namespace

namespace {
// A tiled bathroom given on the command line opens, its late response (seconds of work) comes
// while the server answers, and a play is carried out; a refresh to a room that takes longer
// still is under way when SIGTERM ends the server.
TEST(HeadlessServer, ASmallReverberantRoomOpensFromTheCommandLine)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvsceneXXXXXX").string();
    const std::filesystem::path folder = mkdtemp(pattern.data());
    const std::string scene = (folder / "bathroom.ovn").string();
    std::ofstream(scene) << "[config]\nroom=2 2 2.5\nreflect=0.95 0.9 0.95\nreverb=1.2\n"
                            "[listener]\nposition=0.8 0.9 1.25\n[source]\nposition=1.2 1.4 1.1\n";
    ServerProcess server(FreePort(), {"--headless", scene});
    ASSERT_GT(server.pid, 0);
    ASSERT_TRUE(server.WaitUntilAnswering()) << server.Stderr();
    std::string body;
    ASSERT_TRUE(server.Get("/status", body));
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         (Value(body, "room_width") != "2" || Value(body, "busy_status") != "0") &&
         std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(server.Get("/status", body));
    }
    EXPECT_EQ(Value(body, "room_width"), "2");
    EXPECT_EQ(Value(body, "reverb_time"), "1.2");
    EXPECT_EQ(Value(body, "busy_status"), "0");
    ASSERT_TRUE(server.Get("/play", body));
    EXPECT_EQ(body, Page("Play<p>OK\n"));
    // The late response of 52920 samples is in once the server is no longer busy.
    ASSERT_TRUE(server.Get("/status", body));
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         Value(body, "busy_status") != "0" && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(server.Get("/status", body));
    }
    EXPECT_EQ(Value(body, "busy_status"), "0");
    ASSERT_TRUE(server.Get("/downloadreverb", body));
    EXPECT_EQ(static_cast<long long>(body.size()), WavImageSize(52920));

    ASSERT_TRUE(server.Get("/set?room_width=3&reverb_time=1.5", body));
    EXPECT_EQ(body, Page("SetParameters<p>OK\n"));
    ASSERT_TRUE(server.Get("/status", body));
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.Wait(), 0) << server.Stderr();
    EXPECT_EQ(server.Stderr().find("Room too small"), std::string::npos) << server.Stderr();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
} // namespace
