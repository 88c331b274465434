/*
 * Designs a linear-phase FIR by frequency sampling. DesignFIR lays a piecewise-linear gain curve
 * on a grid and mirrors it into an even-symmetric spectrum. InverseRealFFT
 * (SeparateHalfTransforms, then ComplexFFT) turns that spectrum into a time sequence, and the
 * centre of the result is multiplied by a Hamming window. Both transforms rewrite one interleaved
 * array of doubles in place.
 */
#include "engine/FirDesign.h"

#include "engine/SeparateHalfTransforms.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {
constexpr double kPi = 3.141592653589793;
} // namespace

void ComplexFFT(int count, double* data, int sign)
{
    const int n = count * 2;
    // Bit-reversal reordering of the complex entries.
    for (int i = 0, j = 0; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        // Advances j as a bit-reversed counter: it clears set high bits from the top down, then
        // sets the first clear one.
        int m = count;
        while (m >= 2 && j >= m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    // Butterflies of doubling span; the twiddle factor follows the trigonometric recurrence.
    for (int span = 2; span < n; span *= 2) {
        const int step = span * 2;
        const double theta = 2.0 * kPi / (sign * span);
        const double half = std::sin(0.5 * theta);
        // wpr is cos(theta) - 1, formed from the half-angle sine so that it keeps its precision
        // when theta is small.
        const double wpr = -2.0 * half * half;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int m = 0; m < span; m += 2) {
            for (int i = m; i < n; i += step) {
                const int j = i + span;
                // The twiddled products are rounded to float before the butterfly adds them.
                const float tempr = static_cast<float>(wr * data[j] - wi * data[j + 1]);
                const float tempi = static_cast<float>(wr * data[j + 1] + wi * data[j]);
                data[j] = data[i] - tempr;
                data[j + 1] = data[i + 1] - tempi;
                data[i] += tempr;
                data[i + 1] += tempi;
            }
            const double previous = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + previous * wpi + wi;
        }
    }
}

void InverseRealFFT(double* data, int bins)
{
    SeparateHalfTransforms(data, bins);
    ComplexFFT(bins, data, -1);
}

int DesignFIR(int order, float* frequencies, const float* gains, int points, float* out)
{
    // Setting the lowest bit gives an odd length with a centre tap: 40 becomes 41, and 41 stays
    // 41.
    const int n = order | 1;
    // Grid points over 0..1: 512 below 1024 taps, otherwise the power of two at or above n, so
    // 1025 taps give 2048.
    const int grid = n < 1024 ? 512 : 1 << static_cast<int>(std::ceil(std::log(n) / std::log(2.0)));
    const int ramp = grid / 25;

    auto window = std::make_unique<float[]>(n);
    for (int j = 0; j < n; ++j) {
        out[j] = 0.0f;
        window[j] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * kPi * j / (n - 1)));
    }

    frequencies[0] = 0.0f;
    frequencies[points - 1] = 1.0f;
    auto curve = std::make_unique<float[]>(grid + 1); // zeroed
    curve[0] = gains[0];
    int end = 0;
    for (int i = 0; i < points - 1; ++i) {
        int start;
        int stop;
        // Equal neighbouring frequencies mark a jump. With a 512 grid the ramp is 20 points, so a
        // jump at end 256 is ramped over points 246 to 266.
        if (frequencies[i + 1] - frequencies[i] == 0.0f) {
            // A jump in the curve becomes a ramp centred on the previous segment's end.
            start = static_cast<int>(std::ceil(end - ramp * 0.5));
            stop = start + ramp;
        } else {
            start = end;
            // Frequencies outside 0..1 (or not numbers) give segments that are skipped below;
            // bound them before the conversion so that it stays defined.
            double top = grid * static_cast<double>(frequencies[i + 1]);
            if (!(top > -2.0 * grid))
                top = -2.0 * grid;
            stop = static_cast<int>(std::min(top, 2.0 * grid));
        }
        // A segment reaching outside 0..grid, or a reversed one, leaves the curve as it was, which
        // is zero where nothing else wrote.
        if (start >= 0 && stop <= grid && start <= stop) {
            for (int j = start; j <= stop; ++j) {
                const float t = stop == start ? 0.0f : static_cast<float>(static_cast<double>(j - start) / (stop - start));
                curve[j] = static_cast<float>((1.0 - t) * gains[i] + static_cast<double>(t) * gains[i + 1]);
            }
        }
        end = stop;
    }

    // Zero-phase response of the even-symmetric curve: an inverse real transform of 4F points
    // whose even samples are the cosine sums.
    const int bins = 2 * grid;
    auto spectrum = std::make_unique<double[]>(2 * bins + 4); // zeroed
    spectrum[0] = curve[0];
    // Pair 0 carries bin 0 and, in its second slot, the last gain as bin bins; pair grid stays
    // zero.
    spectrum[1] = gains[points - 1];
    for (int k = 1; k < grid; ++k) {
        spectrum[2 * k] = curve[k];
        spectrum[2 * (bins - k)] = curve[k];
    }
    InverseRealFFT(spectrum.get(), bins);

    const int h = (n - 1) / 2;
    for (int i = -h; i <= h; ++i) {
        // Sample 2|i| of the inverse transform, divided by 2 grid, becomes tap i from the centre,
        // so the taps are symmetric about h.
        const double c = spectrum[2 * (i < 0 ? -i : i)] / (2.0 * grid);
        out[h + i] = static_cast<float>(c * window[h + i]);
    }
    return n;
}
