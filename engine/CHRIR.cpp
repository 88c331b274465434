/*
 * Convolves a record's taps in place: each ear gets a freshly allocated full convolution, and
 * count grows by the filter's count. A record lacking either array is left as it is.
 */
#include "engine/CHRIR.h"

#include <algorithm>

namespace {
// Full linear convolution plus one trailing zero, summed in single precision as the stored
// responses were produced.
float* ConvolveTaps(const float* x, int m, const float* h, int k)
{
    // With m = 3 and k = 2 the full convolution has 4 values; out[4] has an empty j range and sums
    // to 0.
    const int n = m + k;
    auto* out = new float[n];
    // Only m taps are copied here, though count still grows by 0.
    if (k == 0) { // an empty filter passes the taps through
        std::copy(x, x + m, out);
        return out;
    }
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        // Keeps both h[j] and x[i - j] in bounds.
        const int jFirst = i - m + 1 > 0 ? i - m + 1 : 0;
        const int jLast = i < k - 1 ? i : k - 1;
        for (int j = jFirst; j <= jLast; ++j)
            sum = sum + h[j] * x[i - j];
        out[i] = sum;
    }
    return out;
}
} // namespace

CHRIR::~CHRIR()
{
    delete[] left;
    delete[] right;
}

void CHRIR::Convolve(const CHRIR& filter)
{
    if (left == nullptr || right == nullptr)
        return;
    // The filter must hold filter.count taps in each ear's array.
    float* newLeft = ConvolveTaps(left, count, filter.left, filter.count);
    float* newRight = ConvolveTaps(right, count, filter.right, filter.count);
    delete[] left;
    delete[] right;
    left = newLeft;
    right = newRight;
    count += filter.count;
}

void CHRIR::ConvolveFilter(const float* taps, int filterCount)
{
    if (left == nullptr || right == nullptr)
        return;
    float* newLeft = ConvolveTaps(left, count, taps, filterCount);
    float* newRight = ConvolveTaps(right, count, taps, filterCount);
    delete[] left;
    delete[] right;
    left = newLeft;
    right = newRight;
    count += filterCount;
}
