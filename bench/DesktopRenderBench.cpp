// The desktop view's render callback per 896-frame block beside its literal per-frame form, and
// its filter update, on scenes opened through the scene document.
#include "audio/StreamLoops.h"
#include "audio/WavFile.h"
#include "desktop/COrvantaApp.h"
#include "desktop/COrvantaDoc.h"
#include "desktop/COrvantaView.h"
#include "tests/desktop/LiteralRender.h"

#include "platform/CMemoryEndpointEnumerator.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/StandardIds.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {
// At 44100 Hz a block of 896 frames covers 896 / 44100 ≈ 0.0203 s of audio, and the RTF counter
// divides the measured time by that figure.
constexpr int kFrames = 896;
constexpr double kBlockSeconds = kFrames / 44100.0;

enum Head { Sphere, Kemar, Pca16 };

// The sphere head names no file, Kemar names the measured set, and Pca16 names its PCA form and
// asks for 16 terms.
const char* HeadLine(Head head)
{
    switch (head) {
    case Sphere:
        return "hrir=sphere\n";
    case Kemar:
        return "hrir=" ORVANTA_DATA_DIR "/hrir/kemar.hrir\n";
    case Pca16:
        return "hrir=" ORVANTA_DATA_DIR "/hrir/kemar.hrpca\nnpca=16\n";
    }
    // For a value outside the three heads, the scene gets no hrir line at all.
    return "";
}

// The desktop program without a display on a clocked null endpoint, with a scene of n sources in
// a 5 x 4 x 3 m room with a seven-band wall table and 0.3 s of late reverberation.
class Desktop
{
public:
    Desktop(int sources, Head head, double reverbTime = 0.3)
    {
        // The clocked null endpoint is installed before the devices are initialised, and the
        // destructor removes it again.
        CMemoryEndpointEnumerator::InstallClockedNull();
        resources.strings[AFX_IDS_APP_TITLE] = "orvanta";
        // String 128 is the template string that the document template below is created with, so
        // it must be in the resources first.
        resources.strings[128] = "orvanta\n\norvanta\norvanta Files (*.ovn)\n.ovn\norvanta.Document\norvanta.Document";
        app.SetResources(&resources);
        app.devices.Initialize();
        app.AddDocTemplate(CSingleDocTemplate::Create<COrvantaDoc, CFrameWnd, COrvantaView>(128));
        char pattern[] = "/tmp/orvantabenchXXXXXX";
        dir = mkdtemp(pattern);
        std::vector<float> signal(44100);
        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i)) + 0.1 * std::sin(0.31 * i));
        WriteWavFile(44100, (dir + "/s.wav").c_str(), 44100, signal.data(), signal.data());
        std::string scene = "[config]\nroom=5,4,3\nreflect=0.9,0.8,0.7\ngains=0.95,0.93,0.9,0.85,0.8,0.75,0.7\nreverb=" +
                            std::to_string(reverbTime) + "\n[listener]\nposition=2.2,1.7,1.5\n" + HeadLine(head) +
                            "[source]\nposition=3.5,3,1.2\nloop=on\naudio=s.wav\n";
        // The first source is written as [source] and the other n - 1 as [noise], spread round the
        // listener at (2.2, 1.7) on an ellipse of 1.5 by 1.2 m. For example, with 8 sources, n = 2
        // gives an angle of π/2 and the position 3.7, 1.7, 1.1.
        for (int n = 1; n < sources; ++n) {
            const double angle = 6.283185307179586 * n / sources;
            scene += "[noise]\nloop=on\naudio=s.wav\nposition=" + std::to_string(2.2 + 1.5 * std::sin(angle)) + "," +
                     std::to_string(1.7 + 1.2 * std::cos(angle)) + "," + std::to_string(1.0 + 0.05 * (n % 10)) + "\n";
        }
        std::ofstream(dir + "/scene.ovn") << scene;
        opened = app.GetDocTemplate()->OpenDocumentFile((dir + "/scene.ovn").c_str()) != nullptr;
        // Filters are computed once here, so the first timed iteration does not also pay for the
        // initial computation.
        if (opened)
            View().UpdateFilters(false);
    }

    ~Desktop()
    {
        // The document is closed before the enumerator is cleared and the scratch folder removed.
        app.GetDocTemplate()->CloseDocument();
        SetAudioEndpointEnumerator(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Both accessors look the objects up through the template on every call and are only
    // meaningful while opened is true.
    COrvantaDoc& Doc() { return *static_cast<COrvantaDoc*>(app.GetDocTemplate()->GetDocument()); }
    COrvantaView& View() { return *static_cast<COrvantaView*>(app.GetDocTemplate()->GetFrame()->GetActiveView()); }

    bool opened = false;

private:
    CResources resources;
    COrvantaApp app;
    std::string dir;
};

void SetRealTimeFactor(benchmark::State& state)
{
    // The rate flag scales the block length by the iteration count and divides by the elapsed
    // time, and the invert flag then gives seconds of work per second of audio. For example, a 2
    // ms block gives 0.002 / 0.0203 ≈ 0.098.
    state.counters["RTF"] = benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

void BM_RenderCallback(benchmark::State& state)
{
    Desktop desktop(static_cast<int>(state.range(0)), static_cast<Head>(state.range(1)));
    if (!desktop.opened) {
        state.SkipWithError("scene not opened");
        return;
    }
    std::vector<float> buffer(2 * kFrames);
    for (auto _ : state) {
        RenderCallback(&desktop.View(), buffer.data(), kFrames, 2);
        benchmark::DoNotOptimize(buffer.data());
    }
    SetRealTimeFactor(state);
}

// The Parts' per-frame order (the late reverberation's transforms excluded, which both forms share).
void BM_RenderLiteral(benchmark::State& state)
{
    Desktop desktop(static_cast<int>(state.range(0)), static_cast<Head>(state.range(1)));
    if (!desktop.opened) {
        state.SkipWithError("scene not opened");
        return;
    }
    desktoptest::LiteralRender literal(desktop.Doc(), desktop.View());
    std::vector<float> buffer(2 * kFrames);
    for (auto _ : state) {
        literal.Dry(buffer.data(), kFrames);
        // The mix is emptied after each block, so what one iteration leaves there is not carried
        // into the next.
        literal.mix.clear();
        benchmark::DoNotOptimize(buffer.data());
    }
    SetRealTimeFactor(state);
}

void RenderArgs(benchmark::internal::Benchmark* b)
{
    // This gives nine cases, three heads times 1, 8 and 32 sources.
    for (int head : {Sphere, Kemar, Pca16})
        for (int sources : {1, 8, 32})
            b->Args({sources, head});
    b->ArgNames({"sources", "head"});
}

// A head-tracker step: the listener turns a little and every filter is recomputed.
void BM_UpdateFilters(benchmark::State& state)
{
    Desktop desktop(static_cast<int>(state.range(0)), static_cast<Head>(state.range(1)));
    if (!desktop.opened) {
        state.SkipWithError("scene not opened");
        return;
    }
    float azimuth = 0.0f;
    for (auto _ : state) {
        // Each step moves the direction by 0.01, so every UpdateFilters call sees a new direction,
        // and after 100 iterations the azimuth is 1.0.
        azimuth += 0.01f;
        desktop.Doc().listener.direction.Set(azimuth, 0.0f);
        desktop.View().UpdateFilters(false);
    }
}

void UpdateArgs(benchmark::internal::Benchmark* b)
{
    // Filter updates are measured for the sphere and Kemar heads only, giving six cases.
    for (int head : {Sphere, Kemar})
        for (int sources : {1, 8, 32})
            b->Args({sources, head});
    b->ArgNames({"sources", "head"});
}

// The rebuild after an open: every path and the late response of the reverberation time (ms).
void BM_UpdateFiltersRebuild(benchmark::State& state)
{
    // The argument is in milliseconds, so 300 gives 0.3 s and 1470 gives 1.47 s.
    Desktop desktop(1, Kemar, static_cast<double>(state.range(0)) / 1000.0);
    if (!desktop.opened) {
        state.SkipWithError("scene not opened");
        return;
    }
    for (auto _ : state) {
        // A changed room forces a new response, as every open does.
        desktop.Doc().roomModel.changed = 1;
        desktop.View().UpdateFilters(true);
    }
}
} // namespace

BENCHMARK(BM_RenderCallback)->Apply(RenderArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
// The literal form gets a minimum time of 0.2 s.
BENCHMARK(BM_RenderLiteral)->Apply(RenderArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);
BENCHMARK(BM_UpdateFilters)->Apply(UpdateArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateFiltersRebuild)->Arg(300)->Arg(1470)->Unit(benchmark::kMillisecond)->UseRealTime();
