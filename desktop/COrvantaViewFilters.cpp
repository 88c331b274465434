// COrvantaView's filter update: every source's eight paths from the document's scene, and the
// late-reverberation responses.
#include "desktop/COrvantaDoc.h"
#include "desktop/COrvantaView.h"

#include "engine/CHRIR.h"
#include "engine/CSpatialFilter.h"
#include "engine/CSpatialFilterBank.h"
#include "engine/SoundSpeed.h"
#include "platform/window/CWaitCursor.h"

#include <algorithm>

namespace {
// The position, in room metres, of one path's apparent source.
struct PathPoint {
    float x;
    float y;
    float z;
};

// The rendered delay of a path, limited to the input history a filter keeps.
float PathDelay(float recordDelay, float distance, int rate)
{
    // The delay in samples is the recorded HRIR delay plus the travel time, distance * rate /
    // SOUND_SPEED. The clamp keeps it between 0 and the last index the filter's input history
    // holds.
    const double delay = recordDelay + distance * static_cast<double>(rate) / SOUND_SPEED;
    return static_cast<float>(std::clamp(delay, 0.0, CSpatialFilter::kInputLength - 1.0));
}
} // namespace

// For each filter in the bank, this builds eight points: the source itself, its mirror images in
// the four walls, the floor and the ceiling, and a point one metre past the listener in y. It
// fills the filter's pending paths, then switches all eight under viewLock. Passing true also
// rebuilds the late response afterward.
void COrvantaView::UpdateFilters(bool rebuildReverb)
{
    COrvantaDoc* doc = GetDocument();
    if (doc == nullptr || bank == nullptr)
        return;
    const CPosition& sourcePose = doc->source.position;
    // The main source's position goes into the document's room model before that model is copied
    // into filterRoom.
    doc->roomModel.SetSourcePosition(sourcePose.x, sourcePose.y, sourcePose.z);
    const int rate = doc->sampleRate;
    const float width = doc->roomWidth;
    const float depth = doc->roomDepth;
    const float height = doc->roomHeight;
    const CPosition listener = doc->listener;
    const auto wall = static_cast<float>(doc->reflect[0]);
    const auto floor = static_cast<float>(doc->reflect[4]);
    const auto ceiling = static_cast<float>(doc->reflect[5]);
    const bool banded = doc->bandCount > 0;
    // Only the copies design wall filters and compute responses.
    filterRoom.changed = 0;
    filterRoom.CopyFrom(doc->roomModel);

    for (CSpatialFilter* filter : bank->filters) {
        const CPosition s = filter->source->position;
        // Each wall image mirrors one coordinate. With a 5 m wide room and s.x = 1, the far-wall
        // image lies at 2 * 5 - 1 = 9 m.
        const PathPoint points[CSpatialFilter::kPaths] = {
            {s.x, s.y, s.z},
            {-s.x, s.y, s.z},
            {s.x, -s.y, s.z},
            {2.0f * width - s.x, s.y, s.z},
            {s.x, 2.0f * depth - s.y, s.z},
            {s.x, s.y, -s.z},
            {s.x, s.y, 2.0f * height - s.z},
            {listener.x, listener.y + 1.0f, listener.z},
        };
        // All four walls share reflect[0], while the floor uses reflect[4] and the ceiling
        // reflect[5]. The direct path and path 7 keep unit gain.
        float gains[CSpatialFilter::kPaths] = {1.0f, wall, wall, wall, wall, floor, ceiling, 1.0f};
        CHRIR wallFilter;
        // With bands, wall absorption moves from the gains into the wall filter. Every gain
        // becomes 1, and reflections 1 to 6 are convolved with that filter instead.
        if (banded) {
            doc->roomModel.GetWallFilter(&wallFilter);
            std::fill(std::begin(gains), std::end(gains), 1.0f);
        }
        CHRIR* target[CSpatialFilter::kPaths];
        float distance[CSpatialFilter::kPaths];
        for (int k = 0; k < CSpatialFilter::kPaths; ++k) {
            target[k] = filter->PendingPath(k);
            distance[k] = listener.DistanceTo(points[k].x, points[k].y, points[k].z);
        }
        // Only the seven geometric paths get an HRIR here. When there are no PCA terms, path 7's
        // target is filled from the early response below.
        for (int k = 0; k < 7; ++k) {
            const CDirection direction = listener.RelativeDirection(CPosition(points[k].x, points[k].y, points[k].z));
            if (bank->pcaTerms == 0) {
                // The distance passed to the HRIR interpolation is never below 1 m. The true
                // distance is still used for the delay.
                const float d = std::max(distance[k], 1.0f);
                doc->activeHeadModel->GetInterpolatedHRIR(direction.azimuth, direction.elevation, d, gains[k],
                                                          static_cast<double>(rate), target[k]);
                if (k >= 1 && banded)
                    target[k]->Convolve(wallFilter);
            } else {
                // With PCA terms, a path gets only basis coefficients, with no gain or wall filter
                // applied here.
                doc->hrirStore.InterpolateCoefficients(direction.azimuth, direction.elevation, target[k]);
            }
        }
        if (bank->pcaTerms == 0) {
            filterRoom.changed = 0;
            filterRoom.SetSourcePosition(s.x, s.y, s.z);
            // Each filter gets its own room copy positioned at its own source, so the early
            // response follows that source.
            filter->room.CopyFrom(filterRoom);
            filter->room.GetEarlyResponse(target[7]);
        }
        // The HRIR work is done before the lock is taken. The render callback holds viewLock for a
        // whole buffer, so it sees all eight paths of a filter switch together.
        std::lock_guard<std::mutex> guard(viewLock);
        for (int k = 0; k < CSpatialFilter::kPaths; ++k) {
            filter->SwitchPath(k, PathDelay(target[k]->leftDelay, distance[k], rate),
                               PathDelay(target[k]->rightDelay, distance[k], rate), gains[k]);
        }
    }
    if (rebuildReverb)
        RebuildLateResponse();
}

// The response is computed once, the late level is matched to the first filter's path 7, and then
// the response is computed again at that level. With no filters, the single first pass is kept.
// When n is not positive, nothing is computed, but Prepare and Commit still run with that n.
void COrvantaView::RebuildLateResponse()
{
    // A small room with a long reverberation takes seconds, computed as the scene opens.
    CWaitCursor wait;
    COrvantaDoc* doc = GetDocument();
    const int n = doc->LateLength();
    // Computed into the spare arrays; the render thread goes on with the response in use until
    // the swap.
    if (n > 0) {
        doc->roomModel.GetRoomResponse(n, reverb.nextLateLeft, reverb.nextLateRight);
        if (!bank->filters.empty()) {
            doc->roomModel.MatchLateLevel(bank->filters.front()->path[7]);
            doc->roomModel.GetRoomResponse(n, reverb.nextLateLeft, reverb.nextLateRight);
        }
    }
    reverb.PrepareLateResponse(n);
    std::lock_guard<std::mutex> guard(viewLock);
    // The swap is the only step done under viewLock, so rendering stops only for the exchange
    // itself.
    reverb.CommitLateResponse();
}
