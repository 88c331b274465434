#pragma once

// The full plain mix of a view's block as the render callbacks run it: every source of the KEMAR
// scene through its eight paths by the block renderer, then the late reverberation of the room's
// response.
#include "bench/BenchKemarScene.h"
#include "engine/CBlockRenderer.h"
#include "engine/CLateReverb.h"

#include <memory>
#include <vector>

namespace benchscene {
class FullMix
{
public:
    // threads 0: as many as the process may run (CBlockRenderer::DefaultThreads).
    FullMix(int sources, int frames, double reverbSeconds, int threads)
        : scene(sources, false), renderer(threads == 0 ? CBlockRenderer::DefaultThreads() : threads),
          buffer(2 * static_cast<std::size_t>(frames))
    {
        if (!Ready())
            return;
        renderer.Reserve(sources, 0);
        reverb->PrepareLateResponse(LateResponse(scene, reverbSeconds, reverb->nextLateLeft, reverb->nextLateRight));
        reverb->CommitLateResponse();
        mix.frames = frames;
        mix.paths = 0xFF;
        mix.source = {&scene, [](void*, const CSpatialFilter&) { return 0; }, &Scene::TakeSample};
    }

    bool Ready() const { return scene.loaded && scene.bank; }
    int Threads() const { return renderer.Threads(); }

    void Block()
    {
        renderer.Render(*scene.bank, mix, buffer.data(), reverb->mix);
        reverb->AddLateReverb(buffer.data(), mix.frames);
    }

private:
    Scene scene;
    CBlockRenderer renderer;
    std::unique_ptr<CLateReverb> reverb = std::make_unique<CLateReverb>(CLateReverb::kDesktopEqRingSize);
    CBlockRenderer::Mix mix;
    std::vector<float> buffer;
};
} // namespace benchscene
