#pragma once

class CVector3
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    CVector3() = default;
    CVector3(float x, float y, float z) : x(x), y(y), z(z) {}

#ifdef ORVANTA_SERVER
    // 1 when this point differs from (x, y, z) in any coordinate, compared exactly.
    int Differs(float x, float y, float z) const;
#endif
};

CVector3 VectorAdd(CVector3 a, CVector3 b);
// Component-wise product: mirrors a point by multiplying it with a vector of signs.
CVector3 VectorMultiply(CVector3 a, CVector3 b);
