/*
 * Mixes one block of a spatial filter bank into interleaved stereo and a mono sum. Render cuts the
 * block into parts of at most kMaxFrames. For each part, TakeSamples calls the source hook on the
 * calling thread. Worker tasks then compute each filter's path outputs into preallocated
 * FilterBlock and TermBlock arrays, and in PCA mode each term's basis FIR as well. A serial sum
 * adds these in bank order, and Deliver interleaves the result. The bank, mix, frames and terms
 * members hand the current part to the static tasks, which write only their own filter or term
 * state and their worker's Scratch.
 */
#include "engine/CBlockRenderer.h"

#include "engine/CSpatialFilter.h"
#include "engine/CSpatialFilterBank.h"
#include "engine/FirBlockKernel.h"
#include "engine/FirKernel.h"
#include "platform/ProcessCpuCount.h"

#include <algorithm>
#include <immintrin.h>

namespace {
// One Scratch serves filter inputs and PCA channels alike; plain filter inputs and PCA channels
// longer than this take the per-frame path instead.
constexpr int kLongestLine = CSpatialFilter::kInputLength > CSpatialFilterBank::kChannelLength
                                 ? CSpatialFilter::kInputLength
                                 : CSpatialFilterBank::kChannelLength;
constexpr int kPcaPaths = 7; // the early response (path 7) takes no part in the PCA mix

// (int)(delay + 0.5), limited to the samples the line holds.
int RoundedDelay(float delay, int size)
{
    // The sum is formed in double, since 0.5 is a double literal. The !(d >= 1.0) test below also
    // sends NaN, -inf and negative delays to 0: delay -2 gives d = -1.5 and returns 0, delay 3.6
    // returns 4, and +inf with size 65000 returns 64999.
    const double d = delay + 0.5;
    if (!(d >= 1.0))
        return 0;
    if (d >= size)
        return size - 1;
    return static_cast<int>(d);
}

void Silence(float* p, int n)
{
    if (n > 0)
        std::fill(p, p + n, 0.0f);
}

// The element-wise sums run over whole vectors: every per-frame array holds kMaxFrames floats, a
// multiple of kLanes, so the lanes past the block only touch the arrays' unused ends.
constexpr int kLanes = 16;
static_assert(CBlockRenderer::kMaxFrames % kLanes == 0);

// Rounds up to whole lanes: 100 becomes 112 and 896 stays 896, so with the assertion above a
// padded count never passes kMaxFrames.
int Padded(int n)
{
    return (n + kLanes - 1) / kLanes * kLanes;
}

// sum[i] += x[i] * c, and sum[i] += x[i] (c = 1 gives the same bits), as floats lane by lane.
void AddScaledPortable(float* sum, const float* x, float c, int n)
{
    for (int i = 0; i < n; ++i)
        sum[i] += x[i] * c;
}

__attribute__((target("avx2"))) void AddScaledAvx2(float* sum, const float* x, float c, int n)
{
    const __m256 scale = _mm256_set1_ps(c);
    // Every caller passes a Padded count, a multiple of 16, so steps of 8 leave no tail; multiply
    // and add stay separate instructions, each rounding to float like the portable loop.
    for (int i = 0; i < n; i += 8)
        _mm256_storeu_ps(sum + i, _mm256_add_ps(_mm256_loadu_ps(sum + i), _mm256_mul_ps(_mm256_loadu_ps(x + i), scale)));
}

using AddScaledFn = void (*)(float* sum, const float* x, float c, int n);
const AddScaledFn kAddScaled = FirAvx2Supported() ? AddScaledAvx2 : AddScaledPortable;

// One path and ear of a filter: its taps at a rounded delay, and where its outputs go.
struct FirRead {
    const float* taps;
    int count;
    int k;
    float* out;
};
} // namespace

// Double copies of a line's history and of one read's taps for kFirBlock, one per thread, indexed
// by the worker number a task receives.
struct CBlockRenderer::Scratch {
    std::vector<double> window = std::vector<double>(kLongestLine);
    std::vector<double> taps = std::vector<double>(kLongestLine);
};

struct CBlockRenderer::FilterBlock {
    int dry = 0;
    float sample[kMaxFrames];
    float dryLeft[kMaxFrames];
    float dryRight[kMaxFrames];
    // Plain mix: each path's outputs per ear; PCA mix: each path's delayed input times its gain.
    float out[CSpatialFilter::kPaths][2][kMaxFrames];
};

struct CBlockRenderer::TermBlock {
    // The term's input per ear, pushed into its PCA channel; it is zeroed over Padded(frames)
    // because the sums run over whole lanes.
    float mixed[2][kMaxFrames];
    float out[2][kMaxFrames];
};

CBlockRenderer::CBlockRenderer(int threads) : workers(threads), scratch(static_cast<std::size_t>(workers.Threads()))
{
}

CBlockRenderer::~CBlockRenderer() = default;

int CBlockRenderer::DefaultThreads()
{
    return std::clamp(ProcessCpuCount(), 1, kMaxThreads);
}

void CBlockRenderer::Reserve(int filters, int pcaTerms)
{
    // Grows only; a smaller request keeps what is there, so later banks within the reserved counts
    // need no allocation.
    if (filters > static_cast<int>(filterBlocks.size()))
        filterBlocks.resize(static_cast<std::size_t>(filters));
    if (pcaTerms > static_cast<int>(termBlocks.size()))
        termBlocks.resize(static_cast<std::size_t>(pcaTerms));
}

bool CBlockRenderer::Render(CSpatialFilterBank& filterBank, const Mix& blockMix, float* buffer, float* mono)
{
    const int filters = static_cast<int>(filterBank.filters.size());
    int pcaTerms = 0;
    // Terms need pca, bank terms and a basis, and are capped by the basis: 12 bank terms with
    // basisTerms 8 render 8. With 0 terms in PCA mode, only positionless sources reach the ears.
    if (blockMix.pca != 0 && filterBank.pcaTerms > 0 && blockMix.basis != nullptr)
        pcaTerms = std::min(filterBank.pcaTerms, blockMix.basisTerms);
    // Checked before any sample is taken, so a refusal leaves every filter input untouched.
    if (filters > static_cast<int>(filterBlocks.size()) || pcaTerms > static_cast<int>(termBlocks.size())) {
        Silence(buffer, 2 * blockMix.frames);
        Silence(mono, blockMix.frames);
        return false;
    }
    bank = &filterBank;
    mix = &blockMix;
    terms = pcaTerms;
    // 2000 frames render as parts of 896, 896 and 208, with buffer advancing two floats per frame;
    // zero or negative frames render nothing and still return true.
    for (int done = 0; done < blockMix.frames; done += kMaxFrames) {
        frames = std::min(kMaxFrames, blockMix.frames - done);
        RenderPart(buffer + 2 * done, mono + done);
    }
    return true;
}

void CBlockRenderer::RenderPart(float* buffer, float* mono)
{
    const int filters = static_cast<int>(bank->filters.size());
    TakeSamples();
    if (mix->pca != 0) {
        // The term tasks read every filter's out arrays, so they are started only after the filter
        // tasks.
        workers.Run(filters, PcaFilterTask, this);
        workers.Run(terms, PcaTermTask, this);
        SumPca(buffer, mono);
    } else {
        workers.Run(filters, PlainFilterTask, this);
        SumPlain(buffer, mono);
    }
}

void CBlockRenderer::TakeSamples()
{
    const SourceHook& hook = mix->source;
    const int filters = static_cast<int>(bank->filters.size());
    for (int f = 0; f < filters; ++f) {
        const CSpatialFilter* filter = bank->filters[f];
        filterBlocks[f].dry = filter != nullptr && hook.noPosition != nullptr ? hook.noPosition(hook.context, *filter) : 0;
    }
    // Frame by frame, then in bank order, so a hook sharing state between sources sees the
    // per-frame loop's order. Without takeSample the samples are 0 and the dry ears are not
    // written.
    for (int i = 0; i < frames; ++i) {
        for (int f = 0; f < filters; ++f) {
            CSpatialFilter* filter = bank->filters[f];
            if (filter == nullptr)
                continue;
            FilterBlock& block = filterBlocks[f];
            block.sample[i] = hook.takeSample != nullptr
                                  ? hook.takeSample(hook.context, *filter, &block.dryLeft[i], &block.dryRight[i])
                                  : 0.0f;
        }
    }
}

void CBlockRenderer::PlainFilterTask(void* context, int item, int worker)
{
    auto* self = static_cast<CBlockRenderer*>(context);
    CSpatialFilter* filter = self->bank->filters[item];
    if (filter == nullptr)
        return;
    FilterBlock& block = self->filterBlocks[item];
    const int frames = self->frames;
    CDelayLine& line = filter->input;
    FirRead reads[2 * CSpatialFilter::kPaths];
    int count = 0;
    bool fits = line.size <= kLongestLine; // the scratch window holds a whole ring
    int newest = line.size;
    int oldest = 0;
    // A positionless source skips path 0, since SumPlain uses its dry ears in place of that out
    // array.
    for (int p = 0; p < CSpatialFilter::kPaths; ++p) {
        if ((self->mix->paths & (1 << p)) == 0 || (p == 0 && block.dry != 0))
            continue;
        const CHRIR* record = filter->path[p];
        for (int ear = 0; ear < 2; ++ear) {
            float* out = block.out[p][ear];
            if (record == nullptr || record->count <= 0) {
                Silence(out, frames);
                continue;
            }
            const float delay = ear == 0 ? record->leftDelay : record->rightDelay;
            // A read never walks more than the whole ring.
            const FirRead read{ear == 0 ? record->left : record->right, std::min(record->count, line.size),
                               RoundedDelay(delay, line.size), out};
            fits = fits && CDelayLine::BlockFits(read.k, read.count, frames, line.size);
            // newest and oldest bound the history offsets the block needs: frame 0 of a read at
            // delay k with count taps reaches back k + count - 1 + frames - 1, e.g. 10 + 199 + 895
            // = 1104.
            newest = std::min(newest, read.k);
            oldest = std::max(oldest, read.k + read.count - 1 + frames - 1);
            reads[count++] = read;
        }
    }
    // If any read or the line itself does not fit, every read of this filter goes through
    // per-frame Push and ReadFIR.
    if (!fits) {
        for (int i = 0; i < frames; ++i) {
            line.Push(block.sample[i]);
            for (int r = 0; r < count; ++r)
                reads[r].out[i] = line.ReadFIR(reads[r].taps, static_cast<float>(reads[r].k), reads[r].count);
        }
        return;
    }
    line.PushBlock(block.sample, frames);
    // The input is pushed even when there are no reads, so its history keeps advancing.
    if (count == 0)
        return;
    Scratch& own = self->scratch[worker];
    // One window for all paths of the filter: its samples widened once per block.
    line.CopyHistory(newest, oldest, own.window.data());
    for (int r = 0; r < count; ++r) {
        const FirRead& read = reads[r];
        for (int j = 0; j < read.count; ++j)
            own.taps[j] = read.taps[j];
        // The read reaching back to oldest starts at the window's first element; others start
        // later by as much as they reach less. For example, oldest 1104 with k 4, count 100 and
        // 896 frames starts at 1104 - 895 - 4 - 99 = 106.
        const double* x = own.window.data() + (oldest - (frames - 1) - read.k - (read.count - 1));
        kFirBlock(own.taps.data(), read.count, x, frames, read.out);
    }
}

void CBlockRenderer::PcaFilterTask(void* context, int item, int /*worker*/)
{
    auto* self = static_cast<CBlockRenderer*>(context);
    CSpatialFilter* filter = self->bank->filters[item];
    if (filter == nullptr)
        return;
    FilterBlock& block = self->filterBlocks[item];
    const int frames = self->frames;
    CDelayLine& line = filter->input;
    // A positionless source only advances its input; its out arrays stay unwritten, and
    // PcaTermTask skips the filter.
    if (block.dry != 0) {
        line.PushBlock(block.sample, frames);
        return;
    }
    struct Tap {
        int d;
        float gain;
        float* out;
    } taps[2 * kPcaPaths];
    int count = 0;
    bool fits = true;
    for (int p = 0; p < kPcaPaths; ++p) {
        if ((self->mix->paths & (1 << p)) == 0)
            continue;
        for (int ear = 0; ear < 2; ++ear) {
            const Tap tap{RoundedDelay(ear == 0 ? filter->delayLeft[p] : filter->delayRight[p], line.size),
                          filter->gain[p], block.out[p][ear]};
            fits = fits && CDelayLine::BlockFits(tap.d, 1, frames, line.size);
            taps[count++] = tap;
        }
    }
    const auto at = [&line](int offset) {
        const int index = line.writeIndex - offset;
        return line.buffer[index < 0 ? index + line.size : index];
    };
    if (!fits) {
        for (int i = 0; i < frames; ++i) {
            line.Push(block.sample[i]);
            for (int t = 0; t < count; ++t)
                taps[t].out[i] = at(taps[t].d) * taps[t].gain;
        }
        return;
    }
    line.PushBlock(block.sample, frames);
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < frames; ++i)
            taps[t].out[i] = at(taps[t].d + frames - 1 - i) * taps[t].gain;
}

void CBlockRenderer::PcaTermTask(void* context, int item, int worker)
{
    auto* self = static_cast<CBlockRenderer*>(context);
    const int frames = self->frames;
    const int filters = static_cast<int>(self->bank->filters.size());
    TermBlock& block = self->termBlocks[item];
    for (int ear = 0; ear < 2; ++ear) {
        float* mixed = block.mixed[ear];
        Silence(mixed, Padded(frames));
        for (int f = 0; f < filters; ++f) {
            const CSpatialFilter* filter = self->bank->filters[f];
            if (filter == nullptr || self->filterBlocks[f].dry != 0)
                continue;
            for (int p = 0; p < kPcaPaths; ++p) {
                if ((self->mix->paths & (1 << p)) == 0)
                    continue;
                const CHRIR* record = filter->path[p];
                // A null record, or a term at or past its count, gives coefficient 0; the product
                // is still added.
                float c = 0.0f;
                if (record != nullptr && item < record->count)
                    c = ear == 0 ? record->left[item] : record->right[item];
                // mixed += (delayed sample × gain) × coefficient, in bank order and then in path
                // order.
                kAddScaled(mixed, self->filterBlocks[f].out[p][ear], c, Padded(frames));
            }
        }
        CDelayLine& channel = ear == 0 ? self->bank->pcaLeft[item] : self->bank->pcaRight[item];
        const float* basis = self->mix->basis[item].data();
        const int length = std::min(self->mix->basisLength, channel.size);
        float* out = block.out[ear];
        if (length <= 0) {
            channel.PushBlock(mixed, frames);
            Silence(out, frames);
        } else if (!CDelayLine::BlockFits(0, length, frames, channel.size) || channel.size > kLongestLine) {
            for (int i = 0; i < frames; ++i) {
                channel.Push(mixed[i]);
                out[i] = channel.ReadFIR(basis, 0.0f, length);
            }
        } else {
            channel.PushBlock(mixed, frames);
            Scratch& own = self->scratch[worker];
            // An FIR of length taps over frames outputs needs offsets 0 to length + frames - 2:
            // 512 taps and 896 frames copy 1407 samples.
            channel.CopyHistory(0, length + frames - 2, own.window.data());
            for (int j = 0; j < length; ++j)
                own.taps[j] = basis[j];
            kFirBlock(own.taps.data(), length, own.window.data(), frames, out);
        }
    }
}

void CBlockRenderer::SumPlain(float* buffer, float* monoOut)
{
    const int filters = static_cast<int>(bank->filters.size());
    const int paths = mix->paths;
    float* left = sumLeft;
    float* right = sumRight;
    float* mono = sumMono;
    Silence(left, kMaxFrames);
    Silence(right, kMaxFrames);
    Silence(mono, kMaxFrames);
    for (int f = 0; f < filters; ++f) {
        if (bank->filters[f] == nullptr)
            continue;
        const FilterBlock& block = filterBlocks[f];
        Add(mono, block.sample, frames);
        for (int p = 0; p < CSpatialFilter::kPaths; ++p) {
            // The dry ears stand in for path 0 whatever bit 0 says; each filter's mono sample is
            // added before its paths.
            if (p == 0 && block.dry != 0) {
                Add(left, block.dryLeft, frames);
                Add(right, block.dryRight, frames);
            } else if ((paths & (1 << p)) != 0) {
                Add(left, block.out[p][0], frames);
                Add(right, block.out[p][1], frames);
            }
        }
    }
    Deliver(buffer, monoOut);
}

void CBlockRenderer::SumPca(float* buffer, float* monoOut)
{
    const int filters = static_cast<int>(bank->filters.size());
    float* left = sumLeft;
    float* right = sumRight;
    float* mono = sumMono;
    Silence(left, kMaxFrames);
    Silence(right, kMaxFrames);
    Silence(mono, kMaxFrames);
    for (int f = 0; f < filters; ++f) {
        if (bank->filters[f] == nullptr)
            continue;
        const FilterBlock& block = filterBlocks[f];
        // The dry ears of positionless filters, in bank order, come before every term's output,
        // which is taken in term order.
        if (block.dry != 0) {
            Add(left, block.dryLeft, frames);
            Add(right, block.dryRight, frames);
        }
        Add(mono, block.sample, frames);
    }
    for (int t = 0; t < terms; ++t) {
        Add(left, termBlocks[t].out[0], frames);
        Add(right, termBlocks[t].out[1], frames);
    }
    Deliver(buffer, monoOut);
}

void CBlockRenderer::Add(float* sum, const float* terms, int n)
{
    kAddScaled(sum, terms, 1.0f, Padded(n));
}

void CBlockRenderer::Deliver(float* buffer, float* mono) const
{
    for (int i = 0; i < frames; ++i) {
        buffer[2 * i] = sumLeft[i];
        buffer[2 * i + 1] = sumRight[i];
        mono[i] = sumMono[i];
    }
}
