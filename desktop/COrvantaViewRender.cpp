// COrvantaView's render core: the render callback, the render thread, Play and Pause.
#include "desktop/COrvantaApp.h"
#include "desktop/COrvantaDoc.h"
#include "desktop/COrvantaView.h"
#include "desktop/CommandIds.h"

#include "audio/StreamFailure.h"
#include "audio/StreamLoops.h"
#include "engine/CSpatialFilter.h"
#include "engine/CSpatialFilterBank.h"

#include "platform/window/AfxInit.h"
#include "platform/window/CCmdUI.h"
#include "platform/window/CMessageSink.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
int NoPosition(void*, const CSpatialFilter& filter)
{
    return filter.source->noPosition;
}

// Every source's next sample feeds its filter and the mono mix; a source without a position is
// also heard dry in both ears.
float TakeSample(void*, CSpatialFilter& filter, float* dryLeft, float* dryRight)
{
    const float s = filter.source->NextSample();
    *dryLeft = s;
    *dryRight = s;
    return s;
}
} // namespace

int RenderCallback(void* view, float* buffer, int frames, int channels)
{
    return COrvantaView::RenderCallback(view, buffer, frames, channels);
}

int COrvantaView::RenderCallback(void* view, float* buffer, int frames, int)
{
    auto* self = static_cast<COrvantaView*>(view);
    if (self->stopRequested.load() != 0)
        return -1;
    COrvantaDoc& doc = *self->GetDocument();
    {
        std::lock_guard<std::mutex> guard(self->viewLock);
        for (int done = 0; done < frames; done += CLateReverb::kMaxBlockFrames)
            self->RenderBlock(doc, buffer + 2 * done, std::min(frames - done, CLateReverb::kMaxBlockFrames));
    }
    // After the view lock is released: the copy into buffers made ready by the list's own thread.
    if (doc.capturing.load() && frames > 0) {
        std::lock_guard<std::mutex> guard(doc.captureList.lock);
        if (doc.capturing.load() && !doc.captureList.Append(buffer, frames))
            doc.capturing = false;
    }
    return frames;
}

void COrvantaView::RenderBlock(COrvantaDoc& doc, float* buffer, int frames)
{
    const bool anechoic = doc.anechoic != 0;
    bool rendered = false;
    if (bank != nullptr) {
        CBlockRenderer::Mix mix;
        mix.frames = frames;
        mix.pca = bank->pcaTerms != 0 ? 1 : 0;
        const int direct = directPath.load(std::memory_order_relaxed) != 0 ? 1 : 0;
        const bool reflections = firstReflections.load(std::memory_order_relaxed) != 0;
        if (mix.pca != 0) {
            mix.paths = direct | (reflections ? 0x7E : 0);
            mix.basis = doc.hrirStore.basis.data();
            mix.basisTerms = doc.hrirStore.termCount;
            mix.basisLength = doc.hrirStore.basisLength;
        } else {
            const bool early = earlyReverb.load(std::memory_order_relaxed) != 0;
            mix.paths = direct | (reflections && !anechoic ? 0x7E : 0) | (early && !anechoic ? 0x80 : 0);
        }
        mix.source.noPosition = NoPosition;
        mix.source.takeSample = TakeSample;
        rendered = renderer.Render(*bank, mix, buffer, blockMix);
    }
    if (!rendered) {
        std::fill(buffer, buffer + 2 * frames, 0.0f);
        std::fill(blockMix, blockMix + frames, 0.0f);
    }
    if (lateReverb.load(std::memory_order_relaxed) != 0 && !anechoic) {
        std::memcpy(reverb.mix, blockMix, sizeof(float) * static_cast<std::size_t>(frames));
        reverb.AddLateReverb(buffer, frames);
    }
    if (doc.eqLength > 0)
        reverb.Equalise(buffer, frames, doc.eqLeft, doc.eqRight, doc.eqLength, &renderer.Workers());
}

unsigned COrvantaView::RenderThreadProc(void* view)
{
    auto* self = static_cast<COrvantaView*>(view);
    const HWND target = self->GetSafeHwnd();
    const unsigned serial = self->streamSerial;
    CoInitialize(nullptr);
    COrvantaApp* app = OrvantaApp();
    self->streamResult = RunRenderStream(view, static_cast<double>(self->GetDocument()->sampleRate),
                                         app != nullptr ? &app->devices : nullptr);
    CoUninitialize();
    // The GUI thread tells the user; nothing of the view is touched after the post.
    if (!Succeeded(self->streamResult))
        ::PostMessage(target, WM_RENDER_STREAM_FAILED, 0, static_cast<LPARAM>(serial));
    return 0;
}

void COrvantaView::ReapRenderThread()
{
    if (renderThread != nullptr && renderThread->IsFinished())
        JoinRenderThread();
}

void COrvantaView::JoinRenderThread()
{
    renderThread->Wait();
    renderThread.reset();
    playing = 0;
    LogUnderruns();
    if (!Succeeded(streamResult))
        untoldFailure = "Orvanta: " + DescribeStreamFailure(streamDevice.get(), streamResult);
    streamResult = S_OK;
}

void COrvantaView::LogUnderruns()
{
    const COrvantaApp* app = OrvantaApp();
    const int underruns = app != nullptr ? app->devices.renderUnderruns.load() - underrunsAtPlay : 0;
    if (underruns > 0)
        std::fprintf(stderr, "Orvanta: %d underrun%s while playing\n", underruns, underruns == 1 ? "" : "s");
}

LRESULT COrvantaView::OnRenderStreamFailed(WPARAM, LPARAM serial)
{
    // The failed stream may have been joined already (Play, Pause), and a newer one may run: only
    // the stream that failed is joined here; it has posted as its last act.
    if (renderThread != nullptr && static_cast<unsigned>(serial) == streamSerial)
        JoinRenderThread();
    if (!untoldFailure.empty()) {
        std::string text;
        text.swap(untoldFailure);
        AfxMessageBox(text, MB_ICONEXCLAMATION);
    }
    return 0;
}

void COrvantaView::OnPlay()
{
    ReapRenderThread();
    if (renderThread != nullptr)
        return;
    COrvantaDoc* doc = GetDocument();
    if (bank == nullptr || doc->openFailed || (doc->source.frames == 0 && !doc->source.live))
        return;
    if (doc->source.loop == 0)
        doc->source.playIndex = 0;
    UpdateFilters(false);
    // A live source's capture thread may still run (Pause leaves it): its ring is emptied from
    // the reader's side only, the read index taking the write index.
    for (CSpatialFilter* filter : bank->filters) {
        CAudioSource* source = filter->source;
        if (!source->live)
            continue;
        std::atomic_ref<int> writeIndex(source->captureRing.writeIndex);
        std::atomic_ref<int> readIndex(source->captureRing.readIndex);
        readIndex.store(writeIndex.load(std::memory_order_acquire), std::memory_order_release);
        source->captureFlowing = false; // reading starts again with a period in hand
    }
    playing = 1;
    stopRequested = 0;
    streamResult = S_OK;
    ++streamSerial;
    streamDevice.reset();
    if (const COrvantaApp* app = OrvantaApp()) {
        underrunsAtPlay = app->devices.renderUnderruns.load();
        streamDevice = app->devices.selectedRender;
    }
    renderThread = AfxBeginThread(&COrvantaView::RenderThreadProc, this);
    if (renderThread == nullptr)
        playing = 0;
}

void COrvantaView::OnUpdatePlay(CCmdUI* ui)
{
    ReapRenderThread();
    ui->Enable(playing == 0);
}

void COrvantaView::OnPause()
{
    playing = 0;
    stopRequested = 1;
    if (renderThread != nullptr)
        JoinRenderThread();
}

void COrvantaView::OnUpdatePause(CCmdUI* ui)
{
    ReapRenderThread();
    ui->Enable(playing != 0);
}
