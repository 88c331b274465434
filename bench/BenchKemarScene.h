#pragma once

// A scene for the renderer's benchmarks: the KEMAR set in a 5 x 4 x 3 m room with a seven-band
// wall table, n sources spread around the listener, their paths computed as the views' filter
// updates do, and the room's late response.
#include "engine/CHRIR.h"
#include "engine/CHRIRStore.h"
#include "engine/CPosition.h"
#include "engine/CRoomModel.h"
#include "engine/CSpatialFilter.h"
#include "engine/CSpatialFilterBank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace benchscene {
constexpr float kRate = 44100.0f;
constexpr int kFrames = 896;
constexpr int kPcaTerms = 16;
constexpr float kWidth = 5.0f, kDepth = 4.0f, kHeight = 3.0f;
const float kBandFreq[7] = {125, 250, 500, 1000, 2000, 4000, 8000};
const float kBandGain[7] = {0.95f, 0.93f, 0.9f, 0.85f, 0.8f, 0.75f, 0.7f};

// KEMAR in a 5 x 4 x 3 m room with a seven-band wall table; n sources spread around the listener,
// their paths computed as the views' filter updates do.
struct Scene {
    CHRIRStore store;
    CRoomModel room;
    CPosition listener{2.2f, 1.7f, 1.5f};
    std::unique_ptr<CSpatialFilterBank> bank;
    std::uint32_t noise = 1;
    bool loaded = false;

    Scene(int sources, bool pca)
    {
        loaded = pca ? store.LoadPCAFile(ORVANTA_DATA_DIR "/hrir/kemar.hrpca", kRate)
                     : store.LoadHRIRFile(ORVANTA_DATA_DIR "/hrir/kemar.hrir", kRate);
        if (!loaded || (pca && store.termCount < kPcaTerms))
            return;
        room.random.Seed(7);
        room.SetSampleRate(kRate);
        room.SetRoomSize(kWidth, kDepth, kHeight);
        room.SetListener(listener.x, listener.y, listener.z, 0.0f, 0.0f);
        room.SetReflection(0.9f, 0.8f, 0.7f);
        room.SetBandGains(7, kBandFreq, kBandGain);
        room.SetHeadModel(&store);
        CHRIR wall;
        room.GetWallFilter(&wall);
        bank = std::make_unique<CSpatialFilterBank>(pca ? kPcaTerms : 0, 0, 0);
        for (int n = 0; n < sources; ++n) {
            auto* filter = new CSpatialFilter;
            bank->filters.push_back(filter);
            const float angle = 6.2831853f * static_cast<float>(n) / static_cast<float>(sources);
            const float sx = listener.x + 1.5f * std::sin(angle) * (n % 2 ? 0.6f : 1.0f);
            const float sy = listener.y + 1.2f * std::cos(angle);
            const float sz = 1.0f + 0.05f * static_cast<float>(n % 10);
            const float points[7][3] = {{sx, sy, sz},          {-sx, sy, sz},          {sx, -sy, sz},
                                        {2 * kWidth - sx, sy, sz}, {sx, 2 * kDepth - sy, sz}, {sx, sy, -sz},
                                        {sx, sy, 2 * kHeight - sz}};
            for (int k = 0; k < 7; ++k) {
                CPosition point(points[k][0], points[k][1], points[k][2]);
                const CDirection d = listener.RelativeDirection(point);
                const float dx = point.x - listener.x, dy = point.y - listener.y, dz = point.z - listener.z;
                const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                CHRIR* target = filter->PendingPath(k);
                if (pca) {
                    store.InterpolateCoefficients(d.azimuth, d.elevation, target);
                } else {
                    store.GetInterpolatedHRIR(d.azimuth, d.elevation, distance < 1.0f ? 1.0f : distance, 1.0f, kRate,
                                              target);
                    if (k > 0)
                        target->Convolve(wall);
                }
                const double travel = static_cast<double>(distance) * kRate / 330.0;
                filter->SwitchPath(k, static_cast<float>(target->leftDelay + travel),
                                   static_cast<float>(target->rightDelay + travel), k == 0 ? 1.0f : 0.8f);
            }
            if (!pca) {
                filter->room.CopyFrom(room);
                filter->room.SetSourcePosition(sx, sy, sz);
                filter->room.GetEarlyResponse(filter->PendingPath(7));
                filter->SwitchPath(7, 0.0f, 0.0f, 1.0f);
            }
        }
    }

    static float TakeSample(void* context, CSpatialFilter&, float*, float*)
    {
        auto* scene = static_cast<Scene*>(context);
        std::uint32_t& state = scene->noise;
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int>(state >> 8) - (1 << 23)) * 1e-7f;
    }

    // Multiply-accumulates per frame of the paths the mix renders.
    double MacsPerFrame(bool pca) const
    {
        double macs = 0.0;
        for (const CSpatialFilter* filter : bank->filters)
            for (int k = 0; k < (pca ? 0 : CSpatialFilter::kPaths); ++k)
                macs += 2.0 * filter->path[k]->count;
        if (pca)
            macs = 2.0 * kPcaTerms * store.basisLength;
        return macs;
    }
};

// The room's late response of `seconds` (rate x seconds samples, at most 65000) into left and
// right, as the views' rebuild fetches it; returns its length.
inline int LateResponse(Scene& scene, double seconds, float* left, float* right)
{
    const int n = std::min(static_cast<int>(kRate * seconds + 0.5), 65000);
    scene.room.GetRoomResponse(n, left, right);
    return n;
}
} // namespace benchscene
