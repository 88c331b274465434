/*
 * Builds a headless single-tap HRIR: each ear gets gain / d, with d the distance after
 * LimitHeadDistance, delayed by d * rate / SOUND_SPEED samples.
 */
#include "engine/CNullHead.h"

#include "engine/CHRIR.h"
#include "engine/HeadDistance.h"
#include "engine/SoundSpeed.h"

// Elevation is ignored, and both lookups give the same result.
float CNullHead::GetNearestHRIR(float azimuth, float, float distance, float gain, double sampleRate,
                                CHRIR* out)
{
    return MakeHRIR(azimuth, distance, gain, sampleRate, out);
}

float CNullHead::GetInterpolatedHRIR(float azimuth, float, float distance, float gain, double sampleRate,
                                     CHRIR* out)
{
    return MakeHRIR(azimuth, distance, gain, sampleRate, out);
}

float CNullHead::MakeHRIR(double azimuth, double distance, double gain, double rate, CHRIR* out)
{
    const double d = LimitHeadDistance(distance);
    out->azimuth = static_cast<float>(azimuth);
    out->elevation = 0.0f;
    out->count = 1;
    // Replaces the arrays held by out, so these must come from new[] or be null.
    delete[] out->left;
    delete[] out->right;
    // Four entries for one tap, so that readers that run a few taps past the count stay inside.
    out->left = new float[4]{static_cast<float>(gain / d), 0.0f, 0.0f, 0.0f};
    out->right = new float[4]{static_cast<float>(gain / d), 0.0f, 0.0f, 0.0f};
    // Negative delays are clamped to zero.
    float delay = static_cast<float>(d * rate / SOUND_SPEED);
    if (delay < 0.0f)
        delay = 0.0f;
    out->leftDelay = delay;
    out->rightDelay = delay;
    return 0.0f;
}
