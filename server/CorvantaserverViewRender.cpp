#include "server/CorvantaserverView.h"

#include "audio/StreamLoops.h"
#include "engine/CSpatialFilter.h"
#include "platform/window/AfxInit.h"
#include "server/CorvantaserverApp.h"
#include "server/CorvantaserverDoc.h"
#include "server/ServerIds.h"

#include <algorithm>

namespace {
bool IsActive(const CAudioSource& source)
{
    return (source.live && source.captureThread.joinable()) ||
        (source.frames > 0 && (source.playIndex < source.frames || source.loop != 0));
}

int NoPositionOf(void*, const CSpatialFilter& filter)
{
    return filter.source->noPosition;
}

// Plain mix: a source without a position keeps its two channels apart for the ears.
float TakePlainSample(void*, CSpatialFilter& filter, float* dryLeft, float* dryRight)
{
    CAudioSource& source = *filter.source;
    if (source.noPosition == 0)
        return source.NextSample();
    float l = 0.0f;
    float r = 0.0f;
    source.NextStereoSample(&l, &r);
    *dryLeft = l;
    *dryRight = r;
    return (l + r) * 0.5f;
}

float TakePcaSample(void*, CSpatialFilter& filter, float* dryLeft, float* dryRight)
{
    const float s = filter.source->NextSample();
    *dryLeft = s;
    *dryRight = s;
    return s;
}
} // namespace

// The stream loops call the program's render callback.
int RenderCallback(void* view, float* buffer, int frames, int channels)
{
    return CorvantaserverView::RenderCallback(view, buffer, frames, channels);
}

int CorvantaserverView::RenderCallback(void* view, float* buffer, int frames, int)
{
    auto* self = static_cast<CorvantaserverView*>(view);
    if (self->stopRequested || self->streamEnded)
        return -1;
    CorvantaserverDoc& doc = *self->GetDocument();
    // Late events of the stream (a late wake or an underrun, with the passes that catch up after
    // it), each counted once by the stream loop.
    const int late = ServerApp()->devices.renderLateEvents.load(std::memory_order_relaxed);
    if (late != self->lateSeen) {
        doc.render_errors += late - self->lateSeen;
        self->lateSeen = late;
    }
    frames = std::clamp(frames, 0, kMaxCallbackFrames);

    int active;
    {
        std::lock_guard<std::recursive_mutex> viewHeld(self->viewLock);
        std::lock_guard<std::mutex> sourcesHeld(doc.sourceLock);
        active = self->RenderLocked(doc, buffer, frames);
    }
    if (active < 0)
        return -1;
    // Copied into buffers made ready by the list's own thread; at its bound capture turns off.
    if (doc.capture && active != 0 && frames > 0) {
        std::lock_guard<std::mutex> captureHeld(doc.captureList.lock);
        if (doc.capture && !doc.captureList.Append(buffer, frames))
            doc.capture = false;
    }
    ++self->blockCount;
    return frames;
}

int CorvantaserverView::RenderLocked(CorvantaserverDoc& doc, float* buffer, int frames)
{
    // Decided under the locks: a filter that PlaySources adds meanwhile cannot render frames
    // that escape the capture, nor be cut off by an idle decision made before it came.
    bool active = false;
    if (bank)
        for (const CSpatialFilter* filter : bank->filters)
            if (filter != nullptr && filter->source != nullptr && IsActive(*filter->source))
                active = true;
    if (active) {
        lastActiveBlock = blockCount;
    } else if (blockCount > lastActiveBlock + kIdleBlocks) {
        streamEnded = 1;
        return -1;
    }
    if (frames == 0)
        return active ? 1 : 0;

    const int mode = doc.render_mode;
    const bool anechoic = doc.anechoic != 0;
    if (bank) {
        CBlockRenderer::Mix mix;
        mix.frames = frames;
        mix.pca = UsesPcaMix(*bank) ? 1 : 0;
        if (mix.pca != 0) {
            mix.paths = ((mode & 1) != 0 ? 0x01 : 0) | ((mode & 2) != 0 ? 0x7E : 0);
            mix.basis = doc.hrirStore.basis.data();
            mix.basisTerms = doc.hrirStore.termCount;
            mix.basisLength = doc.hrirStore.basisLength;
        } else {
            mix.paths = ((mode & 1) != 0 ? 0x01 : 0) | ((mode & 2) != 0 && !anechoic ? 0x7E : 0) |
                ((mode & 4) != 0 && !anechoic ? 0x80 : 0);
        }
        mix.source = {this, &NoPositionOf, mix.pca != 0 ? &TakePcaSample : &TakePlainSample};
        renderer.Render(*bank, mix, buffer, reverb.mix);
    } else {
        std::fill(buffer, buffer + 2 * frames, 0.0f);
        std::fill(reverb.mix, reverb.mix + frames, 0.0f);
    }
    if ((mode & 8) != 0 && !anechoic)
        reverb.AddLateReverb(buffer, frames);
    if (doc.equalisation_ir > 0 && doc.eqLeft != nullptr)
        reverb.Equalise(buffer, frames, doc.eqLeft, doc.eqRight != nullptr ? doc.eqRight : doc.eqLeft,
                        doc.equalisation_ir, &renderer.Workers());
    return active ? 1 : 0;
}

unsigned CorvantaserverView::RenderThreadProc(void* view)
{
    auto* self = static_cast<CorvantaserverView*>(view);
    const HWND target = self->GetSafeHwnd();
    CoInitialize(nullptr);
    self->streamResult = RunRenderStream(self, static_cast<double>(self->streamRate), &ServerApp()->devices);
    CoUninitialize();
    // A stream that failed (rather than ending from the callback) is marked under the lock too,
    // so PlaySources sees either a running stream or an ended one.
    if (!self->streamEnded) {
        std::lock_guard<std::recursive_mutex> hold(self->viewLock);
        self->streamEnded = 1;
    }
    // The GUI thread joins this thread; nothing of the view is touched after the post.
    ::PostMessage(target, WM_RENDER_STREAM_ENDED);
    return 0;
}
