#pragma once

#include "audio/CHeadTracker.h"
#include "engine/CBlockRenderer.h"
#include "engine/CLateReverb.h"
#include "engine/CLateWorker.h"
#include "engine/CSpatialFilter.h"
#include "engine/CSpatialFilterBank.h"
#include "platform/HResult.h"
#include "platform/window/CDC.h"
#include "platform/window/CView.h"
#include "platform/window/CWinThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CorvantaserverDoc;

// The render server's view: the floor plan, and the renderer of the playing sources. Its bank
// holds one spatial filter per playing source; the render thread pulls blocks from
// RenderCallback.
//
// Locks: viewLock (recursive: PlaySources and PauseSources hold it while UpdateFilters takes it
// again) guards the bank, its filters and the committed late response; where the document's
// sourceLock is held too, viewLock comes first.
//
// A late response that takes more than a few milliseconds is computed by lateWorker on a copy
// of what it reads, taking no lock; WM_LATE_RESPONSE_READY brings it back to the GUI thread,
// which matches it, makes it the room model's held response under roomLock and commits it
// under viewLock. Until then busy_status is 1.
class CorvantaserverView : public CView
{
public:
    static constexpr int kIdleBlocks = 200;

    int originX = 0;
    int originY = 0;
    double pixelsPerMetre = 1.0;
    CRgn clipRegion;
    std::atomic<int> playingMask{0}; // bit i: slot i has a filter in the bank
    std::atomic<int> stopRequested{0};
    std::unique_ptr<CWinThread> renderThread; // GUI thread only
    int blockCount = 0;                       // render thread while it runs
    int lastActiveBlock = 0;
    std::recursive_mutex viewLock;
    std::unique_ptr<CSpatialFilterBank> bank;
    // Late reverberation and equalisation: mix, the responses, the convolution's state and the
    // two equalisation rings of 220500 samples.
    CLateReverb reverb{CLateReverb::kServerEqRingSize};
    CHeadTracker tracker;
    std::atomic<int> trackerOn{0};
    // Mixes the bank's filters for a block.
    CBlockRenderer renderer{CBlockRenderer::DefaultThreads()};
    // The running stream has ended (idle, stop or failure); its thread is still to be joined.
    std::atomic<int> streamEnded{0};
    // The rate the running stream renders at (Hz).
    int streamRate = 44100;
    // What the stream loop returned; read once its thread has been joined.
    HRESULT streamResult = S_OK;
    // The device manager's late events already added to render_errors (render thread).
    int lateSeen = 0;
    // The last late response from the room model was refused (too costly): it is silent.
    std::atomic<bool> lateRefused{false};
    // Late responses that take longer than a GUI thread may be held are computed here; the
    // render thread plays the response in use until the new one is swapped in.
    CLateWorker lateWorker;

    CorvantaserverView();
    ~CorvantaserverView() override;

    CorvantaserverDoc* GetDocument() const;

    void OnInitialUpdate() override;
    void OnDraw(CDC* dc) override;
    bool OnEraseBkgnd(CDC* dc) override;
    void OnDestroy() override;
    void DrawSource(double x, double y, double azimuth, CDC* dc);
    void DrawListener(double x, double y, double azimuth, CDC* dc);

    static int RenderCallback(void* view, float* buffer, int frames, int channels);
    static unsigned RenderThreadProc(void* view);

    void UpdateFilters(bool rebuildReverb);
    // The one rule by which the render callback mixes, and the filter update fills the paths, by
    // principal components rather than by plain taps: the rigid-sphere head has no components,
    // and a bank without component channels cannot mix by them.
    static bool UsesPcaMix(const CSpatialFilterBank& filterBank)
    {
        return filterBank.spherical == 0 && filterBank.pcaTerms > 0;
    }
    void PlaySources(DWORD mask);
    void PauseSources(DWORD mask);
    // A late response is still computed for the scene: it is swapped in when it comes.
    bool LateResponsePending() const { return lateWorker.Pending(); }
    // The late response under way is not wanted any more (the scene was reset); the response in
    // use stays.
    void AbandonLateResponse();
    // busy_status and the frame's status pane follow whether a late response is under way.
    void ShowLateProgress();

    LRESULT OnTrackerAngles(WPARAM azimuth, LPARAM elevation);
    void OnUpdatePlayPane(CCmdUI* ui);
    void OnUpdateAzimuthPane(CCmdUI* ui);
    void OnUpdateElevationPane(CCmdUI* ui);

private:
    // One filter's new paths, computed into its pending records; the switch under viewLock
    // makes them current with these delays and gains.
    struct PathSwitch {
        CSpatialFilter* filter = nullptr;
        float delayLeft[CSpatialFilter::kPaths] = {};
        float delayRight[CSpatialFilter::kPaths] = {};
        float gain[CSpatialFilter::kPaths] = {};
    };

    LRESULT OnRenderStreamEnded(WPARAM, LPARAM);
    // The worker's late response, unless a newer request or a reset has made it stale.
    LRESULT OnLateResponseReady(WPARAM, LPARAM);
    // Joins the render thread once its stream has ended; GUI thread.
    void ReapRenderThread();
    // Joins the render thread, ended or asked to stop, and tells how its stream ended.
    void JoinRenderThread();
    void StartRenderThread();
    // Ends a running stream whose rate is no longer the mixer rate, and joins its thread.
    void EndStreamAtAnotherRate();
    // Computes the paths of filters (in the bank, or about to join it) into their pending
    // records, without viewLock. With deferred, the switches are kept there for the caller to
    // make; without, each filter is switched under viewLock as soon as its paths are ready.
    // False when there is no head model to compute with.
    bool ComputePaths(const std::vector<CSpatialFilter*>& filters, std::vector<PathSwitch>* deferred);
    static void SwitchPaths(const PathSwitch& change);
    // The late response into the reverberation's spare arrays and spectra, without viewLock;
    // with a filter 0 (match), matched to the early-response record it renders from once the
    // paths are switched. CommitLateResponse of the reverberation makes it current. False when
    // nothing was prepared: the room's response takes long and comes from the worker (or is
    // under way already); it is matched and committed when it comes.
    bool PrepareLateResponse(bool match, const CHRIR* early);
    // The room model's response of n samples into the spare arrays (the held one, matched, or
    // one computed now when that is quick); false when it was handed to the worker.
    bool PrepareRoomResponse(int n, bool match, const CHRIR* early);
    // The room model's held response, matched once, into the spare arrays: its length, at most
    // n. Under roomLock.
    int CopyHeldResponse(int n, bool match, const CHRIR* early);
    void RebuildLateResponse();
    int lateLength = 0; // samples of the response the worker computes (GUI thread)
    // The block after the locks are held: activity, the idle rule, the mix, late reverberation
    // and equalisation. -1 ends the stream; otherwise whether a source was active.
    int RenderLocked(CorvantaserverDoc& doc, float* buffer, int frames);
};

// The main window's view, or null while there is none (before the first New or Open has
// finished, and once the window is closing). Any thread.
CorvantaserverView* GetActiveServerView();
