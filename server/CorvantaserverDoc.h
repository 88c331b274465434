#pragma once

#include "audio/CAudioSource.h"
#include "audio/CCaptureList.h"
#include "audio/SceneRateRange.h"
#include "engine/CHRIRStore.h"
#include "engine/CNullHead.h"
#include "engine/CPosition.h"
#include "engine/CRoomModel.h"
#include "engine/CSphericalHead.h"
#include "engine/CVector3.h"
#include "platform/window/CDocument.h"
#include "server/CCommandOrder.h"
#include "server/CTrackerBuffer.h"
#include "server/WavImage.h"
#include "server/http/CListenerThread.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CUploadCharge;

// The render server's one document: the scene it renders (room, listener, 32 source slots, head
// models, room model, reverberation and equalisation responses), the values the HTTP commands
// report and change, the capture and tracker logs, and the HTTP listener.
//
// Locks: sourceLock guards the slots, the sources' contents, the four response arrays with their
// lengths and hrir_filename; captureLock guards the tracker log and captureList.lock the captured
// audio and the capture flag's writes; where both are held, captureLock first, and nothing else;
// roomLock guards roomModel, whose responses the GUI thread recomputes while connection
// threads read them; parameterLock guards the scene values that "/set" writes and the commands
// read on connection threads (room size, reflections, band table, mixer rate and level,
// listener, source point, reverberation time, PCA term counts): the GUI thread takes it to write them and, as
// the other threads do, to copy them. Where two are held: the view's lock first, then
// sourceLock or roomLock; never sourceLock and roomLock together; parameterLock last, with
// nothing taken while it is held.
class CorvantaserverDoc : public CDocument
{
public:
    static constexpr int kMaxSources = 32;
    static constexpr int kBands = 7;

    CListenerThread listenerThread;
    std::string scenePath;
    std::mutex parameterLock;
    float room_width = 0.0f;
    float room_depth = 0.0f;
    float room_height = 0.0f;
    // Given their defaults at construction already: "/status" may be asked before the first New.
    float reflect_wall = 0.7f;
    float reflect_floor = 0.6f;
    float reflect_ceiling = 0.5f;
    float bandFreq[kBands] = {125, 250, 500, 1000, 2000, 4000, 8000};
    float bandGain[kBands] = {};
    int bandCount = 0;
    int mixer_rate = 44100;
    float mixer_level = 80.0f;
    // Read by the render thread and connection threads without a lock.
    std::atomic<int> render_mode{15};
    std::atomic<int> render_errors{0};
    // 1 from construction until the first New or open has applied the stored settings, and
    // while an open or an engine refresh runs.
    std::atomic<int> busy_status{1};
    // GUI thread: busy_status from the work under way: an open or refresh, or a late response
    // being computed.
    void ShowBusy();
    std::atomic<int> render_status{0};
    CPosition listener;
    std::string eqPath;
    float* eqLeft = nullptr;  // owned; eqRight may be the same array
    float* eqRight = nullptr; // owned unless it is eqLeft
    int equalisation_ir = 0;
    std::mutex sourceLock;
    CVector3 sourcePoint;
    CAudioSource* sources[kMaxSources] = {}; // owned
    // Which request wrote each part of the slots and the responses last; guarded by sourceLock.
    CCommandOrder commandOrder;
    static_assert(CCommandOrder::kSlots == kMaxSources);
    int spherical = 0;
    int nullhead = 0;
    std::string hrir_filename;
    int hrir_max_pca = 16;
    int hrir_pca = 0;
    CNullHead nullHead;
    CSphericalHead sphericalHead;
    CHRIRStore hrirStore;
    CHRIRModel* activeHeadModel = nullptr; // one of the three above
    std::string reverbPath;
    float reverb_time = 0.05f;
    std::mutex roomLock;
    CRoomModel roomModel;
    float* reverbLeft = nullptr;  // owned
    float* reverbRight = nullptr; // owned, never the same array as reverbLeft
    int reverberation_ir = 0;
    // Bumped, under sourceLock, by whatever replaces reverbLeft and reverbRight: a copy of them
    // made at an older count is out of date.
    unsigned reverbVersion = 0;
    std::atomic<int> anechoic{0};
    // Read without a lock; written under captureList.lock, where the render thread turns it off
    // when the list is full ("/status" then reports capture 0).
    std::atomic<bool> capture{false};
    std::mutex captureLock;
    CCaptureList captureList;
    std::deque<CTrackerBuffer> trackerList;
    // The most samples the tracker log holds: what its 10 samples a second give over the longest
    // capture take (a WAV image's frames at the lowest mixer rate). Guarded by captureLock.
    static constexpr std::size_t kMaxTrackerSamples =
        (static_cast<std::size_t>(kMaxWavImageFrames) / kMinSceneRate + 1) * 10;
    std::size_t trackerLimit = kMaxTrackerSamples;

    CorvantaserverDoc();
    ~CorvantaserverDoc() override;

    bool OnNewDocument() override;
    bool OnOpenDocument(const char* path) override;
    // Pushes the parameters into the room model, turns the sources to the listener and updates
    // the view's filters; always 0.
    int RefreshEngine();
    // Any thread: asks the GUI thread for an engine refresh. One waiting refresh is enough, since
    // it reads the values current when it runs: while one waits, nothing more is posted.
    void RequestRefresh();
    // GUI thread, as a refresh starts: a change from now on asks for another one.
    void TakeRefreshRequest();
    // Whether the room model computes the scene's late response: a small room with a long
    // reverberation is refused (its late reverberation is silent).
    bool LateResponseAccepted();

    // False when the HTTP listener could not be started (the reason was shown).
    bool IsListening() const { return listening.load(); }
    // Stops the HTTP listener; it lets running requests finish. Again: nothing.
    void StopListener();
    // True from the start of StopListener on: running requests wait for nothing more.
    bool IsStopping() const { return stopping.load(); }

    // Downloads: malloc'd images and texts that the caller frees; -1 when too large for a reply
    // or for memory. With a charge, their bytes are charged to it before they are allocated,
    // against the memory that the images of all downloads may hold at once: kDownloadBusy, with
    // nothing made, when that is spent.
    static constexpr int kDownloadBusy = -2;
    int GetCapturedAudioWav(unsigned char** data, int* size, CUploadCharge* charge = nullptr);
    int GetReverbWav(unsigned char** data, int* size, CUploadCharge* charge = nullptr);
    int GetTrackerLog(char** text, int* length, CUploadCharge* charge = nullptr);
    // Appends a sample while the log holds fewer than trackerLimit; at the bound the log keeps
    // what it holds and takes no more, as the captured audio does.
    void AddTrackerSample(int azimuth, int elevation);

private:
    void LoadHeadModel();
    void StartListener();
    // Removes every source and both uploaded responses (their filters first), overtaking every
    // command that came before; slot 0's source point goes to point.
    void EmptyScene(const CVector3& point);
    void FreeResponses();
    LRESULT OnListenerFailed(WPARAM, LPARAM);

    // GUI thread: marks the document busy for the start-up, an open or a refresh.
    void EnterBusy();
    void LeaveBusy();

    int busyDepth = 1; // the start-up, until the first New or open is done
    bool startingUp = true;
    std::atomic<bool> refreshRequested{false};
    std::atomic<bool> listening{false};
    std::atomic<bool> stopping{false};
    // The downloads' copy of the response arrays (left, then right), made at reverbVersion
    // reverbCopyVersion: under sourceLock, which is held only to take it or to fill a new one.
    std::shared_ptr<const std::vector<float>> reverbCopy;
    unsigned reverbCopyVersion = 0;
};
