#pragma once

#include <cmath>

// A complex value stored as two floats. Operations compute in double and round each part to float,
// which the sphere model's series depends on.
class CComplex
{
public:
    float re; // left unset by the default constructor: transform buffers are filled, not cleared
    float im;

    CComplex() = default;
    CComplex(float real, float imaginary) : re(real), im(imaginary) {}
};

// Defined here so that the sphere model's inner loops inline them.

inline CComplex ComplexAdd(CComplex a, CComplex b)
{
    return {static_cast<float>(static_cast<double>(a.re) + b.re),
            static_cast<float>(static_cast<double>(a.im) + b.im)};
}

inline CComplex ComplexSubtract(CComplex a, CComplex b)
{
    return {static_cast<float>(static_cast<double>(a.re) - b.re),
            static_cast<float>(static_cast<double>(a.im) - b.im)};
}

inline CComplex ComplexMultiply(CComplex a, CComplex b)
{
    const double ar = a.re, ai = a.im, br = b.re, bi = b.im;
    return {static_cast<float>(ar * br - ai * bi), static_cast<float>(ar * bi + ai * br)};
}

// a times conj(b) / |b|^2; 0 when b is 0.
inline CComplex ComplexDivide(CComplex a, CComplex b)
{
    const double ar = a.re, ai = a.im, br = b.re, bi = b.im;
    const double norm = br * br + bi * bi;
    if (norm == 0.0)
        return {0.0f, 0.0f};
    return {static_cast<float>((ar * br + ai * bi) / norm), static_cast<float>((ai * br - ar * bi) / norm)};
}

inline CComplex ComplexConjugate(CComplex a)
{
    return {a.re, -a.im};
}

// e^z, with exp(re z), cos(im z) and sin(im z) each rounded to float first.
inline CComplex ComplexExp(CComplex z)
{
    const float magnitude = static_cast<float>(std::exp(static_cast<double>(z.re)));
    const float c = static_cast<float>(std::cos(static_cast<double>(z.im)));
    const float s = static_cast<float>(std::sin(static_cast<double>(z.im)));
    return {static_cast<float>(static_cast<double>(magnitude) * c),
            static_cast<float>(static_cast<double>(magnitude) * s)};
}
