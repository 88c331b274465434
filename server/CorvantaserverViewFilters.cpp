#include "server/CorvantaserverView.h"

#include "engine/CHRIR.h"
#include "engine/CSpatialFilter.h"
#include "server/CorvantaserverDoc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The float nearest to 1 / 334 (the speed of sound, m/s).
constexpr float kSecondsPerMetre = 0.002994012f;

struct PathPoint {
    CPosition point;
    float gain = 1.0f;
    float distance = 0.0f; // from the listener, metres
};

float Distance(const CPosition& from, const CPosition& to)
{
    const double dx = static_cast<double>(to.x) - from.x;
    const double dy = static_cast<double>(to.y) - from.y;
    const double dz = static_cast<double>(to.z) - from.z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

float PathDelay(float distance, int rate, float recordDelay)
{
    return static_cast<float>(static_cast<long double>(distance) * rate * kSecondsPerMetre + recordDelay);
}
} // namespace

void CorvantaserverView::UpdateFilters(bool rebuildReverb)
{
    CorvantaserverDoc& doc = *GetDocument();
    // Only a set that failed to load leaves nothing to filter with; the null head, also where it
    // stands in for a set the settings do not name, filters as any other model.
    if (doc.activeHeadModel == &doc.hrirStore && doc.hrirStore.records.empty())
        return;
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
        std::lock_guard<std::mutex> hold(doc.roomLock);
        doc.roomModel.SetSourcePosition(sourcePoint.x, sourcePoint.y, sourcePoint.z);
    }
    const bool plain = bank && !UsesPcaMix(*bank);
    const auto rate = static_cast<double>(mixerRate);

    for (std::size_t f = 0; bank && f < bank->filters.size(); ++f) {
        CSpatialFilter* filter = bank->filters[f];
        if (filter == nullptr || filter->source == nullptr)
            continue;
        CVector3 s;
        {
            std::lock_guard<std::mutex> hold(doc.sourceLock);
            s = filter->source->position.GetPosition();
        }
        const auto at = [](double x, double y, double z) {
            return CPosition(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        };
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
        for (int k = 0; k < CSpatialFilter::kPaths - 1; ++k) {
            const CDirection direction = listener.RelativeDirection(paths[k].point);
            if (plain) {
                doc.activeHeadModel->GetInterpolatedHRIR(direction.azimuth, direction.elevation,
                                                         std::max(paths[k].distance, 1.0f), paths[k].gain, rate,
                                                         target[k]);
                if (k > 0 && banded)
                    target[k]->Convolve(wallFilter);
            } else {
                doc.hrirStore.InterpolateCoefficients(direction.azimuth, direction.elevation, target[k]);
            }
        }
        if (plain)
            filter->room.GetEarlyResponse(target[CSpatialFilter::kPaths - 1]);

        std::lock_guard<std::recursive_mutex> hold(viewLock);
        for (int k = 0; k < CSpatialFilter::kPaths; ++k)
            filter->SwitchPath(k, PathDelay(paths[k].distance, mixerRate, target[k]->leftDelay),
                               PathDelay(paths[k].distance, mixerRate, target[k]->rightDelay), paths[k].gain);
    }
    if (rebuildReverb)
        RebuildLateResponse();
}

void CorvantaserverView::RebuildLateResponse()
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
    if (n < 0 && doc.anechoic != 0) {
        n = 0;
    } else if (n < 0) {
        int mixerRate;
        float reverbTime;
        {
            std::lock_guard<std::mutex> hold(doc.parameterLock);
            mixerRate = doc.mixer_rate;
            reverbTime = doc.reverb_time;
        }
        const double samples = mixerRate * static_cast<double>(reverbTime) + 0.5;
        n = samples > 0.0 ? static_cast<int>(std::min(samples, static_cast<double>(CLateReverb::kMaxLateLength))) : 0;
        std::lock_guard<std::mutex> hold(doc.roomLock);
        doc.roomModel.GetRoomResponse(n, reverb.nextLateLeft, reverb.nextLateRight);
        if (bank && !bank->filters.empty() && bank->filters[0] != nullptr) {
            doc.roomModel.MatchLateLevel(bank->filters[0]->path[CSpatialFilter::kPaths - 1]);
            doc.roomModel.GetRoomResponse(n, reverb.nextLateLeft, reverb.nextLateRight);
        }
    }
    reverb.PrepareLateResponse(n);
    std::lock_guard<std::recursive_mutex> hold(viewLock);
    reverb.CommitLateResponse();
}
