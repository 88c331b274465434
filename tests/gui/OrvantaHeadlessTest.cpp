// orvanta as a process without a display: it starts headless on a scene, SIGTERM ends it with
// status 0 after writing its profile; a scene that cannot be opened ends it at once with a
// non-zero status and the reader's message on standard error.
#include "tests/gui/support/CProgram.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
// Returns the whole file, or an empty string if it does not exist, which the polling loops read as
// not yet written.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own scratch folder for config, data and stderr, removed afterwards.
class OrvantaHeadless : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the Xs in place, so pattern becomes the folder's path.
        char pattern[] = "/tmp/orvanta-headless-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Without DISPLAY and WAYLAND_DISPLAY, with an empty profile.
    std::unique_ptr<CProgram> Run(const std::vector<std::string>& arguments)
    {
        // argv[0] is the built program, followed by the test's arguments.
        std::vector<std::string> argv{ORVANTA_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Empty display variables leave the program no display, and config and data point into the
        // scratch folder so its profile starts empty; stderr goes to a file the checks read.
        return std::make_unique<CProgram>(argv,
                                          CProgram::Environment{{"DISPLAY", ""},
                                                                {"WAYLAND_DISPLAY", ""},
                                                                {"XDG_CONFIG_HOME", dir + "/config"},
                                                                {"XDG_DATA_HOME", dir + "/data"}},
                                          dir + "/stderr");
    }

    std::string dir;
};

TEST_F(OrvantaHeadless, RunsOnASceneUntilTerminated)
{
    const std::string scene = dir + "/room.ovn";
    std::ofstream(scene) << "[config]\nroom=5,4,3\n[listener]\nposition=2.5,2,1.5\n[source]\nposition=2.5,3,1.5\n";
    // No --headless flag: the program has to go headless on its own, without a display.
    auto program = Run({scene});
    // Running once the scene has joined the recent files.
    const std::string profile = dir + "/config/Vezodero/orvanta.ini";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls until the profile lists the scene as a recent file, the program exits, or 60 seconds
    // pass.
    while (program->Running() && ReadFile(profile).find("File1=") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // If the program ended early, its stderr explains why.
    ASSERT_TRUE(program->Running()) << ReadFile(dir + "/stderr");
    // SIGTERM must end the program normally, with status 0 and the profile written.
    program->Signal(SIGTERM);
    ASSERT_TRUE(program->WaitForExit(60));
    EXPECT_EQ(program->ExitStatus(), 0) << ReadFile(dir + "/stderr");
    const std::string written = ReadFile(profile);
    EXPECT_NE(written.find("File1=" + scene + "\n"), std::string::npos) << written;
    // With no device chosen, both device names are saved empty.
    EXPECT_NE(written.find("[settings]\ncapture=\nrender=\n"), std::string::npos) << written;
    EXPECT_NE(written.find("[position]\nmaximised=0\n"), std::string::npos) << written;
}

// A tiled bathroom, seconds of late response, opens and runs; a 1 m cube with 1.5 s of
// reverberation is refused and ends the program.
TEST_F(OrvantaHeadless, ASmallReverberantRoomRunsAndATinyOneIsRefused)
{
    const std::string scene = dir + "/bathroom.ovn";
    // Values here are separated by spaces rather than commas, and reflection and reverberation are
    // set.
    std::ofstream(scene) << "[config]\nroom=2 2 2.5\nreflect=0.95 0.9 0.95\nreverb=1.2\n"
                            "[listener]\nposition=0.8 0.9 1.25\n[source]\nposition=1.2 1.4 1.1\n";
    auto program = Run({"--headless", scene});
    const std::string profile = dir + "/config/Vezodero/orvanta.ini";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (program->Running() && ReadFile(profile).find("File1=") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(program->Running()) << ReadFile(dir + "/stderr");
    program->Signal(SIGTERM);
    ASSERT_TRUE(program->WaitForExit(60));
    EXPECT_EQ(program->ExitStatus(), 0) << ReadFile(dir + "/stderr");
    EXPECT_NE(ReadFile(profile).find("File1=" + scene + "\n"), std::string::npos);

    const std::string tiny = dir + "/cube.ovn";
    std::ofstream(tiny) << "[config]\nroom=1 1 1\nreverb=1.5\n";
    // The same scratch folder is used, so this run writes to the same stderr path.
    auto refused = Run({"--headless", tiny});
    ASSERT_TRUE(refused->WaitForExit(60));
    EXPECT_NE(refused->ExitStatus(), 0);
    const std::string errors = ReadFile(dir + "/stderr");
    // The error names the refused scene by its full path.
    EXPECT_NE(errors.find("Room too small for its reverberation time '" + tiny + "'"), std::string::npos) << errors;
}

TEST_F(OrvantaHeadless, ASceneThatCannotBeOpenedEndsTheProgram)
{
    // The scene's file does not exist.
    auto program = Run({"--headless", dir + "/missing.ovn"});
    ASSERT_TRUE(program->WaitForExit(60));
    EXPECT_NE(program->ExitStatus(), 0);
    const std::string errors = ReadFile(dir + "/stderr");
    // The reader's message is prefixed with the program's name and names the missing file.
    EXPECT_NE(errors.find("orvanta: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("missing.ovn"), std::string::npos) << errors;
}
}
