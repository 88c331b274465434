#pragma once

#include "engine/CRenderWorkers.h"

#include <vector>

class CSpatialFilter;
class CSpatialFilterBank;

// The per-block mix of a view's spatial filters, plain or principal-component, that both render
// callbacks use. A block gives exactly the bits of the per-frame loop (for each frame, for each
// filter, for each path) while computing each path's outputs for the whole block at once and
// spreading the filters, and in PCA mode the terms, over a pool of worker threads. The result
// does not depend on the number of threads.
//
// Set-up, on the GUI thread and never while Render runs (hold the view lock):
//   CBlockRenderer renderer(CBlockRenderer::DefaultThreads());  // threads start here
//   renderer.Reserve(filters, pcaTerms);  // the most filters and PCA terms a bank will have
// Reserve allocates; Render never does.
//
// Per block, on the render thread under the view lock (and the server's source lock):
//   CBlockRenderer::Mix mix;  // frames, paths, pca, basis, source hook: see below
//   renderer.Render(*bank, mix, buffer, this->mix);
// Render writes buffer[2i] = L, buffer[2i + 1] = R and mono[i] = M for i < frames: the sums of
// the per-frame loop, formed in its order, as floats:
//   M = the sum, in bank order, of every filter's pushed sample.
//   Plain mix, for each filter in bank order: path 0 (the source's dry left and right instead
//     when it has no position, whatever bit 0 says), then paths 1 to 7 by their bits; each path
//     adds ReadFIR(input, record left taps, record left delay, count) to L and the right one
//     to R.
//   PCA mix: first, for each filter in bank order whose source has no position, its dry left
//     and right; then for each term t: L += ReadFIR(pcaLeft[t], basis[t], 0, basisLength) and
//     R likewise with pcaRight[t], after pushing into them (float sums, from 0, in bank order
//     and then path order over the positioned filters and the path bits 0 to 6):
//       aL += (xL * gain[k]) * record left coefficient t,  xL = input sample at delayLeft[k]
//       aR += (xR * gain[k]) * record right coefficient t, xR = input sample at delayRight[k]
//     (the same bits as "coefficient x (gain x xR)").
// Late reverberation and equalisation are not part of it: they take buffer and mono from here
// (equalisation may borrow the pool through Workers()).
//
// Records and delays:
//   - A path whose record is null reads as a record without taps: it adds +0 in the plain mix
//     and its coefficients are 0 in the PCA mix; a coefficient t at or beyond a record's count
//     is 0 too.
//   - Every rounded delay (int)(delay + 0.5) is limited to 0 .. size - 1 of the line it reads
//     (size 65000 for the inputs); a non-finite delay counts as 0 when NaN or -inf, size - 1
//     when +inf; a read takes at most size taps. Within these limits this is exactly the
//     per-frame read.
//   - Null entries of the bank's filters are skipped.
class CBlockRenderer
{
public:
    static constexpr int kMaxFrames = 896; // longer blocks are rendered in parts of this size

    // The program-specific part of a block, given by the view. Both functions run on the
    // render thread only, inside Render, so they may use state that sources share (rand()).
    struct SourceHook {
        void* context = nullptr;
        // Once per filter per block, before its first sample: nonzero when the filter's source
        // has no position (desktop and server: its noPosition field).
        int (*noPosition)(void* context, const CSpatialFilter& filter) = nullptr;
        // Once per frame and filter, frame by frame and within a frame in bank order (the order
        // of the per-frame loop): returns the sample to push into the filter's input, which is
        // also its term of the mono mix. For a source without a position it also stores what the
        // source adds to the ears in place of path 0 (plain mix) or in place of all its paths
        // (PCA mix) in *dryLeft and *dryRight; otherwise it may leave them alone.
        //   desktop:             s = NextSample(); dry = s, s; return s
        //   server, plain mix:   no position: NextStereoSample(&l, &r); dry = l, r;
        //                        return (l + r) * 0.5f; else return NextSample()
        //   server, PCA mix:     s = NextSample(); dry = s, s; return s
        float (*takeSample)(void* context, CSpatialFilter& filter, float* dryLeft, float* dryRight) = nullptr;
    };

    struct Mix {
        int frames = 0;
        // Bit k renders path k (0 direct, 1-6 reflections, 7 early response).
        //   desktop, plain: directPath | (firstReflections and not anechoic ? 0x7E : 0)
        //                   | (earlyReverb and not anechoic ? 0x80 : 0)
        //   desktop, PCA:   directPath | (firstReflections ? 0x7E : 0)   (bit 7 is ignored)
        //   server, plain:  (mode & 1 ? 1 : 0) | (mode & 2 and not anechoic ? 0x7E : 0)
        //                   | (mode & 4 and not anechoic ? 0x80 : 0)
        //   server, PCA:    (mode & 1 ? 1 : 0) | (mode & 2 ? 0x7E : 0)
        int paths = 0;
        // Nonzero: the PCA mix with the bank's pcaTerms terms (none when pcaTerms <= 0).
        //   desktop: bank.pcaTerms != 0; server: bank.spherical == 0 and bank.pcaTerms > 0.
        int pca = 0;
        // PCA mix only: the basis vectors (basisTerms of them, each basisLength samples), e.g.
        // store.basis.data(), store.termCount, store.basisLength. Terms at or beyond basisTerms
        // are not rendered.
        const std::vector<float>* basis = nullptr;
        int basisTerms = 0;
        int basisLength = 0;
        SourceHook source;
    };

    // threads: the threads that mix, the render thread included (1 = no worker thread).
    explicit CBlockRenderer(int threads);
    ~CBlockRenderer();
    CBlockRenderer(const CBlockRenderer&) = delete;
    CBlockRenderer& operator=(const CBlockRenderer&) = delete;

    static constexpr int kMaxThreads = 8;
    // The CPUs this process may run on at once (affinity mask and CPU quota), at most
    // kMaxThreads: 1 on a single CPU, where the pool starts no thread.
    static int DefaultThreads();

    // Room for banks of up to this many filters (null entries included) and PCA terms.
    void Reserve(int filters, int pcaTerms);

    // Mixes one block of mix.frames frames (see above). Returns false, writing silence to
    // buffer and mono and taking no samples, when the bank holds more filters or PCA terms than
    // reserved.
    bool Render(CSpatialFilterBank& bank, const Mix& mix, float* buffer, float* mono);

    int Threads() const { return workers.Threads(); }
    // The pool, for the view's later stages of the same block (equalisation) on the render thread.
    CRenderWorkers& Workers() { return workers; }

private:
    struct Scratch;
    struct FilterBlock;
    struct TermBlock;

    void RenderPart(float* buffer, float* mono);
    void TakeSamples();
    void SumPlain(float* buffer, float* mono);
    void SumPca(float* buffer, float* mono);
    void Deliver(float* buffer, float* mono) const;
    static void Add(float* sum, const float* terms, int n);
    static void PlainFilterTask(void* context, int item, int worker);
    static void PcaFilterTask(void* context, int item, int worker);
    static void PcaTermTask(void* context, int item, int worker);

    CRenderWorkers workers;
    std::vector<Scratch> scratch;          // one per thread
    std::vector<FilterBlock> filterBlocks; // one per reserved filter
    std::vector<TermBlock> termBlocks;     // one per reserved PCA term
    float sumLeft[kMaxFrames] = {};
    float sumRight[kMaxFrames] = {};
    float sumMono[kMaxFrames] = {};
    // What the tasks of the current part read.
    CSpatialFilterBank* bank = nullptr;
    const Mix* mix = nullptr;
    int frames = 0;
    int terms = 0;
};
