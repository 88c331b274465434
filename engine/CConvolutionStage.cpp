/*
 * Partitioned FFT convolution of a mono input with one stage of a stereo response, added onto an
 * interleaved buffer. Process gathers input into size-sample segments while adding output already
 * computed. Each full segment that held sound is transformed and multiplied by every response
 * partition into a ring of per-ear spectrum sums, one slot per future segment. Advance
 * inverse-transforms the next slot and overlap-adds it. touched marks slots holding products, so
 * empty slots skip the transform.
 */
#include "engine/CConvolutionStage.h"

#include "engine/CLateResponse.h"
#include "engine/CRealTransform.h"
#include "engine/LateReverbKernels.h"

#include <algorithm>
#include <cstring>

namespace {
float* Floats(fftwf_complex* p)
{
    return reinterpret_cast<float*>(p);
}

const float* Floats(const fftwf_complex* p)
{
    return reinterpret_cast<const float*>(p);
}
} // namespace

// ring is lead + Partitions() slots, so a segment's last partition lands ring - 1 slots ahead,
// never on the current one; the trailing () starts touched all false.
CConvolutionStage::CConvolutionStage(int index)
    : stage(index), shape(kLateStages[index]), transform(CRealTransform::OfSize(2 * shape.size)),
      ring(shape.first / shape.size + shape.Partitions()), touched(new bool[static_cast<std::size_t>(ring)]())
{
    const auto size = static_cast<std::size_t>(shape.size);
    segment.Allocate(2 * size);
    spectrum.Allocate(static_cast<std::size_t>(shape.Stride()));
    wave.Allocate(2 * size);
    for (int ear = 0; ear < 2; ++ear) {
        sums[ear].Allocate(static_cast<std::size_t>(ring) * shape.Stride());
        out[ear].Allocate(size);
        overlap[ear].Allocate(size);
    }
}

void CConvolutionStage::Process(const float* mix, int n, float* buffer, const CLateResponse& response)
{
    while (n > 0) {
        // Each pass takes samples up to the segment's end: with size 256, fill 200 and n 100 it
        // takes 56, completes the segment, then takes 44.
        const int count = std::min(n, shape.size - fill);
        const float* left = out[0].Get() + fill;
        const float* right = out[1].Get() + fill;
        float* in = segment.Get() + fill;
        bool sound = false;
        for (int i = 0; i < count; ++i) {
            buffer[2 * i] += left[i];
            buffer[2 * i + 1] += right[i];
            in[i] = mix[i];
            sound = sound || mix[i] != 0.0f;
        }
        sounding = sounding || sound;
        fill += count;
        mix += count;
        buffer += 2 * count;
        n -= count;
        if (fill == shape.size) {
            // A silent segment adds nothing to any slot, so its transform is skipped; Advance
            // still runs to keep time.
            if (sounding)
                Scatter(response);
            Advance();
            fill = 0;
            sounding = false;
        }
    }
}

void CConvolutionStage::Flush(const CLateResponse& response)
{
    if (fill == 0)
        return;
    // Scatters the partial segment now, then zeroes the samples taken but keeps fill. When the
    // segment later fills, only the new samples are scattered, and by linearity the two scatters
    // add the same products as one.
    if (sounding) {
        // What the segment holds beyond the samples taken is left from the one before.
        std::fill(segment.Get() + fill, segment.Get() + shape.size, 0.0f);
        Scatter(response);
    }
    std::fill(segment.Get(), segment.Get() + fill, 0.0f);
    sounding = false;
}

void CConvolutionStage::Scatter(const CLateResponse& response)
{
    transform.Forward(segment.Get(), spectrum.Get());
    // A real transform of 2 * size samples has size + 1 bins.
    const int bins = shape.size + 1;
    // Partition p of a segment is first heard first / size + p segments after it.
    const int lead = shape.first / shape.size;
    for (int p = 0; p < response.Partitions(stage); ++p) {
        // With first 1024 and size 256, lead is 4, so at current 3 partition 0 goes to slot 7 mod
        // ring.
        const int entry = (current + lead + p) % ring;
        touched[static_cast<std::size_t>(entry)] = true;
        for (int ear = 0; ear < 2; ++ear)
            kMultiplyAddSpectrum(Floats(spectrum.Get()), Floats(response.Spectrum(stage, ear, p)),
                                 Floats(sums[ear].Get() + static_cast<long>(entry) * shape.Stride()), bins);
    }
}

void CConvolutionStage::Advance()
{
    current = (current + 1) % ring;
    bool& products = touched[static_cast<std::size_t>(current)];
    const int size = shape.size;
    for (int ear = 0; ear < 2; ++ear) {
        float* now = out[ear].Get();
        float* next = overlap[ear].Get();
        // No products: this segment's output is just the carried overlap.
        if (!products) {
            std::copy(next, next + size, now);
            std::fill(next, next + size, 0.0f);
            continue;
        }
        fftwf_complex* sum = sums[ear].Get() + static_cast<long>(current) * shape.Stride();
        transform.Inverse(sum, wave.Get());
        // Cleared after reading so the slot can take new products when the ring comes round.
        std::memset(static_cast<void*>(sum), 0, sizeof(fftwf_complex) * static_cast<std::size_t>(shape.Stride()));
        const float* w = wave.Get();
        for (int i = 0; i < size; ++i) {
            // Overlap-add: the first half plus the carried tail goes out now, and the second half
            // is carried to the next segment.
            now[i] = w[i] + next[i];
            next[i] = w[size + i];
        }
    }
    products = false;
}

bool CConvolutionStage::StillToPlay() const
{
    const auto sounds = [](const float* p, int n) { return std::any_of(p, p + n, [](float v) { return v != 0.0f; }); };
    if (sounding || std::any_of(touched.get(), touched.get() + ring, [](bool t) { return t; }))
        return true;
    // Samples before fill were already delivered, so only output from fill on counts.
    for (int ear = 0; ear < 2; ++ear)
        if (sounds(out[ear].Get() + fill, shape.size - fill) || sounds(overlap[ear].Get(), shape.size))
            return true;
    return false;
}

void CConvolutionStage::Clear()
{
    std::fill(segment.Get(), segment.Get() + 2 * shape.size, 0.0f);
    for (int ear = 0; ear < 2; ++ear) {
        std::memset(static_cast<void*>(sums[ear].Get()), 0,
                    sizeof(fftwf_complex) * static_cast<std::size_t>(ring) * shape.Stride());
        std::fill(out[ear].Get(), out[ear].Get() + shape.size, 0.0f);
        std::fill(overlap[ear].Get(), overlap[ear].Get() + shape.size, 0.0f);
    }
    std::fill(touched.get(), touched.get() + ring, false);
    fill = 0;
    current = 0;
    sounding = false;
}
