// The desktop program's start-up to its first paint (the application object started as the
// program starts it, without a display, then the view painted once), and a repaint of the floor
// plan with 1 and 32 sources: on the test canvas, and, when a display is there, on the wx canvas
// that the program paints with (Cairo, off screen, then the one blit).
#include "desktop/COrvantaApp.h"
#include "desktop/COrvantaView.h"

#include "platform/window/CDC.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CHeadlessLoop.h"
#include "platform/window/CRecordingCanvas.h"
#include "platform/wx/CWxCanvas.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/init.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>

namespace {
// A scratch profile and data folder for the whole run, so the user's own stay untouched.
const std::string& Home()
{
    static const std::string home = [] {
        char pattern[] = "/tmp/orvanta-bench-XXXXXX";
        std::string path = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
        std::atexit([] { std::filesystem::remove_all(Home()); });
        return path;
    }();
    return home;
}

// A 6 x 5 m room with the listener in the middle and n sources on a 1.5 m circle about it.
std::string SceneWithSources(int n)
{
    const std::string path = Home() + "/sources" + std::to_string(n) + ".ovn";
    std::ofstream out(path);
    out << "[config]\nroom=6,5,3\n[listener]\nposition=3,2.5,1.6\n[source]\nposition=3,4,1.6\n";
    for (int i = 1; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        out << "[noise]\nposition=" << 3 + 1.5 * std::sin(a) << "," << 2.5 + 1.5 * std::cos(a) << ","
            << (i % 2 ? 1.2 : 2.0) << "\n";
    }
    return path;
}

bool WxReady()
{
    static const bool ready = [] {
        if (std::getenv("DISPLAY") == nullptr)
            return false;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp());
        return wxEntryStart(argc, argv);
    }();
    return ready;
}

// InitInstance on the scene, then the first paint of a 700 x 500 client area; ends the program
// after each start.
void BM_StartUpToFirstPaint(benchmark::State& state, std::string scene)
{
    Home();
    CHeadlessLoop loop;
    for (auto _ : state) {
        COrvantaApp app;
        app.SetArguments(scene.empty() ? std::vector<std::string>{} : std::vector<std::string>{scene});
        if (!app.InitInstance()) {
            state.SkipWithError("start-up failed");
            break;
        }
        CView* view = static_cast<CFrameWnd*>(app.GetMainWnd())->GetActiveView();
        view->MoveWindow(0, 0, 700, 500, false);
        CRecordingCanvas canvas(700, 500);
        CDC dc(canvas);
        view->OnDraw(&dc);
        benchmark::DoNotOptimize(canvas.Pixel(350, 250));
        state.PauseTiming();
        app.CloseAllDocuments();
        app.ExitInstance();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_StartUpToFirstPaint, new_scene, std::string())->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_StartUpToFirstPaint, demo_scene, std::string(ORVANTA_DATA_DIR "/demo/demo.ovn"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One repaint of a 700 x 500 client area with n sources (argument 0) on the test canvas (argument
// 1 = 0) or the wx canvas (1).
void BM_Repaint(benchmark::State& state)
{
    const int sources = static_cast<int>(state.range(0));
    const bool wx = state.range(1) != 0;
    if (wx && !WxReady()) {
        state.SkipWithError("no display for the wx canvas");
        return;
    }
    CHeadlessLoop loop;
    COrvantaApp app;
    app.SetArguments({SceneWithSources(sources)});
    if (!app.InitInstance()) {
        state.SkipWithError("start-up failed");
        return;
    }
    CView* view = static_cast<CFrameWnd*>(app.GetMainWnd())->GetActiveView();
    view->MoveWindow(0, 0, 700, 500, false);
    std::unique_ptr<CCanvas> canvas;
    if (wx)
        canvas = std::make_unique<CWxCanvas>(700, 500);
    else
        canvas = std::make_unique<CRecordingCanvas>(700, 500);
    for (auto _ : state) {
        CDC dc(*canvas);
        view->OnDraw(&dc);
        if (wx)
            benchmark::DoNotOptimize(static_cast<CWxCanvas&>(*canvas).Picture());
    }
    app.CloseAllDocuments();
    app.ExitInstance();
}
BENCHMARK(BM_Repaint)->ArgsProduct({{1, 32}, {0, 1}})->ArgNames({"sources", "wx"})->Unit(benchmark::kMillisecond);
} // namespace
