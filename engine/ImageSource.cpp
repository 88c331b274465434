/*
 * Turns lattice cells into mirror-image source points and their distances (and optionally
 * directions) from the receiver, and supplies two buffer helpers: an RMS measure and an in-place
 * 100 Hz high-pass.
 */
#include "engine/ImageSource.h"

#include <cmath>

namespace {
// Image point k of the cell whose doubled room offset is p.
CVector3 ImagePoint(CVector3 p, CVector3 source, int k)
{
    // Example: k = 5 sets bits 2 and 0, so x and z are mirrored and the image is p + (-sx, sy,
    // -sz).
    const CVector3 sign((k & 4) ? -1.0f : 1.0f, (k & 2) ? -1.0f : 1.0f, (k & 1) ? -1.0f : 1.0f);
    return VectorAdd(p, VectorMultiply(sign, source));
}

CVector3 CellOffset(CVector3 roomSize, CVector3 cell)
{
    // Cells lie two room lengths apart per axis: cell (1, 0, -1) in a 4 x 3 x 2 room gives offset
    // (8, 0, -4).
    return VectorMultiply(cell, CVector3(2.0f * roomSize.x, 2.0f * roomSize.y, 2.0f * roomSize.z));
}
} // namespace

double ImageDistance(CVector3 from, CVector3 to)
{
    // Differences are taken in double; the root is then rounded to float before it is returned as
    // double.
    const double dx = static_cast<double>(to.x) - from.x;
    const double dy = static_cast<double>(to.y) - from.y;
    const double dz = static_cast<double>(to.z) - from.z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void ComputeCellImages(CPosition receiver, CVector3 source, CVector3 roomSize, CVector3 cell,
                       double distance[8], CDirection direction[8])
{
    const CVector3 p = CellOffset(roomSize, cell);
    const CVector3 at = receiver.GetPosition();
    for (int k = 0; k < 8; ++k) {
        const CVector3 image = ImagePoint(p, source, k);
        distance[k] = ImageDistance(at, image);
        direction[k] = receiver.RelativeDirection(CPosition(image.x, image.y, image.z));
    }
}

void ComputeCellDistances(CPosition receiver, CVector3 source, CVector3 roomSize, CVector3 cell,
                          double distance[8])
{
    const CVector3 p = CellOffset(roomSize, cell);
    const CVector3 at = receiver.GetPosition();
    for (int k = 0; k < 8; ++k)
        distance[k] = ImageDistance(at, ImagePoint(p, source, k));
}

double ComputeRMS(const float* x, int count)
{
    // Zero or negative counts return 0 rather than dividing by zero.
    if (count <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / count);
}

void HighPassResponse(float* h, int length, float rate)
{
    // 8 atan(1) is 2 pi, so at 44100 Hz w is about 0.01425 and r about 0.9859. The numerator 1 -
    // (1 + r)z^-1 + r z^-2 has zeros at 1 and r.
    const double w = 8.0 * std::atan(1.0) * 100.0 / rate;
    const double r = std::exp(-w);
    const double b1 = 2.0 * r * std::cos(w);
    const double b2 = -r * r;
    const double a1 = -(1.0 + r);
    double y0 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
    for (int i = 0; i < length; ++i) {
        const double x = h[i];
        // The output reads the state before x enters it, which gives the one-sample lag; h[0]
        // always becomes 0.
        h[i] = static_cast<float>(y0 + a1 * y1 + r * y2);
        y2 = y1;
        y1 = y0;
        y0 = b1 * y1 + b2 * y2 + x;
    }
}
