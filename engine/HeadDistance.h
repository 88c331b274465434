#pragma once

// Both computed head models place a source no nearer than the head's surface: inside the head the
// sphere's geometry has no value and 1/distance grows without bound. Also maps NaN to the surface.
inline constexpr double kHeadRadius = 0.0875;

inline double LimitHeadDistance(double distance)
{
    return distance >= kHeadRadius ? distance : kHeadRadius;
}
