#include "server/CorvantaserverView.h"

#include "audio/StreamFailure.h"
#include "engine/CHRIR.h"
#include "engine/CSpatialFilter.h"
#include "platform/window/CWinApp.h"
#include "server/CMainFrame.h"
#include "server/CorvantaserverApp.h"
#include "server/CorvantaserverDoc.h"
#include "server/FormatText.h"
#include "server/ServerIds.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = 0.005555555555555556;

// The view of the main window, for connection threads as well.
std::atomic<CorvantaserverView*> activeView{nullptr};

DWORD SlotBit(int slot)
{
    return DWORD{1} << slot;
}
} // namespace

CorvantaserverView* GetActiveServerView()
{
    return activeView.load(std::memory_order_acquire);
}

CorvantaserverView::CorvantaserverView()
    : lateWorker([target = GetSafeHwnd()] { ::PostMessage(target, WM_LATE_RESPONSE_READY); })
{
    clipRegion.CreateRectRgn(1, 1, 10, 10);
    MapMessage(WM_TRACKER_ANGLES, &CorvantaserverView::OnTrackerAngles);
    MapMessage(WM_RENDER_STREAM_ENDED, &CorvantaserverView::OnRenderStreamEnded);
    MapMessage(WM_LATE_RESPONSE_READY, &CorvantaserverView::OnLateResponseReady);
    MapCommandUpdate(ID_INDICATOR_PLAY, &CorvantaserverView::OnUpdatePlayPane);
    MapCommandUpdate(ID_INDICATOR_AZIMUTH, &CorvantaserverView::OnUpdateAzimuthPane);
    MapCommandUpdate(ID_INDICATOR_ELEVATION, &CorvantaserverView::OnUpdateElevationPane);
}

CorvantaserverView::~CorvantaserverView()
{
    CorvantaserverView* self = this;
    activeView.compare_exchange_strong(self, nullptr);
    // A late response still computed is abandoned: the worker stops within a row of its lattice.
    lateWorker.Stop();
    stopRequested = 1;
    if (renderThread) {
        renderThread->Wait();
        renderThread.reset();
        if (CorvantaserverDoc* doc = GetDocument())
            doc->render_status = 0;
    }
    if (bank)
        bank->DeleteAll();
    bank.reset();
}

CorvantaserverDoc* CorvantaserverView::GetDocument() const
{
    return static_cast<CorvantaserverDoc*>(CView::GetDocument());
}

void CorvantaserverView::OnDestroy()
{
    CorvantaserverView* self = this;
    activeView.compare_exchange_strong(self, nullptr);
    CView::OnDestroy();
}

bool CorvantaserverView::OnEraseBkgnd(CDC*)
{
    return true;
}

void CorvantaserverView::OnInitialUpdate()
{
    CorvantaserverDoc* doc = GetDocument();
    // The new bank is made, and the old one with its filters deleted, outside viewLock: under it
    // the render thread only finds one in place of the other. No source plays afterwards. Room
    // for every source's filter: adding one under viewLock never allocates.
    auto fresh = std::make_unique<CSpatialFilterBank>(doc->hrir_pca, doc->spherical, doc->nullhead);
    fresh->filters.reserve(CorvantaserverDoc::kMaxSources);
    std::unique_ptr<CSpatialFilterBank> old;
    {
        std::lock_guard<std::recursive_mutex> hold(viewLock);
        old = std::move(bank);
        bank = std::move(fresh);
        renderer.Reserve(CorvantaserverDoc::kMaxSources, std::max(doc->hrir_pca, 0));
        playingMask = 0;
    }
    if (old)
        old->DeleteAll();
    old.reset();
    // A running stream keeps the endpoint it opened; the choice cannot change while it runs.
    if (!renderThread) {
        CorvantaserverApp* app = ServerApp();
        app->devices.SelectRenderDevice(app->renderDeviceIndex);
    }
    activeView.store(this, std::memory_order_release);
    CView::OnInitialUpdate();
}

void CorvantaserverView::StartRenderThread()
{
    CorvantaserverDoc* doc = GetDocument();
    stopRequested = 0;
    streamEnded = 0;
    blockCount = 0;
    lastActiveBlock = 0;
    {
        std::lock_guard<std::mutex> hold(doc->parameterLock);
        streamRate = doc->mixer_rate;
    }
    streamResult = S_OK;
    lateSeen = ServerApp()->devices.renderLateEvents.load();
    renderThread = AfxBeginThread(&CorvantaserverView::RenderThreadProc, this, THREAD_PRIORITY_ABOVE_NORMAL);
    if (renderThread)
        doc->render_status = 1;
}

void CorvantaserverView::ReapRenderThread()
{
    if (!renderThread || !streamEnded)
        return;
    // The thread touches nothing of the view once its stream has ended: joining it here, also
    // under viewLock, waits only for the stream's play-out.
    JoinRenderThread();
}

void CorvantaserverView::JoinRenderThread()
{
    renderThread->Wait();
    renderThread.reset();
    // A device that could not be set up, or was lost while playing, is told: "/status" shows -1
    // until the next start, and the log says why.
    const bool failed = !Succeeded(streamResult);
    GetDocument()->render_status = failed ? -1 : 0;
    if (failed)
        std::fprintf(stderr, "OrvantaServer: %s\n",
                     DescribeStreamFailure(ServerApp()->devices.selectedRender.get(), streamResult).c_str());
}

void CorvantaserverView::EndStreamAtAnotherRate()
{
    if (!renderThread)
        return;
    CorvantaserverDoc* doc = GetDocument();
    int rate;
    {
        std::lock_guard<std::mutex> hold(doc->parameterLock);
        rate = doc->mixer_rate;
    }
    if (rate == streamRate)
        return;
    // Not under viewLock: the ending thread may still take it once. A stream that has already
    // ended, on a lost device say, is told as the reap would have told it.
    stopRequested = 1;
    JoinRenderThread();
}

LRESULT CorvantaserverView::OnRenderStreamEnded(WPARAM, LPARAM)
{
    ReapRenderThread();
    return 0;
}

void CorvantaserverView::PlaySources(DWORD mask)
{
    CorvantaserverDoc* doc = GetDocument();
    // The new filters, every filter's paths and the late response are computed before the render
    // thread is made to wait; under viewLock the bank only takes the new filters, the paths and
    // the response switch, so the render thread sees all of it or none of it. A late response
    // that takes long is not waited for: it comes from the worker, and is swapped in by itself.
    std::vector<std::pair<int, std::unique_ptr<CSpatialFilter>>> added;
    for (int i = 0; i < CorvantaserverDoc::kMaxSources && bank; ++i) {
        if ((mask & SlotBit(i)) == 0 || (playingMask & static_cast<int>(SlotBit(i))) != 0)
            continue;
        CAudioSource* source;
        CVector3 at;
        {
            std::lock_guard<std::mutex> sourcesHeld(doc->sourceLock);
            source = doc->sources[i];
            if (source != nullptr)
                at = source->position.GetPosition();
        }
        if (source == nullptr)
            continue;
        auto filter = std::make_unique<CSpatialFilter>();
        filter->source = source;
        {
            std::lock_guard<std::mutex> roomHeld(doc->roomLock);
            filter->room.CopyFrom(doc->roomModel);
        }
        filter->room.SetSourcePosition(at.x, at.y, at.z);
        added.emplace_back(i, std::move(filter));
    }
    // One update for all: the scene does not change meanwhile, so updating after each added
    // filter would give the same paths and late response again.
    std::vector<PathSwitch> switches;
    bool updated = false;
    bool prepared = false;
    if (!added.empty()) {
        std::vector<CSpatialFilter*> after = bank->filters;
        for (auto& entry : added)
            after.push_back(entry.second.get());
        updated = ComputePaths(after, &switches);
        if (updated) {
            CSpatialFilter* first = after.front();
            prepared = PrepareLateResponse(first != nullptr,
                                           first != nullptr ? first->PendingPath(CSpatialFilter::kPaths - 1) : nullptr);
        }
    }
    // A reset or an open may have changed the mixer rate while the stream played out its idle
    // blocks: the sources are now at the new rate, and so must the stream be.
    EndStreamAtAnotherRate();
    {
        std::lock_guard<std::recursive_mutex> hold(viewLock);
        for (auto& [slot, filter] : added) {
            bank->filters.push_back(filter.release());
            playingMask |= static_cast<int>(SlotBit(slot));
        }
        for (const PathSwitch& change : switches)
            SwitchPaths(change);
        if (prepared)
            reverb.CommitLateResponse();
    }
    ShowLateProgress();
    // The play is never lost: a running stream has taken the new filters with its next block
    // and goes on; one that ended before (it decides under viewLock) is replaced, its first block
    // rendered with them. Starting a thread is kept out of the lock.
    ReapRenderThread();
    if (!renderThread)
        StartRenderThread();
    Invalidate(true);
}

void CorvantaserverView::PauseSources(DWORD mask)
{
    CorvantaserverDoc* doc = GetDocument();
    // As play: the filters that stay get their paths and the late response without viewLock;
    // under it the bank lets the paused filters go and the rest switch. The paused filters are
    // deleted after.
    int paused = 0;
    std::vector<CSpatialFilter*> leaving;
    for (int i = 0; i < CorvantaserverDoc::kMaxSources; ++i) {
        if ((mask & SlotBit(i)) == 0 || (playingMask & static_cast<int>(SlotBit(i))) == 0)
            continue;
        CAudioSource* source;
        {
            std::lock_guard<std::mutex> sourcesHeld(doc->sourceLock);
            source = doc->sources[i];
        }
        if (source != nullptr && bank) {
            const auto found = std::find_if(bank->filters.begin(), bank->filters.end(), [source](const CSpatialFilter* f) {
                return f != nullptr && f->source == source;
            });
            if (found != bank->filters.end())
                leaving.push_back(*found);
        }
        paused |= static_cast<int>(SlotBit(i));
    }
    std::vector<CSpatialFilter*> after;
    if (bank)
        for (CSpatialFilter* filter : bank->filters)
            if (std::find(leaving.begin(), leaving.end(), filter) == leaving.end())
                after.push_back(filter);
    std::vector<PathSwitch> switches;
    bool prepared = false;
    if (ComputePaths(after, &switches)) {
        CSpatialFilter* first = after.empty() ? nullptr : after.front();
        prepared = PrepareLateResponse(first != nullptr,
                                       first != nullptr ? first->PendingPath(CSpatialFilter::kPaths - 1) : nullptr);
    }
    {
        std::lock_guard<std::recursive_mutex> hold(viewLock);
        if (bank)
            for (CSpatialFilter* filter : leaving)
                bank->DetachFilter(filter);
        playingMask &= ~paused;
        for (const PathSwitch& change : switches)
            SwitchPaths(change);
        if (prepared)
            reverb.CommitLateResponse();
    }
    for (CSpatialFilter* filter : leaving)
        delete filter;
    ShowLateProgress();
    Invalidate(true);
}

void CorvantaserverView::ShowLateProgress()
{
    GetDocument()->ShowBusy();
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
        frame->ShowEngineState();
}

LRESULT CorvantaserverView::OnTrackerAngles(WPARAM wParam, LPARAM lParam)
{
    const auto azimuth = static_cast<int>(static_cast<LPARAM>(wParam));
    const auto elevation = static_cast<int>(lParam);
    CorvantaserverDoc* doc = GetDocument();
    {
        std::lock_guard<std::mutex> hold(doc->parameterLock);
        doc->listener.direction.Set(static_cast<float>(azimuth * kPi * kRadiansPerDegree),
                                    static_cast<float>(elevation * kPi * kRadiansPerDegree));
    }
    Invalidate(true);
    AfxGetApp()->OnIdle(-1);
    if (renderThread)
        UpdateFilters(false);
    if (doc->capture)
        doc->AddTrackerSample(azimuth, elevation);
    return 0;
}

void CorvantaserverView::OnUpdatePlayPane(CCmdUI* ui)
{
    ui->Enable(true);
    ui->SetText(renderThread ? "PLY" : "OFF");
}

void CorvantaserverView::OnUpdateAzimuthPane(CCmdUI* ui)
{
    ui->Enable(true);
    CorvantaserverDoc* doc = GetDocument();
    double degrees;
    {
        std::lock_guard<std::mutex> hold(doc->parameterLock);
        degrees = doc->listener.direction.azimuth * 180.0 / kPi;
    }
    ui->SetText(FormatText("AZ=%d", static_cast<int>(degrees)));
}

void CorvantaserverView::OnUpdateElevationPane(CCmdUI* ui)
{
    ui->Enable(true);
    CorvantaserverDoc* doc = GetDocument();
    double degrees;
    {
        std::lock_guard<std::mutex> hold(doc->parameterLock);
        degrees = doc->listener.direction.elevation * 180.0 / kPi;
    }
    ui->SetText(FormatText("EL=%d", static_cast<int>(degrees)));
}
