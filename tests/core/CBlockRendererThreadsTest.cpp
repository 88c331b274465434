/*
 * Tests that CBlockRenderer produces, bit for bit, what a literal per-frame loop produces, and
 * checks the CRenderWorkers pool it runs on. Scene builds a fixed bank of edge-case filters whose
 * sources all draw from one shared generator, so outputs match only if the renderer takes samples
 * in the same filter order as RenderLiterally. MixOf passes a Scene to the renderer through a
 * context pointer and two callbacks. RenderLiterally is the reference for every switch
 * combination, for plain and PCA mixes and for several thread counts. Further tests hold workers
 * asleep through a wake hook, check that workers take the caller's scheduling policy, and check
 * pool sizing on one CPU.
 */
#include "engine/CBlockRenderer.h"
#include "engine/CSpatialFilter.h"
#include "engine/CSpatialFilterBank.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
// Filters 1 and 4 of the six are positionless. kTerms is the PCA term count and the coefficient
// count of PCA records. kBasisLength is the tap count of each basis filter.
constexpr int kFilters = 6;
constexpr int kTerms = 16;
constexpr int kBasisLength = 128;

// The render-path switches of a view.
struct Switches {
    // In the plain mix, anechoic turns off reflections (paths 1 to 6) and early (path 7). The PCA
    // mix ignores early and anechoic.
    bool direct, reflections, early, anechoic;
};

// A bank with filters of every kind, built the same way for every seed: positioned and
// positionless sources, null paths, empty records, a delay longer than the input line and one
// that keeps a block from fitting it.
struct Scene {
    std::unique_ptr<CSpatialFilterBank> bank;
    std::vector<std::vector<float>> basis;
    std::vector<int> noPosition;
    // Both the literal and the rendered scene start at 12345. Their draws line up only if samples
    // are taken in the same order.
    std::uint32_t shared = 12345; // one generator for all sources, as rand() is

    // With terms above 0 (PCA), each record holds kTerms coefficients, except filter 5 path 2,
    // which holds half. With 0, records vary in length: path 7 has 300 to 499 taps, filter 3 path
    // 4 is empty, and the rest have 1 to 120.
    explicit Scene(int terms)
    {
        bank = std::make_unique<CSpatialFilterBank>(terms, 0, 0);
        // The fixed seed makes every Scene with the same terms identical, so a fresh one per
        // thread count starts from the same state as the literal one.
        std::mt19937 rng(99);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (int f = 0; f < kFilters; ++f) {
            auto* filter = new CSpatialFilter;
            bank->filters.push_back(filter);
            noPosition.push_back(f == 1 || f == 4);
            for (int k = 0; k < CSpatialFilter::kPaths; ++k) {
                // These paths stay null, so Read and Coefficient return 0 for them.
                if (f == 2 && (k == 3 || k == 0))
                    continue; // still null
                CHRIR* record = filter->PendingPath(k);
                const int count = terms > 0 ? (f == 5 && k == 2 ? kTerms / 2 : kTerms)
                                  : k == 7 ? 300 + static_cast<int>(rng() % 200)
                                  : (f == 3 && k == 4) ? 0
                                                       : 1 + static_cast<int>(rng() % 120);
                // Arrays get count + 1 floats, so the empty record (count 0) still allocates one.
                record->left = new float[static_cast<std::size_t>(count) + 1];
                record->right = new float[static_cast<std::size_t>(count) + 1];
                record->count = count;
                for (int j = 0; j < count; ++j) {
                    record->left[j] = uniform(rng);
                    record->right[j] = uniform(rng);
                }
                // Left delays get a fraction of 0, 0.25, 0.5 or 0.75, and right delays get 0.3, so
                // LimitedDelay's rounding is exercised. For example, 12.5 rounds to 13 and 12.25
                // to 12.
                record->leftDelay = static_cast<float>(rng() % 600) + 0.25f * static_cast<float>(rng() % 4);
                record->rightDelay = static_cast<float>(rng() % 600) + 0.3f;
                if (f == 3 && k == 5)
                    record->leftDelay = 64800.0f; // the block does not fit: read frame by frame
                if (f == 5 && k == 6) {
                    record->leftDelay = 1e9f; // longer than the line
                    record->rightDelay = std::numeric_limits<float>::quiet_NaN();
                }
                // The delays given to SwitchPath differ from the record's delays by up to 2999
                // frames. The PCA loop reads these filter delays, while the plain loop reads the
                // record's delays.
                float delayLeft = record->leftDelay + static_cast<float>(rng() % 3000);
                float delayRight = record->rightDelay + static_cast<float>(rng() % 3000);
                // LimitedDelay clamps this to size - 1 wherever the input line is no longer than
                // 64990 frames.
                if (f == 0 && k == 1)
                    delayLeft = 64990.0f;
                if (f == 5 && k == 6) {
                    // Infinity clamps to size - 1. For -7, -7 + 0.5 is below 1, so it gives 0.
                    delayLeft = std::numeric_limits<float>::infinity();
                    delayRight = -7.0f;
                }
                // Path gains fall between 0.1 and 1.0.
                filter->SwitchPath(k, delayLeft, delayRight, 0.1f + 0.9f * std::abs(uniform(rng)));
            }
        }
        for (int t = 0; t < terms; ++t) {
            basis.emplace_back(kBasisLength);
            for (auto& v : basis.back())
                v = uniform(rng);
        }
    }

    // The callbacks get only a filter reference, so its index is found by a linear search; -1
    // means the filter is not in the bank.
    int IndexOf(const CSpatialFilter& filter) const
    {
        for (int f = 0; f < kFilters; ++f)
            if (bank->filters[f] == &filter)
                return f;
        return -1;
    }

    // A linear congruential step. The top 24 bits, less 2^23, over 2^22 give values in [-2, 2).
    // For example, shared >> 8 == 2^23 gives 0.
    float Draw()
    {
        shared = shared * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int>(shared >> 8) - (1 << 23)) / static_cast<float>(1 << 22);
    }

    // The server's plain source step: a positionless source gives two channels.
    float TakeSample(const CSpatialFilter& filter, float* dryLeft, float* dryRight)
    {
        // A positioned source costs one draw. A positionless one costs two, left before right, and
        // returns their mean, so the draw count per frame depends on which filters are
        // positionless.
        if (noPosition[IndexOf(filter)] == 0)
            return Draw();
        *dryLeft = Draw();
        *dryRight = Draw();
        return (*dryLeft + *dryRight) * 0.5f;
    }
};

// Rounds half up. NaN and values below 0.5 give 0, and values at or above size - 0.5 give size -
// 1. For size 1000: 3.4 gives 3, 0.4 gives 0, and 1e9 gives 999.
int LimitedDelay(float delay, int size)
{
    if (std::isnan(delay) || delay + 0.5 < 1.0)
        return 0;
    if (delay + 0.5 >= size)
        return size - 1;
    return static_cast<int>(delay + 0.5);
}

// A null path contributes 0. Otherwise the ear's coefficients are applied as an FIR at the rounded
// record delay.
float Read(const CDelayLine& line, const CHRIR* record, int ear)
{
    if (record == nullptr)
        return 0.0f;
    const float delay = static_cast<float>(LimitedDelay(ear == 0 ? record->leftDelay : record->rightDelay, line.size));
    return line.ReadFIR(ear == 0 ? record->left : record->right, delay, record->count);
}

// Terms past the record's count read as 0, so filter 5 path 2 adds nothing to terms 8 to 15.
float Coefficient(const CHRIR* record, int ear, int t)
{
    if (record == nullptr || t >= record->count)
        return 0.0f;
    return ear == 0 ? record->left[t] : record->right[t];
}

// The per-frame loop as the views' render callbacks define it, with the same source steps.
void RenderLiterally(Scene& scene, Switches on, bool pca, int frames, float* buffer, float* mono)
{
    // Each frame visits filters in bank order: it takes the sample, adds it to mono, and pushes it
    // into the filter's input line before any read. Positionless sources add their dry channels
    // instead of path 0 but still pass through reflections and early.
    CSpatialFilterBank& bank = *scene.bank;
    for (int i = 0; i < frames; ++i) {
        float L = 0.0f, R = 0.0f, M = 0.0f;
        if (!pca) {
            for (int f = 0; f < kFilters; ++f) {
                CSpatialFilter& filter = *bank.filters[f];
                float l = 0.0f, r = 0.0f;
                const float s = scene.TakeSample(filter, &l, &r);
                M += s;
                filter.input.Push(s);
                if (scene.noPosition[f] != 0) {
                    L += l;
                    R += r;
                } else if (on.direct) {
                    L += Read(filter.input, filter.path[0], 0);
                    R += Read(filter.input, filter.path[0], 1);
                }
                // The switch test sits inside the path loop, so with reflections off paths 1 to 6
                // are still visited and skipped.
                for (int k = 1; k <= 6; ++k)
                    if (on.reflections && !on.anechoic) {
                        L += Read(filter.input, filter.path[k], 0);
                        R += Read(filter.input, filter.path[k], 1);
                    }
                if (on.early && !on.anechoic) {
                    L += Read(filter.input, filter.path[7], 0);
                    R += Read(filter.input, filter.path[7], 1);
                }
            }
        } else {
            // PCA first feeds every input line and mono for the frame, then builds the terms, so
            // each term sees this frame's samples of all filters.
            for (int f = 0; f < kFilters; ++f) {
                CSpatialFilter& filter = *bank.filters[f];
                float l = 0.0f, r = 0.0f;
                const float s = scene.TakeSample(filter, &l, &r);
                filter.input.Push(s);
                if (scene.noPosition[f] != 0) {
                    L += l;
                    R += r;
                }
                M += s;
            }
            for (int t = 0; t < bank.pcaTerms; ++t) {
                float aL = 0.0f, aR = 0.0f;
                for (int f = 0; f < kFilters; ++f) {
                    const CSpatialFilter& filter = *bank.filters[f];
                    // Positionless sources reach the output only through their dry channels, never
                    // through a PCA term.
                    if (scene.noPosition[f] != 0)
                        continue;
                    const CDelayLine& in = filter.input;
                    // k runs from 0 (or 1 without direct) to 6 (or 0 without reflections). With
                    // both off, the range is 1 to 0 and nothing is summed.
                    for (int k = on.direct ? 0 : 1; k <= (on.reflections ? 6 : 0); ++k) {
                        const int dL = LimitedDelay(filter.delayLeft[k], in.size);
                        const int dR = LimitedDelay(filter.delayRight[k], in.size);
                        // A single delayed input sample per path, not an FIR. Since d is at most
                        // size - 1, size + writeIndex - d stays non-negative before the modulo.
                        const float xL = in.buffer[(in.size + in.writeIndex - dL) % in.size];
                        const float xR = in.buffer[(in.size + in.writeIndex - dR) % in.size];
                        // The ears group their products differently: (x * gain) * c on the left, c
                        // * (gain * x) on the right. A bitwise comparison requires the renderer to
                        // group them the same way.
                        aL += xL * filter.gain[k] * Coefficient(filter.path[k], 0, t);
                        aR += Coefficient(filter.path[k], 1, t) * (filter.gain[k] * xR);
                    }
                }
                // Each term's sum enters its own line and is convolved with that term's basis at
                // delay 0.
                bank.pcaLeft[t].Push(aL);
                bank.pcaRight[t].Push(aR);
                L += bank.pcaLeft[t].ReadFIR(scene.basis[t].data(), 0.0f, kBasisLength);
                R += bank.pcaRight[t].ReadFIR(scene.basis[t].data(), 0.0f, kBasisLength);
            }
        }
        // The output is interleaved stereo; mono gets the plain sum of source samples.
        buffer[2 * i] = L;
        buffer[2 * i + 1] = R;
        mono[i] = M;
    }
}

// Bit k selects path k: 0x7E is paths 1 to 6 and 0x80 is path 7. For example, plain with direct,
// reflections and anechoic gives 1, and PCA with direct and reflections gives 0x7F.
int PathsOf(Switches on, bool pca)
{
    if (pca)
        return (on.direct ? 1 : 0) | (on.reflections ? 0x7E : 0);
    return (on.direct ? 1 : 0) | (on.reflections && !on.anechoic ? 0x7E : 0) | (on.early && !on.anechoic ? 0x80 : 0);
}

// The lambdas capture nothing, so they convert to the callback function pointers; the Scene is
// reached through the context. The Scene must outlive the Render call that uses the Mix.
CBlockRenderer::Mix MixOf(Scene& scene, Switches on, bool pca, int frames)
{
    CBlockRenderer::Mix mix;
    mix.frames = frames;
    mix.paths = PathsOf(on, pca);
    mix.pca = pca ? 1 : 0;
    // A plain scene has an empty basis, so basisTerms is 0.
    mix.basis = scene.basis.data();
    mix.basisTerms = static_cast<int>(scene.basis.size());
    mix.basisLength = kBasisLength;
    mix.source.context = &scene;
    mix.source.noPosition = [](void* context, const CSpatialFilter& filter) {
        auto* s = static_cast<Scene*>(context);
        return s->noPosition[s->IndexOf(filter)];
    };
    mix.source.takeSample = [](void* context, CSpatialFilter& filter, float* dryLeft, float* dryRight) {
        return static_cast<Scene*>(context)->TakeSample(filter, dryLeft, dryRight);
    };
    return mix;
}

std::string Describe(Switches on, bool pca, int threads)
{
    return std::string(pca ? "pca" : "plain") + " direct " + std::to_string(on.direct) + " reflections " +
           std::to_string(on.reflections) + " early " + std::to_string(on.early) + " anechoic " +
           std::to_string(on.anechoic) + " threads " + std::to_string(threads);
}

// memcmp compares bit patterns, so +0 against -0, or differing NaNs, count as mismatches. ASSERT
// stops at the first one.
void ExpectSameBits(const std::vector<float>& want, const std::vector<float>& got, const std::string& what)
{
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t n = 0; n < want.size(); ++n)
        ASSERT_EQ(std::memcmp(&want[n], &got[n], sizeof(float)), 0)
            << what << " at " << n << ": " << got[n] << " != " << want[n];
}

// Blocks of several lengths, one longer than the renderer's part, through the literal loop and
// through the renderer, from equal scenes.
void CompareForEverySwitch(bool pca)
{
    const int blocks[] = {1, 37, 896, 1000, 255};
    // Bits 0 to 3 enumerate all 16 combinations of direct, reflections, early and anechoic.
    for (int bits = 0; bits < 16; ++bits) {
        const Switches on{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        // The reference is rendered once per combination. Each thread count below gets a fresh
        // scene so its generator and delay lines start equal.
        Scene literal(pca ? kTerms : 0);
        std::vector<float> wantBuffer, wantMono;
        for (int frames : blocks) {
            std::vector<float> buffer(2 * frames), mono(frames);
            RenderLiterally(literal, on, pca, frames, buffer.data(), mono.data());
            wantBuffer.insert(wantBuffer.end(), buffer.begin(), buffer.end());
            wantMono.insert(wantMono.end(), mono.begin(), mono.end());
        }
        for (int threads : {1, 2, 8}) {
            Scene scene(pca ? kTerms : 0);
            CBlockRenderer renderer(threads);
            renderer.Reserve(kFilters, kTerms);
            std::vector<float> gotBuffer, gotMono;
            for (int frames : blocks) {
                // The 7.0 fill exposes any output frame the renderer leaves unwritten.
                std::vector<float> buffer(2 * frames, 7.0f), mono(frames, 7.0f);
                ASSERT_TRUE(renderer.Render(*scene.bank, MixOf(scene, on, pca, frames), buffer.data(), mono.data()));
                gotBuffer.insert(gotBuffer.end(), buffer.begin(), buffer.end());
                gotMono.insert(gotMono.end(), mono.begin(), mono.end());
            }
            ExpectSameBits(wantBuffer, gotBuffer, "buffer, " + Describe(on, pca, threads));
            ExpectSameBits(wantMono, gotMono, "mono, " + Describe(on, pca, threads));
        }
    }
}

TEST(CBlockRenderer, PlainMixGivesTheBitsOfThePerFrameLoop)
{
    CompareForEverySwitch(false);
}

TEST(CBlockRenderer, PcaMixGivesTheBitsOfThePerFrameLoop)
{
    CompareForEverySwitch(true);
}

// With one filter fewer reserved than the bank holds, Render returns false and writes silence.
// shared staying unchanged shows no source step ran. Reserving enough makes the same render
// succeed.
TEST(CBlockRenderer, BankLargerThanReservedRendersSilenceWithoutTakingSamples)
{
    Scene scene(0);
    CBlockRenderer renderer(2);
    renderer.Reserve(kFilters - 1, 0);
    std::vector<float> buffer(64, 7.0f), mono(32, 7.0f);
    const std::uint32_t before = scene.shared;
    EXPECT_FALSE(renderer.Render(*scene.bank, MixOf(scene, {true, true, true, false}, false, 32), buffer.data(),
                                 mono.data()));
    EXPECT_EQ(scene.shared, before);
    for (float v : buffer)
        EXPECT_EQ(v, 0.0f);
    for (float v : mono)
        EXPECT_EQ(v, 0.0f);
    renderer.Reserve(kFilters, 0);
    EXPECT_TRUE(renderer.Render(*scene.bank, MixOf(scene, {true, true, true, false}, false, 32), buffer.data(),
                                mono.data()));
}

TEST(CBlockRenderer, EmptyBankRendersSilenceAndNoBlockRendersNothing)
{
    // An empty bank must still write zeros, and only +0.0, checked with signbit.
    CSpatialFilterBank bank(0, 0, 0);
    CBlockRenderer renderer(3);
    CBlockRenderer::Mix mix;
    mix.frames = 900;
    mix.paths = 0xFF;
    std::vector<float> buffer(1800, 7.0f), mono(900, 7.0f);
    EXPECT_TRUE(renderer.Render(bank, mix, buffer.data(), mono.data()));
    for (float v : buffer)
        ASSERT_TRUE(v == 0.0f && !std::signbit(v));
    for (float v : mono)
        ASSERT_TRUE(v == 0.0f && !std::signbit(v));
    // A negative frame count returns true and touches nothing, even with one array passed as both
    // outputs.
    mix.frames = -5;
    std::vector<float> untouched(4, 7.0f);
    EXPECT_TRUE(renderer.Render(bank, mix, untouched.data(), untouched.data()));
    EXPECT_EQ(untouched[0], 7.0f);
}

TEST(CRenderWorkers, EveryItemRunsOnceOnSomeThread)
{
    for (int threads : {1, 3, 8}) {
        CRenderWorkers workers(threads);
        EXPECT_EQ(workers.Threads(), threads);
        struct Seen {
            std::vector<int> item;
            std::vector<int> worker;
            int threads;
        } seen{std::vector<int>(200, 0), std::vector<int>(200, -1), threads};
        for (int round = 0; round < 50; ++round) {
            workers.Run(
                200,
                [](void* context, int item, int worker) {
                    auto* s = static_cast<Seen*>(context);
                    ++s->item[item];
                    s->worker[item] = worker;
                },
                &seen);
        }
        for (int n = 0; n < 200; ++n) {
            EXPECT_EQ(seen.item[n], 50) << n;
            EXPECT_GE(seen.worker[n], 0);
            EXPECT_LT(seen.worker[n], threads);
        }
        // Run must accept zero items with a null task.
        workers.Run(0, nullptr, nullptr);
    }
}
// Holds the workers a test names at their wake-up until it opens the gate: to the pool they are
// workers the system has not run yet.
struct WakeGate {
    std::mutex lock;
    std::condition_variable changed;
    // Hook tests the bit at the worker's index.
    unsigned holdMask = 0; // bit w: worker w is held
    bool open = false;
    int held = 0; // workers waiting at the gate now

    static void Hook(void* context, int worker)
    {
        auto* gate = static_cast<WakeGate*>(context);
        std::unique_lock<std::mutex> hold(gate->lock);
        // Workers outside the mask pass through at once.
        if ((gate->holdMask >> worker & 1u) == 0)
            return;
        ++gate->held;
        gate->changed.notify_all();
        // Waits while holding the count up, so WaitHeld can see that every held worker has reached
        // the gate.
        gate->changed.wait(hold, [gate] { return gate->open; });
        --gate->held;
    }

    bool WaitHeld(int workers)
    {
        std::unique_lock<std::mutex> hold(lock);
        // Returns false after 60 s without exactly workers held.
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return held == workers; });
    }

    void Open()
    {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
        changed.notify_all();
    }
};

// A block ends when its work is done, whether the workers woke or not: with all workers or one
// held asleep the blocks still end, with the bits of the per-frame loop; released, the workers
// find the calls they were woken for gone and help with later ones.
TEST(CBlockRenderer, BlocksEndWithTheSameBitsWhileWorkersAreHeldAsleep)
{
    const int blocks[] = {896, 37, 1000, 255};
    const Switches on{true, true, true, false};
    for (bool pca : {false, true}) {
        // All the workers that the calls wake (one fewer than their items), or one of them.
        const unsigned woken = pca ? 0xFEu : (1u << kFilters) - 2u;
        for (unsigned holdMask : {woken, 0x08u}) {
            SCOPED_TRACE(std::string(pca ? "pca" : "plain") + ", held " + std::to_string(std::popcount(holdMask)));
            Scene literal(pca ? kTerms : 0);
            std::vector<float> want, wantMono;
            for (int round = 0; round < 3; ++round) {
                for (int frames : blocks) {
                    std::vector<float> buffer(2 * frames), mono(frames);
                    RenderLiterally(literal, on, pca, frames, buffer.data(), mono.data());
                    want.insert(want.end(), buffer.begin(), buffer.end());
                    wantMono.insert(wantMono.end(), mono.begin(), mono.end());
                }
            }
            WakeGate gate;
            gate.holdMask = holdMask;
            Scene scene(pca ? kTerms : 0);
            CBlockRenderer renderer(8);
            renderer.Reserve(kFilters, kTerms);
            renderer.Workers().SetWakeHook(&WakeGate::Hook, &gate);
            // Opened however the test leaves, before the pool joins its workers.
            const std::unique_ptr<WakeGate, void (*)(WakeGate*)> opener(&gate, [](WakeGate* g) { g->Open(); });
            std::vector<float> got, gotMono;
            for (int round = 0; round < 3; ++round) {
                // Round 0 renders while the marked workers go to the gate. Round 1 renders with
                // them waiting there. Round 2 renders after they are released.
                if (round == 1) { // every held worker has woken and waits at the gate
                    ASSERT_TRUE(gate.WaitHeld(std::popcount(holdMask)));
                }
                if (round == 2)
                    gate.Open();
                for (int frames : blocks) {
                    std::vector<float> buffer(2 * frames, 7.0f), mono(frames, 7.0f);
                    ASSERT_TRUE(renderer.Render(*scene.bank, MixOf(scene, on, pca, frames), buffer.data(), mono.data()));
                    got.insert(got.end(), buffer.begin(), buffer.end());
                    gotMono.insert(gotMono.end(), mono.begin(), mono.end());
                }
            }
            // The hook is removed before gate goes out of scope, since the pool keeps a pointer to
            // it.
            renderer.Workers().SetWakeHook(nullptr, nullptr);
            ExpectSameBits(want, got, "buffer");
            ExpectSameBits(wantMono, gotMono, "mono");
        }
    }
}

// The workers take the scheduling of the thread that runs the calls: real-time where the
// system grants it to the caller, normal again when the caller is.
TEST(CRenderWorkers, WorkersTakeTheCallersScheduling)
{
    struct Seen {
        std::atomic<int> policy{-1};
    } seen;
    // Item 0 waits (on whichever thread takes it) until a worker has run another item.
    const CRenderWorkers::Task task = [](void* context, int item, int worker) {
        auto* s = static_cast<Seen*>(context);
        if (worker != 0) {
            s->policy.store(sched_getscheduler(0));
            return;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (item == 0 && s->policy.load() < 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    };
    int oldPolicy = 0;
    sched_param oldParam{};
    // The old policy is saved so it can be restored before the checks, and a failure does not
    // leave the thread real-time.
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &oldPolicy, &oldParam), 0);
    sched_param fifo{};
    fifo.sched_priority = 1;
    // SCHED_FIFO priority 1 is refused without the needed permission; the test is then skipped.
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0)
        GTEST_SKIP() << "no permission for real-time scheduling";
    CRenderWorkers workers(2);
    workers.Run(2, task, &seen);
    const int whileRealTime = seen.policy.load();
    ASSERT_EQ(pthread_setschedparam(pthread_self(), oldPolicy, &oldParam), 0);
    EXPECT_EQ(whileRealTime, SCHED_FIFO);
    seen.policy.store(-1);
    workers.Run(2, task, &seen);
    // After the caller returns to its old policy, the same workers report that policy again.
    EXPECT_EQ(seen.policy.load(), oldPolicy);
}

// Linux lists one entry per thread of the process under /proc/self/task.
int ThreadsOfProcess()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Pinned to one CPU (taskset -c 0) the renderer sizes itself to one thread and starts none.
TEST(CBlockRenderer, OnOneCpuThePoolStartsNoThread)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Picks the lowest CPU in the current mask and pins to it only while DefaultThreads is called,
    // then restores the mask before asserting.
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const int threads = CBlockRenderer::DefaultThreads();
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(threads, 1);
    // Constructing a one-thread renderer must not add a thread to the process.
    const int before = ThreadsOfProcess();
    CBlockRenderer renderer(threads);
    EXPECT_EQ(ThreadsOfProcess(), before);
    EXPECT_EQ(renderer.Threads(), 1);
}
} // namespace
