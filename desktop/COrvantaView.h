#pragma once
#include "audio/CHeadTracker.h"
#include "engine/CBlockRenderer.h"
#include "engine/CLateReverb.h"
#include "engine/CRoomModel.h"

#include "platform/HResult.h"
#include "platform/window/CDC.h"
#include "platform/window/CView.h"
#include "platform/window/CWinThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CCmdUI;
class COrvantaApp;
class COrvantaDoc;
class CSpatialFilterBank;
class IAudioEndpoint;

// The view of the desktop program: the filter bank with one spatial filter per source, the
// render-path switches, the late reverberation and equalisation, the render thread, and the
// floor plan of the scene.
class COrvantaView : public CView
{
public:
    // Set by OnDraw, read by the glyph operations.
    int originX = 0;
    int originY = 0;
    double pixelsPerMetre = 0.0;
    CRgn clipRegion;
    // 1 while the render thread is meant to run (GUI thread only).
    int playing = 0;
    // Non-zero: the render callback ends the stream at its next call.
    std::atomic<int> stopRequested{0};
    std::unique_ptr<CWinThread> renderThread;
    // What the last stream loop returned; written by the render thread before it ends.
    HRESULT streamResult = S_OK;
    // GUI thread: which Play started the current stream, and on what endpoint. A failure message
    // carries its stream's number, so one that arrives after a newer Play leaves that stream be.
    unsigned streamSerial = 0;
    std::shared_ptr<IAudioEndpoint> streamDevice;
    // A failed stream's description, from its join until the user has been told.
    std::string untoldFailure;
    // Render-path switches (1 = on), read by the render thread once per block.
    std::atomic<int> directPath{1};
    std::atomic<int> firstReflections{1};
    std::atomic<int> earlyReverb{1};
    std::atomic<int> lateReverb{1};
    // Held by the render callback for a whole block, by UpdateFilters for each filter's switch.
    std::mutex viewLock;
    CSpatialFilterBank* bank = nullptr; // owned
    // The late reverberation's responses and convolution state, and the equalisation rings.
    CLateReverb reverb{CLateReverb::kDesktopEqRingSize};
    CBlockRenderer renderer{CBlockRenderer::DefaultThreads()};
    CHeadTracker tracker;
    int trackerOn = 0;

    COrvantaView();
    ~COrvantaView() override;

    COrvantaDoc* GetDocument() const;

    void OnDraw(CDC* dc) override;
    void DrawListener(double x, double y, double azimuth, CDC* dc);
    void DrawSource(double x, double y, double azimuth, CDC* dc);
    bool OnEraseBkgnd(CDC* dc) override;
    bool OnMouseWheel(UINT flags, short zDelta, CPoint point) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnChar(UINT key, UINT repeat, UINT flags) override;
    LRESULT OnTrackerAngles(WPARAM azimuth, LPARAM elevation);
    void OnHeadTracker();
    void OnUpdateHeadTracker(CCmdUI* ui);
    void OnHeadTrackerReset();
    void OnUpdateHeadTrackerReset(CCmdUI* ui);
    void OnDevices();
    // Selects the endpoints named by the application's saved names: the last case-insensitive
    // match of each, or the default endpoint.
    void SelectDevicesByName(COrvantaApp& app);
    void OnUpdateAzimuthPane(CCmdUI* ui);
    void OnUpdateElevationPane(CCmdUI* ui);

    void OnInitialUpdate() override;
    void UpdateFilters(bool rebuildReverb);
    // A new bank for the document's sources and head model, replacing the one in place.
    void RebuildBank();

    void OnDirectPath();
    void OnUpdateDirectPath(CCmdUI* ui);
    void OnFirstReflections();
    void OnUpdateFirstReflections(CCmdUI* ui);
    void OnEarlyReverberation();
    void OnUpdateEarlyReverberation(CCmdUI* ui);
    void OnLateReverberation();
    void OnUpdateLateReverberation(CCmdUI* ui);

    static int RenderCallback(void* view, float* buffer, int frames, int channels);
    static unsigned RenderThreadProc(void* view);
    void OnPlay();
    void OnUpdatePlay(CCmdUI* ui);
    void OnPause();
    void OnUpdatePause(CCmdUI* ui);

private:
    // One part of a callback's block, at most CLateReverb::kMaxBlockFrames frames.
    void RenderBlock(COrvantaDoc& doc, float* buffer, int frames);
    // Joins a render thread whose stream has ended by itself; Play works again afterwards.
    void ReapRenderThread();
    // Joins the render thread (asked to stop, or ended) and keeps a failure to tell.
    void JoinRenderThread();
    // After a render thread has been joined: the log tells the underruns of its stream.
    void LogUnderruns();
    LRESULT OnRenderStreamFailed(WPARAM, LPARAM);
    void RebuildLateResponse();

    // The document's room model pointed at one filter's source at a time: each filter's own copy
    // is brought up to date from it, so a copy whose room and source are unchanged keeps its
    // early response instead of computing a new one at every update.
    CRoomModel filterRoom;
    // The device manager's underrun count when the stream started.
    int underrunsAtPlay = 0;
    // The block's mono mix, handed to the late reverberation when it is on.
    float blockMix[CLateReverb::kMaxBlockFrames] = {};
};
