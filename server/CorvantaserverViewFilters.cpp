/*
 * Turns the scene into per-source filter paths and a late reverberation tail for the renderer.
 * ComputePaths mirrors each source in the room's six surfaces, gives each image a head response, a
 * delay and a gain, then applies them at once or returns them as PathSwitch records for
 * SwitchPaths. The late tail comes from an uploaded response, from silence, or from the room
 * model. The room model either computes it inline or hands it to lateWorker, whose result
 * OnLateResponseReady installs later. Document state is copied under parameterLock, sourceLock and
 * roomLock, each taken on its own, and the renderer's state changes only under viewLock.
 */
#include "server/CorvantaserverView.h"

#include "engine/CHRIR.h"
#include "engine/CSpatialFilter.h"
#include "engine/SlowWorkProbe.h"
#include "server/CorvantaserverDoc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The float nearest to 1 / 334 (the speed of sound, m/s).
constexpr float kSecondsPerMetre = 0.002994012f;

// One sound path: where its image source stands, how much the reflection keeps, and how far it
// travels to the listener.
struct PathPoint {
    CPosition point;
    float gain = 1.0f;
    float distance = 0.0f; // from the listener, metres
};

// The differences and the root are taken in double and only the result is narrowed to float.
float Distance(const CPosition& from, const CPosition& to)
{
    const double dx = static_cast<double>(to.x) - from.x;
    const double dy = static_cast<double>(to.y) - from.y;
    const double dz = static_cast<double>(to.z) - from.z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// The delay in samples is the travel time plus the response's own recorded onset, so 3.34 m at
// 48000 Hz gives 480 samples plus recordDelay.
float PathDelay(float distance, int rate, float recordDelay)
{
    return static_cast<float>(static_cast<long double>(distance) * rate * kSecondsPerMetre + recordDelay);
}
} // namespace

// Without a bank an empty list is passed, so only the source point reaches the room model. The
// reverb is left alone when ComputePaths finds no head responses to filter with.
void CorvantaserverView::UpdateFilters(bool rebuildReverb)
{
    if (!ComputePaths(bank ? bank->filters : std::vector<CSpatialFilter*>(), nullptr))
        return;
    if (rebuildReverb)
        RebuildLateResponse();
}

// Each path's delays and gain change together, so the caller holds viewLock and the renderer never
// mixes old and new paths.
void CorvantaserverView::SwitchPaths(const PathSwitch& change)
{
    for (int k = 0; k < CSpatialFilter::kPaths; ++k)
        change.filter->SwitchPath(k, change.delayLeft[k], change.delayRight[k], change.gain[k]);
}

// With deferred set, the switches are collected for the caller to apply under its own lock.
// Otherwise each filter switches as soon as its paths are ready.
bool CorvantaserverView::ComputePaths(const std::vector<CSpatialFilter*>& filters, std::vector<PathSwitch>* deferred)
{
    CorvantaserverDoc& doc = *GetDocument();
    // Only a set that failed to load leaves nothing to filter with; the null head, also where it
    // stands in for a set the settings do not name, filters as any other model.
    if (doc.activeHeadModel == &doc.hrirStore && doc.hrirStore.records.empty())
        return false;
    CVector3 sourcePoint;
    CPosition listener;
    double w, d, h;
    bool banded;
    int mixerRate;
    float reflectWall, reflectFloor, reflectCeiling;
    {
        // HTTP requests change these meanwhile: one consistent copy.
        std::lock_guard<std::mutex> hold(doc.parameterLock);
        sourcePoint = doc.sourcePoint;
        listener = doc.listener;
        w = doc.room_width;
        d = doc.room_depth;
        h = doc.room_height;
        banded = doc.bandCount > 0;
        mixerRate = doc.mixer_rate;
        reflectWall = doc.reflect_wall;
        reflectFloor = doc.reflect_floor;
        reflectCeiling = doc.reflect_ceiling;
    }
    {
        // The room model is shared with the HTTP handlers, which take roomLock too.
        std::lock_guard<std::mutex> hold(doc.roomLock);
        doc.roomModel.SetSourcePosition(sourcePoint.x, sourcePoint.y, sourcePoint.z);
    }
    // With no bank this is false, so path 7 keeps its pending response.
    const bool plain = bank && !UsesPcaMix(*bank);
    const auto rate = static_cast<double>(mixerRate);

    for (CSpatialFilter* filter : filters) {
        if (filter == nullptr || filter->source == nullptr)
            continue;
        ReachSlowWork("filter paths");
        CVector3 s;
        {
            std::lock_guard<std::mutex> hold(doc.sourceLock);
            s = filter->source->position.GetPosition();
        }
        const auto at = [](double x, double y, double z) {
            return CPosition(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        };
        // Path 0 is direct, paths 1 to 6 mirror the source in x = 0, y = 0, x = w, y = d, the
        // floor and the ceiling, and path 7 sits 1 m before the listener. A source at x = 1 in a 5
        // m room has its far-wall image at 2 * 5 - 1 = 9.
        PathPoint paths[CSpatialFilter::kPaths] = {
            {at(s.x, s.y, s.z), 1.0f},
            {at(-s.x, s.y, s.z), reflectWall},
            {at(s.x, -s.y, s.z), reflectWall},
            {at(2.0 * w - s.x, s.y, s.z), reflectWall},
            {at(s.x, 2.0 * d - s.y, s.z), reflectWall},
            {at(s.x, s.y, -s.z), reflectFloor},
            {at(s.x, s.y, 2.0 * h - s.z), reflectCeiling},
            {at(listener.x, static_cast<double>(listener.y) + 1.0, listener.z), 1.0f},
        };
        CHRIR wallFilter;
        // With frequency bands the walls colour the sound through wallFilter, convolved below into
        // each reflection, so the flat gains are reset to 1.
        if (banded) {
            std::lock_guard<std::mutex> hold(doc.roomLock);
            doc.roomModel.GetWallFilter(&wallFilter);
            for (PathPoint& p : paths)
                p.gain = 1.0f;
        }
        CHRIR* target[CSpatialFilter::kPaths];
        for (int k = 0; k < CSpatialFilter::kPaths; ++k) {
            target[k] = filter->PendingPath(k);
            paths[k].distance = Distance(listener, paths[k].point);
        }
        // Path 7 is skipped here: it carries the room's early response, not a head response for a
        // direction.
        for (int k = 0; k < CSpatialFilter::kPaths - 1; ++k) {
            const CDirection direction = listener.RelativeDirection(paths[k].point);
            if (plain) {
                // Distances under 1 m are looked up as 1 m.
                doc.activeHeadModel->GetInterpolatedHRIR(direction.azimuth, direction.elevation,
                                                         std::max(paths[k].distance, 1.0f), paths[k].gain, rate,
                                                         target[k]);
                if (k > 0 && banded)
                    target[k]->Convolve(wallFilter);
            } else {
                doc.hrirStore.InterpolateCoefficients(direction.azimuth, direction.elevation, target[k]);
            }
        }
        // In the PCA mix path 7 keeps whatever response PendingPath already holds.
        if (plain)
            filter->room.GetEarlyResponse(target[CSpatialFilter::kPaths - 1]);

        PathSwitch change;
        change.filter = filter;
        for (int k = 0; k < CSpatialFilter::kPaths; ++k) {
            change.delayLeft[k] = PathDelay(paths[k].distance, mixerRate, target[k]->leftDelay);
            change.delayRight[k] = PathDelay(paths[k].distance, mixerRate, target[k]->rightDelay);
            change.gain[k] = paths[k].gain;
        }
        if (deferred != nullptr) {
            deferred->push_back(change);
        } else {
            std::lock_guard<std::recursive_mutex> hold(viewLock);
            SwitchPaths(change);
        }
    }
    return true;
}

void CorvantaserverView::RebuildLateResponse()
{
    const CSpatialFilter* first = bank && !bank->filters.empty() ? bank->filters[0] : nullptr;
    if (!PrepareLateResponse(first != nullptr, first != nullptr ? first->path[CSpatialFilter::kPaths - 1] : nullptr))
        return;
    std::lock_guard<std::recursive_mutex> hold(viewLock);
    reverb.CommitLateResponse();
}

// Returns true when the next late response is ready to commit, and false while the worker still
// computes it or already computes the same one. An uploaded response wins, cut to kMaxLateLength
// samples.
bool CorvantaserverView::PrepareLateResponse(bool match, const CHRIR* early)
{
    CorvantaserverDoc& doc = *GetDocument();
    int n = -1;
    {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        if (doc.reverberation_ir > 0 && doc.reverbLeft != nullptr && doc.reverbRight != nullptr) {
            n = std::min(doc.reverberation_ir, CLateReverb::kMaxLateLength);
            std::memcpy(reverb.nextLateLeft, doc.reverbLeft, sizeof(float) * static_cast<std::size_t>(n));
            std::memcpy(reverb.nextLateRight, doc.reverbRight, sizeof(float) * static_cast<std::size_t>(n));
        }
    }
    // n stays -1 only without an upload. With anechoic set, that means a tail of length 0.
    if (n < 0 && doc.anechoic == 0) {
        int mixerRate;
        float reverbTime;
        {
            std::lock_guard<std::mutex> hold(doc.parameterLock);
            mixerRate = doc.mixer_rate;
            reverbTime = doc.reverb_time;
        }
        // Rounded to whole samples: 48000 Hz and 1.5 s give 72000.
        const double samples = mixerRate * static_cast<double>(reverbTime) + 0.5;
        n = samples > 0.0 ? static_cast<int>(std::min(samples, static_cast<double>(CLateReverb::kMaxLateLength))) : 0;
        return PrepareRoomResponse(n, match, early);
    }
    // An uploaded response, or silence: whatever the worker computes is older.
    lateWorker.Abandon();
    reverb.PrepareLateResponse(std::max(n, 0));
    return true;
}

// Returns false when no response is ready yet, either because the same length is already pending
// with the model unchanged, or because slow work went to the worker.
bool CorvantaserverView::PrepareRoomResponse(int n, bool match, const CHRIR* early)
{
    CorvantaserverDoc& doc = *GetDocument();
    // "/status", "/set" and the downloads take roomLock: the response is computed without it
    // and only handed over under it.
    auto work = std::make_unique<CRoomModel::LateWork>();
    bool computing;
    {
        std::lock_guard<std::mutex> hold(doc.roomLock);
        // The response under way is this one: it comes, matched, when it is computed.
        if (lateWorker.Pending() && doc.roomModel.changed == 0 && lateLength == n)
            return false;
        computing = doc.roomModel.BeginRoomResponse(n, *work);
    }
    if (computing && !work->Quick()) {
        // Seconds of work: the GUI thread goes on serving commands, and the render thread plays
        // the response in use, until the worker's is swapped in (OnLateResponseReady).
        lateLength = n;
        lateWorker.Submit(std::move(work));
        return false;
    }
    // Anything the worker still computes is older than this response.
    lateWorker.Abandon();
    // A refused computation is remembered in lateRefused. FinishRoomResponse still runs so the
    // model's state stays consistent.
    if (computing) {
        work->Compute();
        lateRefused = work->Refused();
    }
    int held;
    {
        std::lock_guard<std::mutex> hold(doc.roomLock);
        if (computing)
            doc.roomModel.FinishRoomResponse(*work);
        held = CopyHeldResponse(n, match, early);
    }
    reverb.PrepareLateResponse(held);
    return true;
}

// Callers hold roomLock. The copy stops at the model's roomLength, so a shorter held response
// gives fewer samples than n.
int CorvantaserverView::CopyHeldResponse(int n, bool match, const CHRIR* early)
{
    CorvantaserverDoc& doc = *GetDocument();
    // The held response is current now, also if a setter has run meanwhile: it is copied as it
    // stands, matched once.
    if (match)
        doc.roomModel.MatchLateLevel(early);
    const int held = std::min(n, doc.roomModel.roomLength);
    std::copy(doc.roomModel.roomLeft, doc.roomModel.roomLeft + held, reverb.nextLateLeft);
    std::copy(doc.roomModel.roomRight, doc.roomModel.roomRight + held, reverb.nextLateRight);
    return held;
}

// Runs on the GUI thread when the worker posts. lateLength is the length given when the work was
// submitted, and the level is matched to filter 0's current early response rather than to the one
// used when the work began.
LRESULT CorvantaserverView::OnLateResponseReady(WPARAM, LPARAM)
{
    std::unique_ptr<CRoomModel::LateWork> work = lateWorker.Take();
    if (work == nullptr)
        return 0; // superseded or abandoned meanwhile
    CorvantaserverDoc& doc = *GetDocument();
    lateRefused = work->Refused();
    // Matched to the early response that filter 0 renders from now.
    const CSpatialFilter* first = bank && !bank->filters.empty() ? bank->filters[0] : nullptr;
    int held;
    {
        std::lock_guard<std::mutex> hold(doc.roomLock);
        doc.roomModel.FinishRoomResponse(*work);
        held = CopyHeldResponse(lateLength, first != nullptr,
                                first != nullptr ? first->path[CSpatialFilter::kPaths - 1] : nullptr);
    }
    reverb.PrepareLateResponse(held);
    {
        std::lock_guard<std::recursive_mutex> hold(viewLock);
        reverb.CommitLateResponse();
    }
    ShowLateProgress();
    return 0;
}

// The tail in use keeps playing, and the progress display is refreshed to show no work pending.
void CorvantaserverView::AbandonLateResponse()
{
    lateWorker.Abandon();
    ShowLateProgress();
}
