#pragma once

#include "engine/CDirection.h"
#include "engine/CPosition.h"
#include "engine/CVector3.h"

// Geometry and signal helpers of the image-source room responses.

// Straight-line distance between two points of float coordinates, rounded to float.
double ImageDistance(CVector3 from, CVector3 to);

// The eight mirror images of the source in lattice cell (nx, ny, nz): image k mirrors x when bit 2
// of k is set, y for bit 1 and z for bit 0. Distances (samples) from the receiver's position;
// directions as seen from the receiver pose.
void ComputeCellImages(CPosition receiver, CVector3 source, CVector3 roomSize, CVector3 cell,
                       double distance[8], CDirection direction[8]);

// The same distances without the directions, which only early images need.
void ComputeCellDistances(CPosition receiver, CVector3 source, CVector3 roomSize, CVector3 cell,
                          double distance[8]);

// Root mean square of count samples; 0 for no samples.
double ComputeRMS(const float* x, int count);

// The 100 Hz high-pass of the image method, in place, from a zero state. Its output lags by one
// sample.
void HighPassResponse(float* h, int length, float rate);
