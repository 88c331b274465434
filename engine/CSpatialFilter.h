#pragma once

#include "engine/CDelayLine.h"
#include "engine/CHRIR.h"
#include "engine/CRoomModel.h"

class CAudioSource;

// The rendering state of one source: its input history, its own room model, and the HRIR pairs,
// delays and gains of its eight paths (0 direct, 1-6 first-order reflections, 7 early room
// response). Each path has two records: updates fill the one the render thread is not reading
// and then switch to it under the view's lock.
class CSpatialFilter
{
public:
    static constexpr int kPaths = 8;
    static constexpr int kInputLength = 65000;

    CAudioSource* source = nullptr; // not owned
    CDelayLine input;
    CRoomModel room;
    CHRIR* path[kPaths] = {};
    CHRIR pathSetA[kPaths];
    CHRIR pathSetB[kPaths];
    float delayLeft[kPaths] = {};
    float delayRight[kPaths] = {};
    float gain[kPaths] = {};

    CSpatialFilter();
    CSpatialFilter(const CSpatialFilter&) = delete;
    CSpatialFilter& operator=(const CSpatialFilter&) = delete;

    // The record into which an update computes path k's new pair: never the one in use.
    CHRIR* PendingPath(int k);
    // Makes the pending record of path k current with its delays and gain. Callers hold the
    // view's lock around the switches of one filter.
    void SwitchPath(int k, float newDelayLeft, float newDelayRight, float newGain);
};
