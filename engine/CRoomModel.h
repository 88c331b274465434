#pragma once

#include "engine/CPosition.h"
#include "engine/CRandom.h"
#include "engine/CVector3.h"

class CHRIR;
class CHRIRModel;

// The acoustic scene as the engine sees it: a shoebox room, the listener and ears, one source
// point, the head model and the wall reflections, with the image-source room responses computed
// from them. Positions and sizes are held in samples. Setters raise `changed` when a value
// differs; only a recomputation of the room responses clears it.
class CRoomModel
{
public:
    static constexpr int kMaxWallFilters = 80;

    float rate = 44100.0f;
    float roomX = 100.0f;
    float roomY = 100.0f;
    float roomZ = 100.0f;
    CPosition listener{66.0f, 50.0f, 50.0f};
    CPosition leftEar{66.0f, 50.0f, 50.0f};
    CPosition rightEar{66.0f, 50.0f, 50.0f};
    float sourceX = 33.0f;
    float sourceY = 50.0f;
    float sourceZ = 50.0f;
    CHRIRModel* headModel = nullptr; // not owned
    float* roomLeft = nullptr;       // owned
    float* roomRight = nullptr;      // owned
    int roomLength = 0;
    int minOrder = 2;
    float reflect[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    float* bandFreq = nullptr; // owned
    float* bandGain = nullptr; // owned
    int bandCount = 0;
    float* wallFilter[kMaxWallFilters] = {}; // owned; the first wallFilterCount are valid
    int wallFilterCount = 0;
    int wallFilterLength = 0;
    int wantedFilterLength = 65;
    int changed = 1;
    CRandom random;
    // Set once MatchLateLevel has scaled the held response; a recomputation clears it, so the late
    // response is matched exactly once however often the callers ask.
    int lateMatched = 0;

    CRoomModel() = default;
    ~CRoomModel();
    CRoomModel(const CRoomModel&) = delete;
    CRoomModel& operator=(const CRoomModel&) = delete;

    void SetSampleRate(float rate);
    void SetRoomSize(float width, float depth, float height);
    void SetReflection(float wall, float floor, float ceiling);
    void SetBandGains(int count, const float* frequencies, const float* gains);
    void SetListener(float x, float y, float z, float azimuth, float elevation);
    void SetSourcePosition(float x, float y, float z);
    void SetMinOrder(int order);
    void SetHeadModel(CHRIRModel* model);
#ifdef ORVANTA_SERVER
    // Records the wall-filter length for the next design: limited to 31..511 and made odd.
    int SetWallFilterLength(int length);
#endif
    void UpdateEars();
    void CopyFrom(const CRoomModel& other);
    void GetReflectionHRIR(float azimuth, float elevation, double distance, double gain, CHRIR* out);

    void BuildWallFilters();

    int GetRoomResponse(int length, float* left, float* right);
    int GetEarlyResponse(CHRIR* out);
    int GetWallFilter(CHRIR* out);
    void MatchLateLevel(const CHRIR* early);

    void ComputeImageResponse(CPosition receiver, CVector3 source, CVector3 roomSize,
                              const float* coefficients, int length, int earlyLength, float* left,
                              float* right);
    void ComputeFilteredImageResponse(CPosition receiver, CVector3 source, CVector3 roomSize,
                                      float* const* wallFilters, int filterCount, int filterLength,
                                      int length, int earlyLength, float* left, float* right);

private:
    float ToSamples(float metres) const;
    // Stores value into field, raising `changed` when they differ (NaN included).
    void Update(float& field, float value);
    void CopyBandTable(int count, const float* frequencies, const float* gains);
    void DeleteWallFilters();
    // Replaces the held response by a fresh one of `length` samples.
    void Recompute(int length, int earlyLength);
};
