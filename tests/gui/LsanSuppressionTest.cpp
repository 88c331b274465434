#include "platform/window/CDC.h"
#include "tests/gui/support/CGuiScript.h"
#include "tests/gui/support/CSampleApp.h"
#include "tests/gui/support/GuiTest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
int* volatile lost;

// Called from GTK's paint, under the toolkit's frames.
__attribute__((noinline)) void LeakWhilePainting(CDC&, const CRect&)
{
    lost = new int[64];
    lost = nullptr;
}

bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}
}

// The probe the next test runs as a process of its own: a program whose paint handler leaks.
TEST(LsanProbe, LeaksInAPaintHandler)
{
    if (!std::getenv("ORVANTA_LEAK_PROBE"))
        GTEST_SKIP() << "run by LsanSuppressions.LeakInOurCodeStillFails";
    CSampleApp app;
    app.draw = LeakWhilePainting;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    script.Then("painted, close", [&] { return app.View()->paints > 0; },
                [&] { app.Frame()->SendMessage(WM_CLOSE); });
    EXPECT_EQ(RunOnDisplay(app), 0);
}

// With the suppressions for the GUI toolkit's system libraries, the toolkit's own leaks pass but a
// leak of ours made inside a paint handler (below GTK in the stack) still fails the process.
TEST(LsanSuppressions, LeakInOurCodeStillFails)
{
    SKIP_WITHOUT_DISPLAY();
    if (!UnderAddressSanitizer())
        GTEST_SKIP() << "needs the AddressSanitizer build";
    CTemporaryHome home;
    const std::string command = std::string("ORVANTA_LEAK_PROBE=1 ASAN_OPTIONS=detect_leaks=1:exitcode=23 ") +
                                "LSAN_OPTIONS=print_suppressions=0:suppressions=" ORVANTA_SOURCE_DIR "/scripts/lsan-gui.supp " +
                                "/proc/" + std::to_string(getpid()) + "/exe --gtest_filter=LsanProbe.* 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 23) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_NE(output.find("Direct leak of 256 byte(s)"), std::string::npos) << output;
    EXPECT_NE(output.find("LeakWhilePainting"), std::string::npos) << output;
    EXPECT_EQ(output.find("libfontconfig"), std::string::npos) << "the toolkit's own leaks are suppressed";
}
