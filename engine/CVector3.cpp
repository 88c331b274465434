/*
 * Component-wise vector sum and product, plus an exact coordinate comparison in which a NaN
 * coordinate always counts as differing.
 */
#include "engine/CVector3.h"

#ifdef ORVANTA_SERVER
int CVector3::Differs(float px, float py, float pz) const
{
    return (x != px || y != py || z != pz) ? 1 : 0;
}
#endif

CVector3 VectorAdd(CVector3 a, CVector3 b)
{
    return CVector3(a.x + b.x, a.y + b.y, a.z + b.z);
}

CVector3 VectorMultiply(CVector3 a, CVector3 b)
{
    return CVector3(a.x * b.x, a.y * b.y, a.z * b.z);
}
