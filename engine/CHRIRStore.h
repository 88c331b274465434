#pragma once

#include "engine/CHRIR.h"
#include "engine/CHRIRModel.h"

#include <memory>
#include <vector>

// A measured HRIR set, plain (taps per ear) or principal-component (coefficients per ear and a
// shared basis), with a 4-degree grid that narrows every lookup to five candidate records.
//
// Invariants the render threads and lookups rely on: basis.size() == termCount and every basis
// vector holds at least basisLength samples; a record's arrays hold its count entries. Taps or
// coefficients that a record lacks read as 0, so records of unequal length never lead a lookup
// outside its arrays.
class CHRIRStore : public CHRIRModel
{
public:
    struct Slot {
        const CHRIR* record = nullptr; // not owned; null when empty
        float angle = 0.0f;
    };
    static constexpr int kGridAzimuths = 90;
    static constexpr int kGridElevations = 45;
    static constexpr int kSlots = 5;

    std::vector<std::unique_ptr<CHRIR>> records; // in file order
    std::vector<Slot> grid;                      // cell (i, j) at ((i * kGridElevations) + j) * kSlots
    float rate = 44100.0f;
    int termCount = 0;   // principal components; 0 for a plain set
    int basisLength = 0; // samples per basis vector
    std::vector<std::vector<float>> basis;

    CHRIRStore();
    ~CHRIRStore() override;

    void Clear();
    bool LoadHRIRFile(const char* path, float sampleRate);
    bool LoadPCAFile(const char* path, float sampleRate);
    void BuildGrid();

    float GetNearestHRIR(float azimuth, float elevation, float distance, float gain, double sampleRate,
                         CHRIR* out) override;
    float GetInterpolatedHRIR(float azimuth, float elevation, float distance, float gain,
                              double sampleRate, CHRIR* out) override;
    void ReconstructHRIR(const CHRIR& coefficients, CHRIR* out) const;
    float InterpolateCoefficients(float azimuth, float elevation, CHRIR* out) const;

    const Slot* Cell(int i, int j) const { return &grid[(i * kGridElevations + j) * kSlots]; }

private:
    struct Nearest3 {
        const CHRIR* record[3];
        float weight[3];
    };
    template <typename Visit>
    void ForEachCandidate(float azimuth, float elevation, Visit visit) const;
    Nearest3 WeighNearestThree(float azimuth, float elevation) const;
    // The slot walk over the records of one cell that near(record index) admits; a record's angle
    // to the cell's grid point is angleOf(record index, i, j).
    template <typename Near, typename AngleOf> void WalkCell(int i, int j, Near near, AngleOf angleOf);
    void Reconstruct(const float* left, const float* right, int count, CHRIR* out) const;
};

// Great-circle angle in radians between two directions, in [0, pi].
float AngularDistance(float azimuth1, float elevation1, float azimuth2, float elevation2);
