#pragma once

class CHRIR;

// A head model: for a direction, a distance and a gain it fills a CHRIR. Returns the angle in
// radians between the requested direction and the delivered one.
class CHRIRModel
{
public:
    CHRIRModel() = default;
    virtual ~CHRIRModel() = default;
    CHRIRModel(const CHRIRModel&) = delete;
    CHRIRModel& operator=(const CHRIRModel&) = delete;

    virtual float GetNearestHRIR(float azimuth, float elevation, float distance, float gain,
                                 double sampleRate, CHRIR* out) = 0;
    virtual float GetInterpolatedHRIR(float azimuth, float elevation, float distance, float gain,
                                      double sampleRate, CHRIR* out) = 0;
};
