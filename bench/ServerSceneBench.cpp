// The render server's scene open and floor-plan repaint with 32 sources: the whole open (defaults,
// read, engine refresh) beside the read alone, with the sphere head and with the KEMAR set; the
// repaint onto a canvas that only takes the calls (the view's own work) beside the recording
// canvas's raster.
#include "bench/BenchServerCore.h"
#include "platform/window/CDC.h"
#include "platform/window/CRecordingCanvas.h"
#include "platform/wx/CWxCanvas.h"
#include "scene/CSceneFile.h"
#include "server/CServerSceneReader.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/init.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>

namespace {

enum Head { kSphere, kKemar };

// A canvas that takes every call and paints nothing.
class CIdleCanvas : public CCanvas
{
public:
    CIdleCanvas(int width, int height) : width(width), height(height) {}
    std::unique_ptr<CCanvas> CreateCompatible(int w, int h) override { return std::make_unique<CIdleCanvas>(w, h); }
    int Width() const override { return width; }
    int Height() const override { return height; }
    void SetClip(const CRect*) override {}
    void SetTransform(const XFORM&) override {}
    void FillRect(const CRect&, COLORREF) override {}
    void Ellipse(const CRect&, const PenState&, const BrushState&) override {}
    void Rectangle(const CRect&, const PenState&, const BrushState&) override {}
    void Polyline(const std::vector<CPoint>& points, const PenState&) override { benchmark::DoNotOptimize(points.data()); }
    void FillPolygon(const std::vector<CPoint>& points, const BrushState&) override
    {
        benchmark::DoNotOptimize(points.data());
    }
    void Blit(int, int, int, int, CCanvas&, int, int) override {}

private:
    int width;
    int height;
};

// The server's application, document, frame and view on a headless loop, and a folder with a
// 32-source scene whose sources each play a half-second WAV file.
class BenchServer : public BenchServerCore
{
public:
    explicit BenchServer(Head head)
        : BenchServerCore("orvscenebench", FailingEndpoint(), [](CorvantaserverApp& app) { app.spherical = 1; })
    {
        view->MoveWindow(0, 0, 700, 500, false);

        if (std::system(("sox -q -r 44100 -n -c 1 " + home + "/tone.wav synth 0.5 sine 440").c_str()) != 0)
            std::abort();
        scene = home + "/scene.ovn";
        std::ofstream file(scene);
        file << "[config]\nroom=5 4 3\nreflect=0.7 0.6 0.5\nlevel=80\n[listener]\nposition=2.5 2 1.5\n";
        file << (head == kSphere ? "hrir=sphere\n" : "hrir=" + std::string(ORVANTA_DATA_DIR) + "/hrir/kemar.hrir\n");
        for (int s = 0; s < 32; ++s)
            file << "[source]\naudio=tone.wav\nlevel=70\nloop=on\nposition=" << 0.3 + 0.14 * s << " "
                 << 0.5 + 0.09 * s << " " << 0.4 + 0.06 * s << "\n";
    }

    ~BenchServer()
    {
        // The open made the scene's folder current.
        [[maybe_unused]] const int back = chdir(std::filesystem::temp_directory_path().c_str());
    }

    std::string scene;
};

// OnOpenDocument: defaults, the read with its 32 WAV files, the engine refresh.
void BM_OpenScene(benchmark::State& state)
{
    BenchServer server(static_cast<Head>(state.range(0)));
    for (auto _ : state) {
        if (!server.doc->OnOpenDocument(server.scene.c_str()))
            state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_OpenScene)->Arg(kSphere)->Arg(kKemar)->Unit(benchmark::kMillisecond)->UseRealTime();

// The read alone: lines, 32 sources with their files, the head model.
void BM_ReadScene(benchmark::State& state)
{
    BenchServer server(static_cast<Head>(state.range(0)));
    // The scene's file names are taken from its folder.
    if (chdir(server.home.c_str()) != 0)
        state.SkipWithError("no scene folder");
    for (auto _ : state) {
        state.PauseTiming();
        server.doc->OnNewDocument();
        state.ResumeTiming();
        CSceneFile file;
        file.Open(server.scene.c_str());
        CServerSceneReader reader(*server.doc);
        std::string failure;
        if (!reader.Read(file, failure))
            state.SkipWithError(failure.c_str());
    }
}
BENCHMARK(BM_ReadScene)->Arg(kSphere)->Arg(kKemar)->Unit(benchmark::kMillisecond)->UseRealTime();

// wx on the display, once for the process (the canvas draws through GTK).
bool StartToolkit()
{
    static const bool started = [] {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            return false;
        wxApp::SetInstance(new wxApp());
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        return wxEntryStart(argc, argv);
    }();
    return started;
}

// A 700 x 500 repaint with 32 sources, half of them playing.
template <class Canvas>
void BM_Repaint(benchmark::State& state)
{
    if constexpr (std::is_same_v<Canvas, CWxCanvas>) {
        if (!StartToolkit()) {
            state.SkipWithError("no display");
            return;
        }
    }
    BenchServer server(kSphere);
    server.doc->OnOpenDocument(server.scene.c_str());
    server.view->playingMask = static_cast<int>(0x55555555u);
    Canvas canvas(700, 500);
    for (auto _ : state) {
        CDC dc(canvas);
        server.view->OnDraw(&dc);
    }
}
BENCHMARK_TEMPLATE(BM_Repaint, CIdleCanvas)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Repaint, CRecordingCanvas)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Repaint, CWxCanvas)->Unit(benchmark::kMicrosecond);

} // namespace
