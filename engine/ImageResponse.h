#pragma once

#include "engine/CPosition.h"
#include "engine/CVector3.h"

#include <atomic>

class CHRIR;
class CHRIRModel;
class CRandom;

// The image method of the room responses: every image of every lattice cell draws its two delay
// jitters, in cell order (x slowest, z fastest) and image order, whether or not it is written.
//
// How the work is done: images that cannot write anything (beyond the response whatever their
// jitter, of too low or too high an order, or attenuated below the smallest float in a response
// of late images only) do not form their deviates; their draws are owed and taken in bulk just
// before the next draw that is used, and at the end. Whole stretches of cells that lie beyond the
// response or below that floor are found per row of the lattice without visiting their cells.
// The responses, and where the generator ends, are those of the literal loop, bit for bit.

// What the image method reads besides the geometry.
struct ImageRun {
    float rate = 44100.0f;
    int minOrder = 2;
    CRandom* random = nullptr;
    CHRIRModel* head = nullptr; // early images only
    // Set by another thread: the caller no longer wants the response. The generator then stops
    // between rows of the lattice, leaving the response and the generator unfinished. Unset,
    // nothing changes.
    const std::atomic<bool>* cancel = nullptr;
};

// The HRIR pair of one reflection: from the head model, or a one-tap gain filter without one.
void ReflectionHRIR(CHRIRModel* head, float rate, float azimuth, float elevation, double distance, double gain,
                    CHRIR* out);

// Fills left and right (length samples each) for frequency-independent walls; coefficients are the
// six reflection coefficients (walls x = 0, x = W, y = 0, y = D, floor, ceiling). False when the
// response was refused for its work (see LateWorkAccepted): it is then silent, nothing drawn.
bool GenerateScalarImages(const ImageRun& run, CPosition receiver, CVector3 source, CVector3 roomSize,
                          const float* coefficients, int length, int earlyLength, float* left, float* right);

// The same for walls given as FIRs by reflection count: filters[k] (filterLength taps) for k below
// filterCount.
bool GenerateFilteredImages(const ImageRun& run, CPosition receiver, CVector3 source, CVector3 roomSize,
                            float* const* filters, int filterCount, int filterLength, int length,
                            int earlyLength, float* left, float* right);

// The work a response takes, in lattice cells: those whose images must be computed one by one,
// and all of them (each costs its sixteen draws).
struct ImageWork {
    double visited = 0.0;
    double cells = 0.0;
    bool usable = false; // false: the room has no volume; the response is silent
};

// Late responses (every image a single tap) only; a null coefficients pointer means wall filters
// with filterCount of them.
ImageWork EstimateLateWork(CPosition receiver, CVector3 source, CVector3 roomSize, const float* coefficients,
                           int filterCount, float rate, int length);

// The cost of that work in cells whose draws are only counted, a visited cell counted as several.
double LateWorkCost(const ImageWork& work);

// Whether a late response of that work is computed: beyond this the response is refused (silent,
// no draws), since it would keep the thread that asks for it busy for more than about ten
// seconds.
bool LateWorkAccepted(const ImageWork& work);

// Sets the budget of LateWorkAccepted (in LateWorkCost) for the whole process. Only a harness
// that runs the engine over and over under instrumentation lowers it (the fuzz targets, where
// the budget's ten seconds would become a minute per input); the programs keep the default.
void SetLateWorkBudget(double cost);

// Whether an accepted late response of that work is done within a few milliseconds, short
// enough for a thread that must stay responsive to compute it itself.
bool LateWorkQuick(const ImageWork& work);
