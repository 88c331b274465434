/*
 * Builds and runs the desktop view. The constructor warns when no capture or render endpoints
 * exist, selects endpoints by the application's saved names, and maps menu commands and messages
 * to their handlers. OnInitialUpdate turns every source toward the listener and builds a new
 * filter bank through RebuildBank. It then frees the document's retired noise sources and, after
 * an open, rebuilds the late responses. RebuildBank builds the bank outside viewLock and swaps it
 * in under the lock, which the render callback holds for each block. The switch handlers flip
 * atomic flags that the render thread reads once per block.
 */
#include "desktop/COrvantaView.h"

#include "desktop/COrvantaApp.h"
#include "desktop/COrvantaDoc.h"
#include "desktop/CommandIds.h"
#include "engine/CSpatialFilter.h"
#include "engine/CSpatialFilterBank.h"

#include "platform/window/CCmdUI.h"
#include "platform/window/CMessageSink.h"
#include "platform/Utf8Text.h"

#include <algorithm>

namespace {
// The last endpoint whose friendly name equals name without regard to case (beyond ASCII too), or
// -1 (the default).
template <class NameOf>
int IndexOfName(const std::shared_ptr<CAudioEndpointCollection>& list, const std::string& name, NameOf nameOf)
{
    // Every endpoint is compared, so the last match wins: with the same name at indices 1 and 3
    // the result is 3; a null list or no match leaves -1.
    int index = -1;
    const int n = list != nullptr ? list->GetCount() : 0;
    for (int i = 0; i < n; ++i) {
        // A fresh zeroed buffer for each endpoint, so a name getter that fails or writes nothing
        // cannot leave the previous endpoint's name behind.
        char friendly[256] = {};
        if (nameOf(i, friendly) && EqualsNoCaseUtf8(friendly, name))
            index = i;
    }
    return index;
}

void Toggle(std::atomic<int>& sw)
{
    // Flips 0 to 1 and 1 to 0 by a separate load and store, not one atomic exchange.
    sw.store(1 - sw.load());
}
} // namespace

COrvantaView::COrvantaView()
{
    // Without an application object (headless) there are no warnings and no endpoint selection.
    if (COrvantaApp* app = OrvantaApp()) {
        const CAudioDeviceManager& devices = app->devices;
        if (devices.captureDevices == nullptr || devices.captureDevices->GetCount() == 0)
            AfxMessageBox("Orvanta: no available audio capture devices!", MB_ICONEXCLAMATION);
        if (devices.renderDevices == nullptr || devices.renderDevices->GetCount() == 0)
            AfxMessageBox("Orvanta: no available audio render devices!", MB_ICONEXCLAMATION);
        SelectDevicesByName(*app);
    }
    clipRegion.CreateRectRgn(1, 1, 10, 10);

    MapCommand(ID_AUDIO_PLAY, &COrvantaView::OnPlay);
    MapCommandUpdate(ID_AUDIO_PLAY, &COrvantaView::OnUpdatePlay);
    MapCommand(ID_AUDIO_PAUSE, &COrvantaView::OnPause);
    MapCommandUpdate(ID_AUDIO_PAUSE, &COrvantaView::OnUpdatePause);
    MapCommand(ID_AUDIO_DEVICES, &COrvantaView::OnDevices);
    // The Devices command is enabled and disabled by the same update handler as Play.
    MapCommandUpdate(ID_AUDIO_DEVICES, &COrvantaView::OnUpdatePlay);
    MapCommand(ID_HEAD_TRACKER, &COrvantaView::OnHeadTracker);
    MapCommandUpdate(ID_HEAD_TRACKER, &COrvantaView::OnUpdateHeadTracker);
    MapCommand(ID_HEAD_TRACKER_RESET, &COrvantaView::OnHeadTrackerReset);
    MapCommandUpdate(ID_HEAD_TRACKER_RESET, &COrvantaView::OnUpdateHeadTrackerReset);
    MapCommandUpdate(ID_INDICATOR_AZIMUTH, &COrvantaView::OnUpdateAzimuthPane);
    MapCommandUpdate(ID_INDICATOR_ELEVATION, &COrvantaView::OnUpdateElevationPane);
    MapMessage(WM_TRACKER_ANGLES, &COrvantaView::OnTrackerAngles);
    MapMessage(WM_RENDER_STREAM_FAILED, &COrvantaView::OnRenderStreamFailed);
    MapCommand(ID_DIRECT_PATH, &COrvantaView::OnDirectPath);
    MapCommandUpdate(ID_DIRECT_PATH, &COrvantaView::OnUpdateDirectPath);
    MapCommand(ID_FIRST_REFLECTIONS, &COrvantaView::OnFirstReflections);
    MapCommandUpdate(ID_FIRST_REFLECTIONS, &COrvantaView::OnUpdateFirstReflections);
    MapCommand(ID_EARLY_REVERBERATION, &COrvantaView::OnEarlyReverberation);
    MapCommandUpdate(ID_EARLY_REVERBERATION, &COrvantaView::OnUpdateEarlyReverberation);
    MapCommand(ID_LATE_REVERBERATION, &COrvantaView::OnLateReverberation);
    MapCommandUpdate(ID_LATE_REVERBERATION, &COrvantaView::OnUpdateLateReverberation);
}

void COrvantaView::SelectDevicesByName(COrvantaApp& app)
{
    CAudioDeviceManager& devices = app.devices;
    devices.SelectCaptureDevice(IndexOfName(devices.captureDevices, app.captureDeviceName,
                                            [&](int i, char* n) { return devices.GetCaptureDeviceName(i, n); }));
    devices.SelectRenderDevice(IndexOfName(devices.renderDevices, app.renderDeviceName,
                                           [&](int i, char* n) { return devices.GetRenderDeviceName(i, n); }));
}

COrvantaView::~COrvantaView()
{
    // Playback stops first, and the bank is deleted only under viewLock, so a render callback
    // still inside its block finishes before the filters go.
    OnPause();
    std::lock_guard<std::mutex> guard(viewLock);
    delete bank;
    bank = nullptr;
}

COrvantaDoc* COrvantaView::GetDocument() const
{
    return static_cast<COrvantaDoc*>(CView::GetDocument());
}

void COrvantaView::OnInitialUpdate()
{
    COrvantaDoc* doc = GetDocument();
    // Each source is turned toward the listener's position before the bank copies the room model
    // into its filters.
    doc->source.position.PointAtPosition(doc->listener);
    for (CAudioSource* noise : doc->noiseSources)
        noise->position.PointAtPosition(doc->listener);
    RebuildBank();
    // An anechoic scene turns off first reflections and late reverberation; otherwise the switches
    // keep their current values, while the direct path is always turned back on.
    if (doc->anechoic != 0) {
        firstReflections = 0;
        lateReverb = 0;
    }
    directPath = 1;
    // The sources that the previous bank's filters pointed at are out of reach now.
    doc->DeleteRetiredNoiseSources();
    if (doc->lateResponsePending) {
        // Cleared first, so the late responses are computed once per successful open.
        doc->lateResponsePending = false;
        UpdateFilters(true);
    }
    CView::OnInitialUpdate();
}

void COrvantaView::RebuildBank()
{
    COrvantaDoc* doc = GetDocument();
    auto* fresh = new CSpatialFilterBank(doc->pcaTerms, doc->useSphericalHead, doc->useNullHead);
    const auto addFilter = [&](CAudioSource* source) {
        auto* filter = new CSpatialFilter();
        filter->source = source;
        filter->room.CopyFrom(doc->roomModel);
        filter->room.SetSourcePosition(source->position.x, source->position.y, source->position.z);
        fresh->filters.push_back(filter);
    };
    addFilter(&doc->source);
    for (CAudioSource* noise : doc->noiseSources)
        addFilter(noise);
    CSpatialFilterBank* old;
    {
        std::lock_guard<std::mutex> guard(viewLock);
        // The renderer is sized for the new bank's filter count and term count (a negative count
        // becomes 0) under the lock, before the callback can see the new bank.
        renderer.Reserve(static_cast<int>(fresh->filters.size()), std::max(fresh->pcaTerms, 0));
        old = bank;
        bank = fresh;
    }
    // The old bank is deleted after the lock is released; the callback can no longer reach it,
    // because bank was swapped under the lock.
    delete old;
}

void COrvantaView::OnDirectPath()
{
    Toggle(directPath);
}

void COrvantaView::OnUpdateDirectPath(CCmdUI* ui)
{
    ui->SetCheck(directPath.load());
}

void COrvantaView::OnFirstReflections()
{
    Toggle(firstReflections);
}

void COrvantaView::OnUpdateFirstReflections(CCmdUI* ui)
{
    ui->SetCheck(firstReflections.load());
}

void COrvantaView::OnEarlyReverberation()
{
    Toggle(earlyReverb);
}

void COrvantaView::OnUpdateEarlyReverberation(CCmdUI* ui)
{
    ui->SetCheck(earlyReverb.load());
}

void COrvantaView::OnLateReverberation()
{
    Toggle(lateReverb);
}

void COrvantaView::OnUpdateLateReverberation(CCmdUI* ui)
{
    ui->SetCheck(lateReverb.load());
}
