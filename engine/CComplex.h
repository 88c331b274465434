#pragma once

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

CComplex ComplexAdd(CComplex a, CComplex b);
CComplex ComplexSubtract(CComplex a, CComplex b);
CComplex ComplexMultiply(CComplex a, CComplex b);
// a times conj(b) / |b|^2; 0 when b is 0.
CComplex ComplexDivide(CComplex a, CComplex b);
CComplex ComplexConjugate(CComplex a);
// e^z, with exp(re z), cos(im z) and sin(im z) each rounded to float first.
CComplex ComplexExp(CComplex z);
