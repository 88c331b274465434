#pragma once

#include "engine/CDirection.h"
#include "engine/CVector3.h"

// A point with a facing direction: the listener, the ears, every source and image source.
class CPosition
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    CDirection direction;

    CPosition() = default;
    CPosition(float x, float y, float z);

    void SetDirection(float azimuth, float elevation);
    void PointAt(float x, float y, float z);
    void PointAtPosition(CPosition target);
    CDirection RelativeDirection(CPosition target) const;
    CVector3 GetPosition() const;
    CDirection GetDirection() const;
#ifndef ORVANTA_SERVER
    float DistanceTo(float x, float y, float z) const;
#endif
};
