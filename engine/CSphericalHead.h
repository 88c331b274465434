#pragma once

#include "engine/CComplex.h"
#include "engine/CHRIRModel.h"

// A rigid sphere with the ears at plus and minus 100 degrees of azimuth, its response to a point
// source at finite range computed from the series solution and turned into 256 taps per ear. The
// elevation plays no part.
class CSphericalHead : public CHRIRModel
{
public:
    float GetNearestHRIR(float azimuth, float elevation, float distance, float gain, double sampleRate,
                         CHRIR* out) override;
    float GetInterpolatedHRIR(float azimuth, float elevation, float distance, float gain,
                              double sampleRate, CHRIR* out) override;

    static float MakeHRIR(double azimuth, double distance, double gain, double rate, CHRIR* out);
};

// Pressure on a rigid sphere of the given radius, at the given angle from the source direction, for
// a point source at the given distance from the centre, relative to the free-field pressure at the
// centre.
CComplex SphereTransferFunction(double radius, double distance, double angle, double frequency);

// Both ears' packed spectra (as InverseRealFFT1024 takes them) for ears at the given angles from the
// source direction, one series per frequency bin. The plain evaluation is the reference; the AVX2
// (with FMA) and AVX-512 ones run eight bins at once through the same operations and roundings
// and give the same bits.
void SphereEarSpectraPlain(double distance, const double* earAngles, double rate, float* left, float* right);
void SphereEarSpectraAvx2(double distance, const double* earAngles, double rate, float* left, float* right);
void SphereEarSpectraAvx512(double distance, const double* earAngles, double rate, float* left, float* right);
bool SphereAvx2Supported();
bool SphereAvx512Supported();

// In-place radix-2 transform of 512 complex values (re, im interleaved); sign +1 or -1 selects the
// exponent's sign. Unscaled.
void ComplexFFT512(float* data, int sign);
// The reference and the AVX2 evaluation (bit-identical) behind ComplexFFT512.
void ComplexFFT512Plain(float* data, int sign);
void ComplexFFT512Avx2(float* data, int sign);

// In-place inverse of a packed real 1024-point spectrum (DC, Nyquist, then bins 1..511 as re, im);
// the result is 512 times the inverse transform.
void InverseRealFFT1024(float* data);

// Circular rotation of 1024 samples by a shift rounded half away from zero: positive shifts move
// the response towards the start.
void RotateResponse(double shift, float* buffer);
