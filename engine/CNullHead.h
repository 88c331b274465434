#pragma once

#include "engine/CHRIRModel.h"

// No head at all: both ears hear the source through the same single tap, gain over distance, after
// the same propagation delay. The elevation plays no part.
class CNullHead : public CHRIRModel
{
public:
    float GetNearestHRIR(float azimuth, float elevation, float distance, float gain, double sampleRate,
                         CHRIR* out) override;
    float GetInterpolatedHRIR(float azimuth, float elevation, float distance, float gain,
                              double sampleRate, CHRIR* out) override;

    static float MakeHRIR(double azimuth, double distance, double gain, double rate, CHRIR* out);
};
