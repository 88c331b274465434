/*
 * Keeps a point and a facing direction. Angles come from atan2(dx, dy), so azimuth 0 points along
 * +y and grows toward +x. For example, aiming from the origin at (1, 1, 0) gives azimuth π/4 and
 * elevation 0.
 */
#include "engine/CPosition.h"

#include <cmath>

CPosition::CPosition(float px, float py, float pz) : x(px), y(py), z(pz), direction(0.0f, 0.0f) {}

void CPosition::SetDirection(float azimuth, float elevation)
{
    direction.Set(azimuth, elevation);
}

void CPosition::PointAt(float tx, float ty, float tz)
{
    const float dx = tx - x;
    const float dy = ty - y;
    const float dz = tz - z;
    const float d = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)));
    direction.azimuth = static_cast<float>(std::atan2(static_cast<double>(dx), static_cast<double>(dy)));
    // Within 0.01 of the target, elevation is set to 0 instead of dividing by a near-zero
    // distance.
    direction.elevation = d < 0.01f ? 0.0f : static_cast<float>(std::asin(static_cast<double>(dz / d)));
}

void CPosition::PointAtPosition(CPosition target)
{
    PointAt(target.x, target.y, target.z);
}

CDirection CPosition::RelativeDirection(CPosition target) const
{
    const float dx = target.x - x;
    const float dy = target.y - y;
    const float dz = target.z - z;
    const float d = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)));
    // The angles are rounded to float before the pose's own angles are taken off.
    const float azimuth =
        static_cast<float>(std::atan2(static_cast<double>(dx), static_cast<double>(dy))) - direction.azimuth;
    const float elevation = d > 0.01f
        ? static_cast<float>(std::asin(static_cast<double>(dz / d))) - direction.elevation
        : 0.0f;
    return CDirection(azimuth, elevation);
}

CVector3 CPosition::GetPosition() const
{
    return CVector3(x, y, z);
}

CDirection CPosition::GetDirection() const
{
    return CDirection(direction.azimuth, direction.elevation);
}

#ifndef ORVANTA_SERVER
float CPosition::DistanceTo(float tx, float ty, float tz) const
{
    // Computed in double, then rounded once to float.
    const double dx = static_cast<double>(tx) - x;
    const double dy = static_cast<double>(ty) - y;
    const double dz = static_cast<double>(tz) - z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}
#endif
