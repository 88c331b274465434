// The window layer on wxWidgets, under Xvfb (or any X display; skipped without one):
// - a call from a worker thread onto the wx GUI loop and back (median and 99th percentile of
//   10,000), beside the same on the headless loop;
// - the wx timer's lateness behind its 100 ms grid over 100 ticks, beside a plain wx timer;
// - a full repaint of a 700 x 500 view with 33 glyphs (the server's picture: room, 32 turned
//   loudspeakers, the listener), drawn off screen and copied in one blit as the views do, beside
//   the same drawn straight onto the window, and the off-screen drawing alone.
#include "platform/window/CDC.h"
#include "platform/window/CDocument.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CGuiDispatcher.h"
#include "platform/window/CGuiLoop.h"
#include "platform/window/CHeadlessLoop.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/CTimerService.h"
#include "platform/window/CView.h"
#include "platform/window/CWinApp.h"
#include "platform/wx/CWxCanvas.h"
#include "platform/wx/RunWxApplication.h"

#include <benchmark/benchmark.h>

#include <wx/timer.h>
#include <wx/utils.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// True only when DISPLAY is set and not empty. Each wx benchmark skips itself otherwise, while the
// headless one runs regardless.
bool HasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

double Microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Sorts its own copy and stores the median and the 99th percentile as counters named with the
// unit, such as median_us. With 10,000 samples these are indices 5000 and 9900; with 300 they are
// 150 and 297. The vector must not be empty.
void ReportPercentiles(benchmark::State& state, std::vector<double> values, const char* unit)
{
    std::sort(values.begin(), values.end());
    state.counters[std::string("median_") + unit] = values[values.size() / 2];
    state.counters[std::string("p99_") + unit] = values[values.size() * 99 / 100];
}

// A program with a bare frame (no bars) whose view draws what it is given; InitInstance hands
// over to the measurement.
class CBenchView : public CView
{
public:
    void OnDraw(CDC* dc) override;
    // Reports the background as erased without drawing it, so a repaint costs only OnDraw.
    bool OnEraseBkgnd(CDC*) override { return true; }
    // Bumped on every OnDraw; Repaint waits on it to know that a paint has happened.
    int paints = 0;
};

class CBenchApp : public CWinApp
{
public:
    CBenchApp()
    {
        resources.strings[57344] = "bench";
        // Entry 128 is read by the document template that InitInstance creates with that ID.
        resources.strings[128] = "bench\n\nbench\n\n\n\n";
        SetResources(&resources);
    }
    // With withFrame set, opens a document with a frame and a CBenchView and sizes the frame to
    // 700 x 500. In either case it posts run rather than calling it, so the measurement runs from
    // the loop's queue.
    bool InitInstance() override
    {
        if (withFrame)
        {
            AddDocTemplate(CSingleDocTemplate::Create<CDocument, CFrameWnd, CBenchView>(128));
            OnFileNew();
            // Without a main window start-up fails and run is never posted.
            if (!GetMainWnd())
                return false;
            GetMainWnd()->MoveWindow(0, 0, 700, 500, true);
        }
        CGuiDispatcher::Current()->Post(run);
        return true;
    }
    // Valid only when withFrame was set: the casts assume the main window is a CFrameWnd whose
    // active view is a CBenchView.
    CBenchView* View() const { return static_cast<CBenchView*>(static_cast<CFrameWnd*>(GetMainWnd())->GetActiveView()); }

    CResources resources;
    bool withFrame = false;
    // Each benchmark's run ends the loop itself, either by Quit or by closing the frame, so that
    // RunOnWx can come back.
    std::function<void()> run;
    // Called by CBenchView::OnDraw with the client size; it must be set whenever withFrame is.
    std::function<void(CDC&, int w, int h)> draw;
};

// Runs app under wx with argc 1 and a writable argv naming the program.
int RunOnWx(CBenchApp& app)
{
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    return RunWxApplication(app, 1, argv);
}

// Counts the paint, then draws through the application's draw function at the current client size.
// The static cast holds because the running application is a CBenchApp.
void CBenchView::OnDraw(CDC* dc)
{
    ++paints;
    CRect client;
    GetClientRect(&client);
    static_cast<CBenchApp*>(AfxGetApp())->draw(*dc, client.Width(), client.Height());
}

// Rotation by a radians about (cx, cy). The translation keeps that point fixed, since cx·cos a −
// cy·sin a + eDx = cx, and likewise for y.
XFORM Rotation(double a, int cx, int cy)
{
    XFORM t;
    t.eM11 = static_cast<float>(std::cos(a));
    t.eM12 = static_cast<float>(std::sin(a));
    t.eM21 = static_cast<float>(-std::sin(a));
    t.eM22 = static_cast<float>(std::cos(a));
    t.eDx = static_cast<float>(cx - cx * std::cos(a) + cy * std::sin(a));
    t.eDy = static_cast<float>(cy - cy * std::cos(a) - cx * std::sin(a));
    return t;
}

// The server view's picture of a 4 x 3 m room: 32 loudspeaker outlines on a ring, half of them
// filled, and the listener's head.
void DrawRoom(CDC& dc, int w, int h)
{
    // The whole area is filled dark red first, and then the room is drawn as a black rectangle
    // centred in it.
    dc.FillSolidRect(0, 0, w, h, RGB(128, 0, 0));
    const double width = 4, depth = 3;
    // Fits the 4 x 3 m room inside a 10-pixel margin. For 700 x 500, 680 / 4 gives 170 px per
    // metre, but 3 m would then need 510 of the 480 rows, so the scale drops to 480 / 3 = 160,
    // which gives originX 30 and originY 10.
    double scale = (w - 20) / width;
    if (h - 20 < scale * depth)
        scale = (h - 20) / depth;
    const int originX = static_cast<int>((w - width * scale) * 0.5), originY = static_cast<int>((h - depth * scale) * 0.5);
    dc.FillSolidRect(originX, originY, w - 2 * originX, h - 2 * originY, RGB(0, 0, 0));
    CRgn clip;
    // Clips every glyph to the room, so outlines near the walls stay out of the margin.
    clip.CreateRectRgn(originX, originY, w - originX, h - originY);
    dc.SelectClipRgn(&clip);
    // Converts metres to pixels with y pointing up from the room's bottom edge; the 0.5 rounds to
    // the nearest pixel.
    auto pixel = [&](double x, double y) {
        return CPoint(static_cast<int>(originX + 0.5 + scale * x), static_cast<int>(h + 0.5 - originY - scale * y));
    };
    CPen sourcePen(PS_SOLID, 1, RGB(192, 128, 0));
    CBrush sourceBrush(RGB(192, 128, 0));
    dc.SelectObject(&sourcePen);
    // Advanced mode is needed for SetWorldTransform to take effect; compatible mode is restored at
    // the end.
    dc.SetGraphicsMode(GM_ADVANCED);
    for (int i = 0; i < 32; ++i)
    {
        // Thirty-two centres spaced 11.25 degrees apart on a 1.2 m ring around the room's centre
        // (2, 1.5). For example, i = 0 lies above the centre at (2, 2.7).
        const double angle = i * 2 * M_PI / 32;
        const CPoint c = pixel(2 + 1.2 * std::sin(angle), 1.5 + 1.2 * std::cos(angle));
        // Odd speakers are filled with the source brush; even ones get the null brush and stay
        // outlines.
        if (i % 2)
            dc.SelectObject(&sourceBrush);
        else
            dc.SelectStockObject(NULL_BRUSH);
        // Sizes are forced odd so that the halves are whole. At scale 160 this gives bw 25, bh 19,
        // t 8, hw 12, hh 9 and q 6.
        const int bw = static_cast<int>(scale * 0.15 + 0.5) | 1, bh = static_cast<int>(scale * 0.12 + 0.5) | 1;
        const int t = static_cast<int>(scale * 0.05 + 0.5), hw = bw / 2, hh = bh / 2, q = bw / 4;
        // A closed nine-point outline: the box, then a flare of height t beyond its top edge that
        // widens from ±q at the box to ±hw.
        const CPoint points[] = {{c.x - hw, c.y + hh}, {c.x + hw, c.y + hh}, {c.x + hw, c.y - hh},
                                 {c.x + q, c.y - hh},  {c.x + hw, c.y - hh - t}, {c.x - hw, c.y - hh - t},
                                 {c.x - q, c.y - hh},  {c.x - hw, c.y - hh}, {c.x - hw, c.y + hh}};
        // Turns the outline by its ring angle plus a half turn about its own centre. The identity
        // is restored after each glyph, so the next one starts untransformed.
        dc.SetWorldTransform(Rotation(angle + M_PI, c.x, c.y));
        dc.Polyline(points, 9);
        CRgn outline;
        // The same outline, as a region, is filled with whichever brush is selected, so even
        // speakers stay hollow.
        outline.CreatePolygonRgn(points, 9, WINDING);
        dc.FillRgn(&outline, dc.GetCurrentBrush());
        dc.ModifyWorldTransform(nullptr, MWT_IDENTITY);
    }
    CPen listenerPen(PS_SOLID, 1, RGB(64, 192, 64));
    CBrush listenerBrush(RGB(64, 192, 64));
    dc.SelectObject(&listenerPen);
    dc.SelectObject(&listenerBrush);
    const CPoint c = pixel(2, 1.5);
    // At scale 160 the head is 23 x 33 px with a 4 px nose, tilted 0.3 rad about its centre.
    const int wd = static_cast<int>(scale * 0.145 + 0.5) | 1, ht = static_cast<int>(scale * 0.2 + 0.5) | 1;
    const int n = static_cast<int>(scale * 0.023 + 0.5);
    dc.SetWorldTransform(Rotation(0.3, c.x, c.y));
    dc.Ellipse(c.x - wd / 2, c.y - ht / 2, c.x + wd / 2, c.y + ht / 2);
    const CPoint nose[] = {{c.x - wd / 2, c.y}, {c.x, c.y - ht / 2 - n}, {c.x + wd / 2, c.y}};
    CRgn noseRegion;
    noseRegion.CreatePolygonRgn(nose, 3, WINDING);
    dc.FillRgn(&noseRegion, dc.GetCurrentBrush());
    dc.ModifyWorldTransform(nullptr, MWT_IDENTITY);
    // The graphics mode and the clip go back to their defaults before returning.
    dc.SetGraphicsMode(GM_COMPATIBLE);
    dc.SelectClipRgn(nullptr);
}

// As the views paint: off screen, then one blit.
void DrawBuffered(CDC& dc, int w, int h)
{
    // The memory DC and the w x h bitmap are created anew on every call to match the target, and
    // the whole picture reaches it in one SRCCOPY blit.
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&dc, w, h);
    CBitmap* old = memory.SelectObject(&bitmap);
    DrawRoom(memory, w, h);
    dc.BitBlt(0, 0, w, h, &memory, 0, 0, SRCCOPY);
    // Deselects the bitmap before it is destroyed at the end of the scope.
    memory.SelectObject(old);
}

// The worker starts from run, so it begins only once the wx loop is dispatching. Each of the
// 10,000 samples times one Call from start to return. The worker quits the loop, and it is joined
// after RunOnWx returns.
void WxDispatcherCallRoundTrip(benchmark::State& state)
{
    if (!HasDisplay())
        return state.SkipWithError("no display");
    constexpr int calls = 10000;
    std::vector<double> microseconds;
    for (auto _ : state)
    {
        CBenchApp app;
        std::thread worker;
        app.run = [&] {
            worker = std::thread([&] {
                int counter = 0;
                // Cleared here so that only this run's samples are reported.
                microseconds.clear();
                for (int i = 0; i < calls; ++i)
                {
                    const Clock::time_point start = Clock::now();
                    CGuiDispatcher::Current()->Call([&] { ++counter; });
                    microseconds.push_back(Microseconds(Clock::now() - start));
                }
                benchmark::DoNotOptimize(counter);
                CGuiLoop::Current()->Quit(0);
            });
        };
        RunOnWx(app);
        worker.join();
    }
    ReportPercentiles(state, microseconds, "us");
}

// Needs no display. The loop runs on the benchmark thread while the worker calls into it through
// its dispatcher.
void HeadlessDispatcherCallRoundTrip(benchmark::State& state)
{
    constexpr int calls = 10000;
    std::vector<double> microseconds;
    for (auto _ : state)
    {
        CHeadlessLoop loop;
        std::thread worker([&] {
            int counter = 0;
            for (int i = 0; i < calls; ++i)
            {
                const Clock::time_point start = Clock::now();
                loop.Dispatcher().Call([&] { ++counter; });
                microseconds.push_back(Microseconds(Clock::now() - start));
            }
            benchmark::DoNotOptimize(counter);
            loop.Quit(0);
        });
        loop.Run();
        worker.join();
    }
    ReportPercentiles(state, microseconds, "us");
}

// Lateness of tick i behind start + i x period, in ms.
void ReportLateness(benchmark::State& state, const std::vector<Clock::time_point>& ticks, Clock::time_point start)
{
    // Tick i is due (i + 1) x 100 ms after start. A first tick 103 ms after start is 3 ms late,
    // and the hundredth is due at 10,000 ms.
    std::vector<double> late;
    for (size_t i = 0; i < ticks.size(); ++i)
        late.push_back(std::chrono::duration<double, std::milli>(ticks[i] - start).count() - 100.0 * (i + 1));
    std::vector<double> periods;
    for (size_t i = 1; i < ticks.size(); ++i)
        periods.push_back(std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
    // Mean and population standard deviation of the intervals between consecutive ticks.
    double mean = 0, square = 0;
    for (double p : periods)
        mean += p / periods.size();
    for (double p : periods)
        square += (p - mean) * (p - mean) / periods.size();
    // Taken before sorting, so it shows how far the last tick has drifted; median and max come
    // from the sorted list. At least one tick is required.
    state.counters["last_late_ms"] = late.back();
    std::sort(late.begin(), late.end());
    state.counters["median_late_ms"] = late[late.size() / 2];
    state.counters["max_late_ms"] = late.back();
    state.counters["mean_period_ms"] = mean;
    state.counters["stddev_ms"] = std::sqrt(square);
}

// Starts a 100 ms CTimerService timer from run and records each tick's time. The hundredth tick
// ends the loop, and ReportLateness measures the ticks against start.
void WxTimerOnItsGrid(benchmark::State& state)
{
    if (!HasDisplay())
        return state.SkipWithError("no display");
    std::vector<Clock::time_point> ticks;
    Clock::time_point start;
    for (auto _ : state)
    {
        CBenchApp app;
        app.run = [&] {
            ticks.clear();
            start = Clock::now();
            CTimerService::Current()->Start(100, [&] {
                ticks.push_back(Clock::now());
                if (ticks.size() == 100)
                    CGuiLoop::Current()->Quit(0);
            });
        };
        RunOnWx(app);
    }
    ReportLateness(state, ticks, start);
}

// A wx timer in its own periodic mode: each period counts from when the last tick ran.
void PlainWxTimer(benchmark::State& state)
{
    if (!HasDisplay())
        return state.SkipWithError("no display");
    std::vector<Clock::time_point> ticks;
    Clock::time_point start;
    for (auto _ : state)
    {
        CBenchApp app;
        wxTimer* timer = nullptr;
        app.run = [&] {
            ticks.clear();
            // Created from run, on the loop's thread, and deleted only after RunOnWx returns. The
            // handler reaches it through the captured pointer.
            timer = new wxTimer;
            timer->Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                ticks.push_back(Clock::now());
                if (ticks.size() == 100)
                {
                    // Stopped before quitting, so no later tick adds to the hundred.
                    timer->Stop();
                    CGuiLoop::Current()->Quit(0);
                }
            });
            start = Clock::now();
            timer->Start(100);
        };
        RunOnWx(app);
        delete timer;
    }
    ReportLateness(state, ticks, start);
}

// Invalidate, paint, and wait until the X server has drawn it; n times.
void Repaint(benchmark::State& state, std::function<void(CDC&, int, int)> draw)
{
    if (!HasDisplay())
        return state.SkipWithError("no display");
    constexpr int repaints = 300;
    std::vector<double> milliseconds;
    int width = 0, height = 0;
    for (auto _ : state)
    {
        CBenchApp app;
        app.withFrame = true;
        app.draw = draw;
        app.run = [&] {
            CBenchView* view = app.View();
            CRect client;
            view->GetClientRect(&client);
            width = client.Width();
            height = client.Height();
            // Waits for the window's first paint, so the timed repaints do not include it.
            while (view->paints == 0)
                CGuiLoop::Current()->PumpWaiting();
            for (int i = 0; i < repaints; ++i)
            {
                const int before = view->paints;
                const Clock::time_point start = Clock::now();
                // Invalidating without erase, then UpdateWindow, requests the paint. Pumping
                // continues until OnDraw has run, and XSync then waits for the X server to process
                // the drawing, so each sample includes the server's work.
                view->Invalidate(false);
                view->UpdateWindow();
                while (view->paints == before)
                    CGuiLoop::Current()->PumpWaiting();
                XSync(wxGetX11Display(), False);
                milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            // Closing the frame ends the loop.
            app.GetMainWnd()->SendMessage(WM_CLOSE);
        };
        RunOnWx(app);
    }
    // The measured client size is reported because MoveWindow sizes the whole frame, not its
    // client area.
    state.counters["width"] = width;
    state.counters["height"] = height;
    ReportPercentiles(state, milliseconds, "ms");
}

void WxRepaint700x500With33Glyphs(benchmark::State& state)
{
    Repaint(state, DrawBuffered);
}

void WxRepaintStraightOntoTheWindow(benchmark::State& state)
{
    Repaint(state, DrawRoom);
}

// The drawing alone, into a 700 x 500 off-screen canvas and blitted into another.
void WxOffScreenDrawing700x500(benchmark::State& state)
{
    if (!HasDisplay())
        return state.SkipWithError("no display");
    std::vector<double> milliseconds;
    for (auto _ : state)
    {
        CBenchApp app;
        app.run = [&] {
            // One 700 x 500 target serves all 300 samples. Each sample spans a new CDC over it,
            // the buffered drawing with its own memory bitmap, and the Picture call.
            CWxCanvas target(700, 500);
            for (int i = 0; i < 300; ++i)
            {
                const Clock::time_point start = Clock::now();
                CDC dc(target);
                DrawBuffered(dc, 700, 500);
                target.Picture();
                milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            CGuiLoop::Current()->Quit(0);
        };
        RunOnWx(app);
    }
    ReportPercentiles(state, milliseconds, "ms");
}
}

// Iterations(1) runs each body once, and the body gathers its own samples. Real time is used
// because the timed work happens on the loop and worker threads.
BENCHMARK(WxDispatcherCallRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HeadlessDispatcherCallRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WxTimerOnItsGrid)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainWxTimer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WxRepaint700x500With33Glyphs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WxRepaintStraightOntoTheWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WxOffScreenDrawing700x500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
