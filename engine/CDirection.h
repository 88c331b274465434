#pragma once

// A direction of arrival or facing: azimuth from +y towards +x, elevation above the floor plane,
// both in radians.
class CDirection
{
public:
    float azimuth = 0.0f;
    float elevation = 0.0f;

    CDirection() = default;
    CDirection(float azimuth, float elevation);

    // Wraps both angles into [-pi, pi] and folds an elevation beyond a pole back over it.
    void Set(float azimuth, float elevation);
};
