#include "server/CorvantaserverDoc.h"

#include "platform/window/CMessageSink.h"
#include "server/CInitDlg.h"
#include "server/CorvantaserverApp.h"
#include "server/CorvantaserverView.h"
#include "server/DispatchRequest.h"
#include "server/FormatText.h"
#include "server/MainWindow.h"
#include "server/ServerIds.h"
#include "server/WavImage.h"
#include "server/http/HttpEngine.h"

#include <algorithm>
#include <iterator>

namespace {
// The room of a new scene, metres.
constexpr float kRoomWidth = 4.0f;
constexpr float kRoomDepth = 3.0f;
constexpr float kRoomHeight = 2.5f;

// The set's kind is named in its path: the text is found (first occurrence, case as given) after
// the path's first character, wherever it stands.
bool NamesKind(const std::string& path, const char* kind)
{
    const std::size_t at = path.find(kind);
    return at != std::string::npos && at > 0;
}
} // namespace

CorvantaserverDoc::CorvantaserverDoc() : captureList(kMaxWavImageFrames)
{
    MapMessage(WM_LISTENER_FAILED, &CorvantaserverDoc::OnListenerFailed);
    const CorvantaserverApp& app = *ServerApp();
    mixer_rate = app.srate;
    mixer_level = app.level;
    hrir_max_pca = 16;
    hrir_pca = app.npca;
    spherical = app.spherical;
    nullhead = app.nullhead;
    reverb_time = app.reverb;

    CInitDlg splash;
    splash.Show();
    hrirStore.Clear();
    hrir_filename = app.hrirname;
    LoadHeadModel();
    StartListener();
    splash.Close();
}

void CorvantaserverDoc::LoadHeadModel()
{
    if (spherical != 0) {
        hrir_filename = "spherical";
        activeHeadModel = &sphericalHead;
    } else if (nullhead != 0) {
        hrir_filename = "nullhead";
        activeHeadModel = &nullHead;
    } else if (NamesKind(hrir_filename, ".hrpca")) {
        if (!hrirStore.LoadPCAFile(hrir_filename.c_str(), static_cast<float>(mixer_rate))) {
            AfxMessageBox(FormatText("Could not open/load '%s'", hrir_filename.c_str()), MB_ICONEXCLAMATION);
            hrirStore.Clear(); // no half-read set
        }
        hrir_max_pca = hrirStore.termCount;
        hrir_pca = std::min(hrir_pca, hrirStore.termCount);
        activeHeadModel = &hrirStore;
    } else if (NamesKind(hrir_filename, ".hrir")) {
        if (!hrirStore.LoadHRIRFile(hrir_filename.c_str(), static_cast<float>(mixer_rate))) {
            AfxMessageBox(FormatText("Could not open/load '%s'", hrir_filename.c_str()), MB_ICONEXCLAMATION);
            hrirStore.Clear();
        }
        hrir_max_pca = 0;
        hrir_pca = 0;
        activeHeadModel = &hrirStore;
    } else {
        AfxMessageBox("Could not load HRIR data - check settings", MB_ICONEXCLAMATION);
        activeHeadModel = &nullHead;
    }
}

void CorvantaserverDoc::StartListener()
{
    if (listenerThread.thread != nullptr)
        return;
    RegisterRequestHandler(&DispatchRequest);
    RegisterHttpDocument(this);
    RegisterHttpPort(ServerApp()->portno);
    // Runs on the listener thread, also while this thread waits in Start: it may only post.
    listenerThread.onError = [this, self = GetSafeHwnd()](const std::string&) {
        if (listening.load())
            ::PostMessage(self, WM_LISTENER_FAILED);
    };
    if (listenerThread.Start()) {
        listening = true;
        return;
    }
    AfxMessageBox(FormatText("Could not start the web server on port %d (%s)", RegisteredHttpPort(),
                             listenerThread.Error().c_str()),
                  MB_ICONEXCLAMATION);
}

void CorvantaserverDoc::StopListener()
{
    stopping = true;
    listening = false;
    listenerThread.Stop();
}

LRESULT CorvantaserverDoc::OnListenerFailed(WPARAM, LPARAM)
{
    if (!listening.exchange(false))
        return 0;
    ServerApp()->listenerFailed = true;
    AfxMessageBox(FormatText("The web server on port %d stopped (%s)", RegisteredHttpPort(),
                             listenerThread.Error().c_str()),
                  MB_ICONEXCLAMATION);
    // A server nobody can reach has nothing left to do.
    ::PostMessage(AfxGetApp()->GetMainWndHandle(), WM_CLOSE);
    return 0;
}

CorvantaserverDoc::~CorvantaserverDoc()
{
    StopListener();
    for (CAudioSource*& source : sources) {
        if (source != nullptr) {
            source->Clear();
            delete source;
            source = nullptr;
        }
    }
    hrirStore.Clear();
    trackerList.clear();
    FreeResponses();
}

void CorvantaserverDoc::FreeResponses()
{
    if (eqRight != eqLeft)
        delete[] eqRight;
    delete[] eqLeft;
    delete[] reverbLeft;
    delete[] reverbRight;
    eqLeft = eqRight = reverbLeft = reverbRight = nullptr;
    equalisation_ir = 0;
    reverberation_ir = 0;
    ++reverbVersion;
}

void CorvantaserverDoc::EmptyScene(const CVector3& point)
{
    // No filter may render a source that is deleted: the playing ones are paused first. With none
    // playing there is nothing to pause, and the late response need not be rebuilt for it.
    if (CorvantaserverView* view = GetActiveServerView(); view != nullptr && view->playingMask != 0)
        view->PauseSources(0xFFFFFFFFu);
    // The slots and the responses are emptied under sourceLock; their samples are freed after it.
    CAudioSource* leaving[kMaxSources] = {};
    float* leavingResponses[4] = {};
    {
        std::lock_guard<std::mutex> hold(sourceLock);
        // Taken here: whatever reached the slots before is undone, whatever comes after stays.
        commandOrder.ClaimAll(commandOrder.Take());
        std::copy(std::begin(sources), std::end(sources), leaving);
        std::fill(std::begin(sources), std::end(sources), nullptr);
        leavingResponses[0] = eqLeft;
        leavingResponses[1] = eqRight != eqLeft ? eqRight : nullptr;
        leavingResponses[2] = reverbLeft;
        leavingResponses[3] = reverbRight;
        eqLeft = eqRight = reverbLeft = reverbRight = nullptr;
        ++reverbVersion;
        equalisation_ir = 0;
        reverberation_ir = 0;
        reverbPath.clear();
        // Slot 0's position, which a request overtaken here may have moved.
        std::lock_guard<std::mutex> parameters(parameterLock);
        sourcePoint = point;
    }
    for (CAudioSource* source : leaving) {
        if (source != nullptr) {
            source->Clear();
            delete source;
        }
    }
    for (float* response : leavingResponses)
        delete[] response;
}

bool CorvantaserverDoc::OnNewDocument()
{
    if (!CDocument::OnNewDocument())
        return false;
    // A late response still computed for the scene before is never swapped in.
    if (CorvantaserverView* view = GetActiveServerView())
        view->AbandonLateResponse();
    const CorvantaserverApp& app = *ServerApp();
    CPosition newListener;
    int rate;
    {
        std::lock_guard<std::mutex> hold(parameterLock);
        room_width = kRoomWidth;
        room_depth = kRoomDepth;
        room_height = kRoomHeight;
        mixer_rate = app.srate;
        hrir_max_pca = 16;
        hrir_pca = std::min(app.npca, hrirStore.termCount);
        mixer_level = app.level;
        reflect_wall = 0.7f;
        reflect_floor = 0.6f;
        reflect_ceiling = 0.5f;
        reverb_time = app.reverb;
        std::fill(std::begin(bandGain), std::end(bandGain), 0.0f);
        bandCount = 0;
        listener = CPosition(room_width / 2, room_depth / 2, room_height / 2);
        newListener = listener;
        rate = mixer_rate;
    }
    render_errors = 0;
    // render_status follows the render thread (the view sets and clears it): a reset while the
    // stream runs does not end it.
    render_mode = 15;
    anechoic = 0;
    eqPath.clear();
    {
        std::lock_guard<std::mutex> hold(roomLock);
        roomModel.SetSampleRate(static_cast<float>(rate));
        roomModel.SetRoomSize(kRoomWidth, kRoomDepth, kRoomHeight);
        roomModel.SetListener(newListener.x, newListener.y, newListener.z, 0.0f, 0.0f);
        roomModel.SetReflection(0.7f, 0.6f, 0.5f);
        roomModel.SetHeadModel(activeHeadModel);
    }
    EmptyScene(CVector3(kRoomWidth / 2, kRoomDepth / 2 + 1.0f, kRoomHeight / 2));
    // A new scene starts without the previous one's late reverberation and equalisation history,
    // also while the render thread plays out its idle blocks.
    if (CorvantaserverView* view = GetActiveServerView()) {
        std::lock_guard<std::recursive_mutex> hold(view->viewLock);
        view->reverb.ClearTails();
    }
    UpdateAllViews(nullptr, 0);
    if (startingUp) {
        startingUp = false;
        LeaveBusy();
    }
    return true;
}

void CorvantaserverDoc::EnterBusy()
{
    ++busyDepth;
    busy_status = 1;
}

void CorvantaserverDoc::LeaveBusy()
{
    --busyDepth;
    ShowBusy();
}

void CorvantaserverDoc::ShowBusy()
{
    // A late response computed off the GUI thread keeps the scene busy until it is swapped in.
    const CorvantaserverView* view = GetActiveServerView();
    const bool computing = view != nullptr && view->LateResponsePending();
    busy_status = busyDepth > 0 || computing ? 1 : 0;
}

void CorvantaserverDoc::RequestRefresh()
{
    if (refreshRequested.exchange(true))
        return; // the waiting one reads this change too
    if (!::PostMessage(MainWindow(), WM_REFRESH_ENGINE))
        refreshRequested = false; // nobody runs it: a later change tries again
}

void CorvantaserverDoc::TakeRefreshRequest()
{
    refreshRequested = false;
}

int CorvantaserverDoc::RefreshEngine()
{
    EnterBusy();
    int rate;
    float w, d, h, wall, floor, ceiling;
    int bands;
    float gains[kBands];
    CPosition where;
    CVector3 point;
    {
        // HTTP requests change these meanwhile: one consistent copy.
        std::lock_guard<std::mutex> hold(parameterLock);
        rate = mixer_rate;
        w = room_width;
        d = room_depth;
        h = room_height;
        wall = reflect_wall;
        floor = reflect_floor;
        ceiling = reflect_ceiling;
        bands = bandCount;
        std::copy(std::begin(bandGain), std::end(bandGain), gains);
        where = listener;
        point = sourcePoint;
    }
    {
        std::lock_guard<std::mutex> hold(roomLock);
        roomModel.SetSampleRate(static_cast<float>(rate));
        roomModel.SetRoomSize(w, d, h);
        roomModel.SetListener(where.x, where.y, where.z, 0.0f, 0.0f);
        roomModel.SetSourcePosition(point.x, point.y, point.z);
        roomModel.SetReflection(wall, floor, ceiling);
        if (bands > 0)
            roomModel.SetBandGains(bands, bandFreq, gains);
    }
    {
        std::lock_guard<std::mutex> hold(sourceLock);
        anechoic = wall == 0.0f && floor == 0.0f && ceiling == 0.0f && bands == 0 && reverberation_ir == 0 ? 1 : 0;
    }
    {
        std::lock_guard<std::mutex> hold(roomLock);
        roomModel.SetMinOrder(2);
        roomModel.SetHeadModel(activeHeadModel);
    }
    {
        std::lock_guard<std::mutex> hold(sourceLock);
        for (CAudioSource* source : sources)
            if (source != nullptr)
                source->position.PointAtPosition(where);
    }
    CorvantaserverView* view = GetActiveServerView();
    if (view != nullptr)
        view->UpdateFilters(true);
    UpdateAllViews(nullptr, 0);
    LeaveBusy();
    // Busy, in the status pane too, until a late response computed off this thread is in.
    if (view != nullptr)
        view->ShowLateProgress();
    return 0;
}

void CorvantaserverDoc::AddTrackerSample(int azimuth, int elevation)
{
    const CTrackerBuffer sample{azimuth, elevation, std::chrono::system_clock::now()};
    std::lock_guard<std::mutex> hold(captureLock);
    if (trackerList.size() < trackerLimit)
        trackerList.push_back(sample);
}
