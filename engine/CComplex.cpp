/*
 * Complex arithmetic on float pairs: each operation widens its inputs to double, computes there
 * and rounds each result part to float once.
 */
#include "engine/CComplex.h"

#include <cmath>

CComplex ComplexAdd(CComplex a, CComplex b)
{
    return {static_cast<float>(static_cast<double>(a.re) + b.re),
            static_cast<float>(static_cast<double>(a.im) + b.im)};
}

CComplex ComplexSubtract(CComplex a, CComplex b)
{
    return {static_cast<float>(static_cast<double>(a.re) - b.re),
            static_cast<float>(static_cast<double>(a.im) - b.im)};
}

CComplex ComplexMultiply(CComplex a, CComplex b)
{
    const double ar = a.re, ai = a.im, br = b.re, bi = b.im;
    return {static_cast<float>(ar * br - ai * bi), static_cast<float>(ar * bi + ai * br)};
}

CComplex ComplexDivide(CComplex a, CComplex b)
{
    const double ar = a.re, ai = a.im, br = b.re, bi = b.im;
    const double norm = br * br + bi * bi;
    // A zero divisor gives 0 instead of inf or NaN: (1 + 2i) / 0 returns 0 + 0i.
    if (norm == 0.0)
        return {0.0f, 0.0f};
    return {static_cast<float>((ar * br + ai * bi) / norm), static_cast<float>((ai * br - ar * bi) / norm)};
}

CComplex ComplexConjugate(CComplex a)
{
    return {a.re, -a.im};
}

CComplex ComplexExp(CComplex z)
{
    // Each factor is rounded to float before the products are formed in double; z = 0 gives
    // exactly 1 + 0i.
    const float magnitude = static_cast<float>(std::exp(static_cast<double>(z.re)));
    const float c = static_cast<float>(std::cos(static_cast<double>(z.im)));
    const float s = static_cast<float>(std::sin(static_cast<double>(z.im)));
    return {static_cast<float>(static_cast<double>(magnitude) * c),
            static_cast<float>(static_cast<double>(magnitude) * s)};
}
