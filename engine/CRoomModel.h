#pragma once

#include "engine/CPosition.h"
#include "engine/CRandom.h"
#include "engine/CVector3.h"

#include <atomic>
#include <vector>

class CHRIR;
class CHRIRModel;
struct ImageRun;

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
    // Set from BeginRoomResponse to FinishRoomResponse: the held response is being replaced.
    bool responsePending = false;

    // A late response computed away from the model, for a model that other threads read under a
    // lock: BeginRoomResponse (under the lock) copies what the image method reads and clears
    // `changed` as a recomputation does; Compute runs on the copy alone, the lock released;
    // FinishRoomResponse (under the lock again) makes the result the held response and hands the
    // generator on. The bits, and the generator's state, are those of GetRoomResponse.
    class LateWork
    {
    public:
        LateWork() = default;
        ~LateWork();
        LateWork(const LateWork&) = delete;
        LateWork& operator=(const LateWork&) = delete;
        // With cancel: stops early, its result unfinished, once another thread sets the flag.
        void Compute(const std::atomic<bool>* cancel = nullptr);
        // The response came out silent, refused for the work it would take.
        bool Refused() const { return refused; }
        // Whether Compute takes no more than a few milliseconds (a refused response takes none).
        bool Quick() const;

    private:
        friend class CRoomModel;
        int length = 0;
        float rate = 44100.0f;
        int minOrder = 2;
        CRandom random;
        CPosition receiver;
        CVector3 source;
        CVector3 size;
        float coefficients[6] = {};
        int filterCount = 0; // wall filters in use (a band table), or 0 for the coefficients
        int filterLength = 0;
        std::vector<float> filterTaps;
        std::vector<float*> filters;
        float* left = nullptr;  // owned
        float* right = nullptr; // owned
        bool refused = false;
    };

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
    // False when the held late response of that length is current: there is nothing to compute.
    bool BeginRoomResponse(int length, LateWork& work);
    void FinishRoomResponse(LateWork& work);
    // Whether a late response of that length is computed at all: one whose lattice would keep the
    // GUI thread busy for seconds (tiny rooms for long responses) comes out silent.
    bool LateResponseAccepted(int length) const;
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
    ImageRun Run();
    float ToSamples(float metres) const;
    // Stores value into field, raising `changed` when they differ (NaN included).
    void Update(float& field, float value);
    void CopyBandTable(int count, const float* frequencies, const float* gains);
    void DeleteWallFilters();
    // Replaces the held response by a fresh one of `length` samples.
    void Recompute(int length, int earlyLength);
};
